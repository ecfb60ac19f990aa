// Timer1, the run timer, with the original platform's rules: switching on a timer that is
// already on changes nothing; changing the interval of a running timer starts a new full
// countdown, setting the one it has changes nothing; an interval of 0 gives no ticks. (A QTimer
// alone restarts on every start() and fires continuously at 0.) Needs a running event loop.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>

namespace Runs {

class RunTimer {
public:
    // Off, with the interval of 10000 ms that the main window starts with.
    explicit RunTimer(std::function<void()> onTick);

    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] int interval() const { return m_interval; }
    // Milliseconds to the next tick; -1 when none is due.
    [[nodiscard]] int remainingTime() const { return m_timer.remainingTime(); }

    void switchOn();
    void switchOff();
    void setOn(bool on) { on ? switchOn() : switchOff(); }
    void setInterval(int milliseconds);

private:
    QTimer m_timer;
    bool m_on = false;
    int m_interval = 10000;
};

// The timer interval for the Interval setting: seconds × 1000, 0 (no ticks) for 0 or less,
// and the longest a timer can wait for values whose milliseconds do not fit 32 bits.
[[nodiscard]] int timerInterval(std::int32_t seconds);

} // namespace Runs
