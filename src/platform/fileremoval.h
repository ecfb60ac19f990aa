// Removing many files at once.
#pragma once

#include <QList>
#include <QStringList>

namespace Platform {

// Removes each of `paths` (not following a final symbolic link, never a directory), several
// at a time: removing a file of a few megabytes waits on the file system for milliseconds
// (freeing its blocks, with discard on an SSD), and a batch of them waits no longer than
// its slowest few. Whether each was removed, in the order of `paths`.
[[nodiscard]] QList<bool> removeFiles(const QStringList& paths);

} // namespace Platform
