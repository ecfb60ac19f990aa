/*
 * Wraps a QTimer with its own on flag and its own stored interval. The interval can be set while
 * the timer is off and takes effect at switchOn. The QTimer runs only while the flag is set and
 * the interval is positive.
 */
#include "runs/runtimer.h"

#include <limits>

namespace Runs {

RunTimer::RunTimer(std::function<void()> onTick)
{
    QObject::connect(&m_timer, &QTimer::timeout, std::move(onTick));
}

void RunTimer::switchOn()
{
    if (m_on)
        return;
    m_on = true;
    if (m_interval > 0)
        m_timer.start(m_interval);
}

void RunTimer::switchOff()
{
    m_on = false;
    m_timer.stop();
}

void RunTimer::setInterval(int milliseconds)
{
    // Setting the interval it already has changes nothing, the countdown included.
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    if (!m_on)
        return;
    if (m_interval > 0)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}

// longest is 2147483 seconds. For example, 60 gives 60000, 2147484 gives INT_MAX instead of
// overflowing, and -5 or 0 gives 0, which means no ticks.
int timerInterval(std::int32_t seconds)
{
    constexpr std::int32_t longest = std::numeric_limits<int>::max() / 1000;
    if (seconds <= 0)
        return 0;
    if (seconds > longest)
        return std::numeric_limits<int>::max();
    return seconds * 1000;
}

} // namespace Runs
