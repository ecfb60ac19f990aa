#include "mail/fileidentity.h"

#include "mail/fieldsplit.h"
#include "mail/sha256.h"

#include <QByteArrayList>
#include <QFile>
#include <chrono>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace Mail {

namespace {

FileIdentity identityOf(const struct stat& status)
{
    const auto nanoseconds = [](const timespec& time) {
        return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
            nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

// File systems that stamp every write and change with the kernel's clock, to the
// nanosecond as kept, on the machine itself.
bool keepsExactTimes(int fd)
{
    struct statfs fileSystem {};
    if (::fstatfs(fd, &fileSystem) != 0)
        return false;
    switch (fileSystem.f_type) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The kernel stamps file times with a clock that advances in ticks of a few milliseconds;
// a change this long before the identity was taken cannot share a tick with a later one.
constexpr std::chrono::nanoseconds settledAfter = std::chrono::seconds(2);

} // namespace

std::optional<FileIdentity> identityOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

std::optional<FileIdentity> identityOfPath(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

bool identityIsConclusive(int fd, const FileIdentity& identity)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return keepsExactTimes(fd) && nowNs - identity.changedNs > settledAfter.count();
}

bool isSameFile(const QString& path, const FileIdentity& identity, const QByteArray& sha256,
                bool identityConclusive)
{
    if (identityOfPath(path) != identity)
        return false;
    return identityConclusive || sha256OfFile(path) == sha256;
}

QByteArray identityText(const FileIdentity& identity)
{
    return QByteArray::number(identity.device) + ':' + QByteArray::number(identity.inode) + ':' +
           QByteArray::number(identity.size) + ':' + QByteArray::number(identity.modifiedNs) + ':' +
           QByteArray::number(identity.changedNs);
}

std::optional<FileIdentity> parseIdentity(QByteArrayView text)
{
    std::array<QByteArrayView, 5> fields;
    if (splitFields(text, ':', fields) != 5)
        return std::nullopt;
    bool ok[5] = {};
    FileIdentity identity{fields[0].toULongLong(&ok[0]), fields[1].toULongLong(&ok[1]),
                          fields[2].toLongLong(&ok[2]), fields[3].toLongLong(&ok[3]),
                          fields[4].toLongLong(&ok[4])};
    for (const bool fieldOk : ok) {
        if (!fieldOk)
            return std::nullopt;
    }
    return identity;
}

} // namespace Mail
