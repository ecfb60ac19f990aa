// What tells one version of a file from another without reading it: where the file system
// keeps it, its size, and the times of its last write and last change. Any write, and any
// replacement by a rename, gives a new identity; the change time cannot be set back by a
// program, so a file written anew under the same name never takes an older file's identity.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Mail {

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // last write, nanoseconds since the epoch
    qint64 changedNs = 0;  // last change of content or metadata

    bool operator==(const FileIdentity&) const = default;
};

// Of the open file `fd`; none when the file system does not answer.
[[nodiscard]] std::optional<FileIdentity> identityOf(int fd);
// Of the file the path names now, not following a final symbolic link.
[[nodiscard]] std::optional<FileIdentity> identityOfPath(const QString& path);

// Whether the identity alone tells a changed file from the one it was taken of. Not where
// the file system keeps times coarsely (FAT keeps 2 seconds and no change time; FUSE and
// network file systems give what their server gives), nor for a file changed so shortly
// before `identity` was taken that a second write could have fallen into the same tick of
// the clock that stamps the times: there only the content tells.
[[nodiscard]] bool identityIsConclusive(int fd, const FileIdentity& identity);

// Whether `path` still names the file that `identity` and `sha256` were taken of: the same
// identity and, unless the identity alone is conclusive, the same content.
[[nodiscard]] bool isSameFile(const QString& path, const FileIdentity& identity,
                              const QByteArray& sha256, bool identityConclusive);

// As the journal keeps it: "device:inode:size:modified:changed", decimal.
[[nodiscard]] QByteArray identityText(const FileIdentity& identity);
[[nodiscard]] std::optional<FileIdentity> parseIdentity(QByteArrayView text);

} // namespace Mail
