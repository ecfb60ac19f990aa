// Timer1's rules in a running event loop. Each check is a probe timer that records how many
// ticks came before it: the probes sit well apart from the ticks that a wrong rule would
// move, so only the order of events decides, not how long anything took.

#include "tests/runs/runfixture.h"
#include "tests/support/rownames.h"

#include <QEventLoop>
#include <QTimer>
#include <climits>

namespace {

class RunTimerTest : public ::testing::Test {
protected:
    int ticks = 0;
    std::function<void()> onTick;
    Runs::RunTimer timer{[this] {
        ++ticks;
        if (onTick)
            onTick();
    }};
    QEventLoop loop;
    QList<int> probes; // ticks seen by each probe

    void probeAt(int milliseconds, std::function<void()> then = {})
    {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, [this, then] {
            probes << ticks;
            if (then)
                then();
        });
    }
    void runUntil(int milliseconds)
    {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

TEST_F(RunTimerTest, SwitchingOnARunningTimerKeepsItsCountdown)
{
    timer.setInterval(400);
    timer.switchOn();
    QTimer::singleShot(250, Qt::PreciseTimer, [this] { timer.switchOn(); });
    probeAt(550); // a restarted countdown would tick at 650
    runUntil(600);
    EXPECT_EQ(probes, QList<int>{1});
    EXPECT_TRUE(timer.isOn());
}

TEST_F(RunTimerTest, ChangingTheIntervalOfARunningTimerRestartsItsCountdown)
{
    timer.setInterval(400);
    timer.switchOn();
    QTimer::singleShot(250, Qt::PreciseTimer, [this] { timer.setInterval(450); });
    probeAt(550); // the kept countdown would have ticked at 400
    probeAt(800); // the new one ticks at 700
    runUntil(850);
    EXPECT_EQ(probes, (QList<int>{0, 1}));
}

// The settings applied again with the same interval ("Zrušit", OK unchanged) must not push
// the next run back.
TEST_F(RunTimerTest, SettingTheIntervalItHasKeepsTheCountdown)
{
    timer.setInterval(400);
    timer.switchOn();
    QTimer::singleShot(250, Qt::PreciseTimer, [this] { timer.setInterval(400); });
    probeAt(550); // a restarted countdown would tick at 650
    runUntil(600);
    EXPECT_EQ(probes, QList<int>{1});
}

TEST_F(RunTimerTest, IntervalZeroGivesNoTicksUntilAnIntervalIsSet)
{
    timer.setInterval(0);
    timer.switchOn();
    EXPECT_TRUE(timer.isOn());
    probeAt(300, [this] { timer.setInterval(100); });
    probeAt(650);
    runUntil(700);
    ASSERT_EQ(probes.size(), 2);
    EXPECT_EQ(probes[0], 0);
    EXPECT_GE(probes[1], 1);
}

struct StopCase : TestSupport::NamedRow {
    std::function<void(Runs::RunTimer&)> stop;
    bool onAfter;
};

class RunTimerStopTest : public RunTimerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RunTimerStopTest, NoMoreTicksAfterTheFirst)
{
    onTick = [this] {
        if (ticks == 1)
            GetParam().stop(timer);
    };
    timer.setInterval(100);
    timer.switchOn();
    probeAt(600);
    runUntil(650);
    EXPECT_EQ(probes, QList<int>{1});
    EXPECT_EQ(timer.isOn(), GetParam().onAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunTimerStopTest,
    ::testing::Values(StopCase{"SwitchedOff", [](Runs::RunTimer& t) { t.switchOff(); }, false},
                      StopCase{"IntervalZero", [](Runs::RunTimer& t) { t.setInterval(0); }, true}),
    TestSupport::RowName{});

struct IntervalCase : TestSupport::NamedRow {
    std::int32_t seconds;
    int milliseconds;
};

class TimerIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(TimerIntervalTest, IsSecondsTimesThousandWithinWhatATimerCanWait)
{
    EXPECT_EQ(Runs::timerInterval(GetParam().seconds), GetParam().milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Runs, TimerIntervalTest,
                         ::testing::Values(IntervalCase{"Zero", 0, 0},
                                           IntervalCase{"Negative", -1, 0},
                                           IntervalCase{"MostNegative", INT32_MIN, 0},
                                           IntervalCase{"OneSecond", 1, 1000},
                                           IntervalCase{"LongestThatFits", 2147483, 2147483000},
                                           IntervalCase{"FirstThatDoesNotFit", 2147484, INT_MAX},
                                           IntervalCase{"Largest", INT32_MAX, INT_MAX}),
                         TestSupport::RowName{});

} // namespace
