#include "platform/filesync.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

void syncDirectory(const QString& directory)
{
    const int fd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace Platform
