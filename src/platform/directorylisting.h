// Directory listings as the program needs them everywhere: in name order regardless of
// letter case (NTFS lists so; Linux does not order), hidden and system entries left out.
//
// Hidden: a name starting with "." (the platform's own mark; a file the practice software is
// still writing under a dot-name is never taken). System: anything that is neither a regular
// file nor a directory (socket, FIFO, device). Links count as what they point to.
#pragma once

#include <QString>
#include <QStringList>

namespace Platform {

enum class EntryKinds { Files, FilesAndDirectories };

// Names (not paths) of the entries of `directory`, in name order; empty when the directory
// is missing or unreadable. "." and ".." are never listed.
[[nodiscard]] QStringList listDirectory(const QString& directory, EntryKinds kinds);

} // namespace Platform
