// One run at a time across processes: two instances over the same export directory (two
// windows, or a window and the service) would otherwise send the same files twice.
//
// The lock is a file in the program directory. A process that dies holding it (even by
// SIGKILL) leaves a stale file, which the next process recognises by its dead PID.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace Runs {

class RunLock {
public:
    explicit RunLock(const QString& programDirectory);
    // True when this process now holds the lock; false at once when another one does.
    [[nodiscard]] bool tryAcquire();
    void release();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace Runs
