#include "runs/runlock.h"

#include <QDir>

namespace Runs {

RunLock::RunLock(const QString& programDirectory)
    : m_path(programDirectory + QStringLiteral("lumomail.lock"))
{}

bool RunLock::tryAcquire()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a dead owner makes the lock stale: a run may well take longer than any age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

void RunLock::release()
{
    m_lock.reset(); // unlocks
}

} // namespace Runs
