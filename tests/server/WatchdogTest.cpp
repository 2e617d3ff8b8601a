/*
 * Checks the order in which a watchdog runs its two callbacks: the cancel at the deadline or on
 * fireNow, then the abort a grace later, unless disarm comes first. The callbacks set atomic flags
 * that the tests poll, and disarm tells how far the watchdog got. Delays of 1ms stand for events
 * that must happen, delays of 1h for those that must not.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "server/Watchdog_p.h"

using clientpick::server::Watchdog;
using namespace std::chrono_literals;

namespace {

// Waits until flag is set, for at most 30 s.
bool eventually(const std::atomic<bool>& flag)
{
    // 3000 waits of 10 ms make the 30 s; a flag that is set ends the loop early.
    for (int i = 0; i < 3000 && !flag; ++i)
        std::this_thread::sleep_for(10ms);
    return flag;
}

TEST(Watchdog, cancelsAtTheDeadlineAndAbortsAGraceLaterUnlessDisarmedFirst)
{
    struct Case {
        const char* name;
        bool withAbort;
        bool waitForAbort;
        Watchdog::Fired expected;
    };
    const Case cases[] = {
        { "a cancel alone", false, false, Watchdog::Fired::Cancelled },
        { "disarmed between cancel and abort", true, false, Watchdog::Fired::Cancelled },
        { "aborted", true, true, Watchdog::Fired::Aborted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog;
        std::atomic<bool> cancelled { false };
        std::atomic<bool> aborted { false };
        // In the second case the grace of 1h keeps the abort from overtaking disarm. A null
        // function means that there is no abort at all.
        watchdog.arm(
            1ms, [&] { cancelled = true; }, c.waitForAbort ? 1ms : 1h,
            c.withAbort ? std::function<void()>([&] { aborted = true; }) : nullptr);

        ASSERT_TRUE(eventually(c.waitForAbort ? aborted : cancelled));
        const Watchdog::Fired fired = watchdog.disarm();

        EXPECT_EQ(fired, c.expected);
        EXPECT_TRUE(cancelled);
        // The abort must have run in the third case and in neither of the others.
        EXPECT_EQ(aborted.load(), c.waitForAbort);
    }
}

TEST(Watchdog, runsNothingWhenDisarmedBeforeTheDeadlineAndCanBeArmedAgain)
{
    Watchdog watchdog;
    std::atomic<bool> ran { false };
    // Both callbacks set the same flag, so either one running would show at the end.
    watchdog.arm(
        1h, [&] { ran = true; }, 1ms, [&] { ran = true; });
    const Watchdog::Fired early = watchdog.disarm();
    std::atomic<bool> cancelled { false };
    watchdog.arm(1ms, [&] { cancelled = true; });
    const bool again = eventually(cancelled);

    EXPECT_EQ(early, Watchdog::Fired::Nothing);
    EXPECT_TRUE(again);
    EXPECT_EQ(watchdog.disarm(), Watchdog::Fired::Cancelled);
    EXPECT_FALSE(ran);
}

// A client that went away cancels its statement at once; the abort still follows a grace later
// when the statement does not end, as after a deadline.
TEST(Watchdog, fireNowCancelsAtOnceAndTheAbortFollowsAGraceLater)
{
    Watchdog watchdog;
    // Nothing is armed yet, so there is nothing to fire.
    const bool idle = watchdog.fireNow();
    std::atomic<bool> cancelled { false };
    std::atomic<bool> aborted { false };
    watchdog.arm(
        1h, [&] { cancelled = true; }, 1ms, [&] { aborted = true; });

    const bool fired = watchdog.fireNow();
    // Read without waiting: the cancel must have run by the time fireNow returns.
    const bool cancelledAtOnce = cancelled;
    const bool twice = watchdog.fireNow();

    EXPECT_FALSE(idle);
    EXPECT_TRUE(fired);
    EXPECT_TRUE(cancelledAtOnce);
    EXPECT_FALSE(twice);
    // The grace counts from fireNow; counted from the 1h deadline, the abort would miss the 30 s.
    EXPECT_TRUE(eventually(aborted));
    EXPECT_EQ(watchdog.disarm(), Watchdog::Fired::Aborted);
}

} // namespace
