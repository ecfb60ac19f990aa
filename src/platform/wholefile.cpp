#include "platform/wholefile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// The failure of an entry that is there but is not a regular file; no errno says it.
constexpr int notRegularFile = -1;

// Reads `fd` to its end into `contents`. The buffer starts a byte larger than the size the
// file had, so that the end shows without growing it; a file that grows meanwhile is read
// until it passes `sizeLimit`. Returns 0 or the errno of the failure.
int readToEnd(int fd, qint64 expectedSize, qint64 sizeLimit, QByteArray& contents)
{
    contents.resize(qsizetype(expectedSize) + 1);
    qsizetype size = 0;
    while (true) {
        if (size == contents.size())
            contents.resize(2 * size);
        const ssize_t got = ::read(fd, contents.data() + size, std::size_t(contents.size() - size));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        size += got;
        if (size > sizeLimit)
            return EFBIG;
    }
    contents.resize(size);
    return 0;
}

int readRegularFile(const QByteArray& encodedPath, QByteArray& contents, qint64 sizeLimit)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below.
    const int fd = ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat info {};
    int failure = ::fstat(fd, &info) == 0 ? 0 : errno;
    if (failure == 0 && !S_ISREG(info.st_mode))
        failure = S_ISDIR(info.st_mode) ? EISDIR : notRegularFile;
    if (failure == 0 && info.st_size > sizeLimit)
        failure = EFBIG;
    if (failure == 0)
        failure = readToEnd(fd, info.st_size, sizeLimit, contents);
    ::close(fd);
    return failure;
}

} // namespace

bool readWholeFile(const QByteArray& encodedPath, QByteArray& contents, qint64 sizeLimit,
                   QString* error)
{
    const int failure = readRegularFile(encodedPath, contents, sizeLimit);
    if (failure != 0) {
        contents.resize(0);
        if (error)
            *error = failure == notRegularFile ? QStringLiteral("Not a regular file")
                                               : qt_error_string(failure);
    }
    return failure == 0;
}

bool readWholeFile(const QString& path, QByteArray& contents, qint64 sizeLimit, QString* error)
{
    return readWholeFile(QFile::encodeName(path), contents, sizeLimit, error);
}

bool writeAll(int fd, QByteArrayView data)
{
    while (!data.isEmpty()) {
        const ssize_t written = ::write(fd, data.data(), size_t(data.size()));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data = data.sliced(written);
    }
    return true;
}

} // namespace Platform
