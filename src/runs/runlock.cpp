/*
 * Holds the one-run lock as an open descriptor on lumomail.lock in the program directory.
 * tryAcquire creates the file with mode 0600 and takes a non-blocking exclusive flock; release
 * closes the descriptor.
 */
#include "runs/runlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Runs {

RunLock::RunLock(const QString& programDirectory)
    : m_path(programDirectory + QStringLiteral("lumomail.lock"))
{}

bool RunLock::tryAcquire()
{
    // The current descriptor is dropped first, so that calling tryAcquire again neither leaks it
    // nor fails on this process's own lock.
    release();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const int fd =
        ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void RunLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // unlocks
    m_fd = -1;
}

} // namespace Runs
