// Making a new directory entry durable.
#pragma once

#include <QString>

namespace Platform {

// Syncs `directory` itself: after a file is renamed or linked into it, its entry exists
// only in memory until then, and a power cut would bring back the old state. Errors are
// ignored: the file's content is on disk by then, and a file system that cannot sync a
// directory has nothing better to offer.
void syncDirectory(const QString& directory);

} // namespace Platform
