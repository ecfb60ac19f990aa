// One run at a time across processes: two instances over the same export directory (two
// windows, or a window and the service) would otherwise send the same files twice.
//
// The lock is an advisory lock (flock) on a file in the program directory, held by an open
// descriptor: the kernel lets go of it when its process ends, however it ends, so a run
// killed by SIGKILL never blocks the next one, and no other process that happens to get the
// dead one's PID is taken for its owner. The file itself stays.
#pragma once

#include <QString>

namespace Runs {

class RunLock {
public:
    explicit RunLock(const QString& programDirectory);
    ~RunLock() { release(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // True when this process now holds the lock; false at once when another one does.
    [[nodiscard]] bool tryAcquire();
    void release();

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace Runs
