// Reading a whole file at once, bounded; writing all of a piece.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <limits>

namespace Platform {

// For a file whose size only the file system bounds.
inline constexpr qint64 AnySize = std::numeric_limits<qint64>::max();

// The whole of the regular file `encodedPath` (in the file system's encoding) into
// `contents`, whose buffer is reused: just an open, an fstat and the reads, for callers that
// read many files in a row. False when it cannot be read, is not a regular file (a FIFO or
// a device would block or never end) or holds more than `sizeLimit` bytes; `error`, when
// given, then says why, in the words of QFile::errorString().
[[nodiscard]] bool readWholeFile(const QByteArray& encodedPath, QByteArray& contents,
                                 qint64 sizeLimit, QString* error = nullptr);
[[nodiscard]] bool readWholeFile(const QString& path, QByteArray& contents, qint64 sizeLimit,
                                 QString* error = nullptr);

// Writes all of `data` to `fd`, going on after short writes and interruptions; false (errno
// says why) when the descriptor takes no more.
[[nodiscard]] bool writeAll(int fd, QByteArrayView data);

} // namespace Platform
