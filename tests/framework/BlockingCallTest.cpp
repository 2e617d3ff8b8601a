#include "framework/BlockingCall.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace clientpick::testing {
namespace {

// A call that lasts until the waiting thread has handled an event posted to it (at most a long
// while), so that it always outlasts the wait cursor's delay, however loaded the machine is.
void waitForTheWindowThread(std::atomic<bool>& handled)
{
    QMetaObject::invokeMethod(
        qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!handled && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(BlockingCall, aLongCallShowsTheWaitCursorHandlesPostedEventsHoldsTimersBackAndPassesItsErrorOn)
{
    std::atomic<bool> handled = false;
    bool timerRanDuringCall = false;
    bool timerRan = false;
    QObject context;
    // A real timer (a zero interval would be a posted call), due long before the call ends.
    QTimer::singleShot(1, &context, [&] { timerRan = true; });

    try {
        RunBlockingCall([&] {
            waitForTheWindowThread(handled);
            timerRanDuringCall = timerRan;
            throw std::runtime_error("The server went away");
        });
        ADD_FAILURE() << "the error did not pass on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The server went away");
    }
    const bool timerRanBeforeReturn = timerRan;
    QCoreApplication::processEvents();

    EXPECT_TRUE(handled) << "the waiting thread handled no posted event";
    EXPECT_FALSE(timerRanDuringCall);
    EXPECT_FALSE(timerRanBeforeReturn);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor stays after the call";
}

TEST(BlockingCall, theWaitCursorIsUpWhilePostedEventsAreHandledAndACallInsideWaitsForTheOuterOne)
{
    std::atomic<bool> handled = false;
    std::atomic<bool> outerDone = false;
    bool innerAfterOuter = false;
    Qt::CursorShape shape = Qt::ArrowCursor;
    std::thread::id innerThread;
    QObject context;

    RunBlockingCall([&] {
        QMetaObject::invokeMethod(
            &context,
            [&] {
                if (const QCursor* cursor = QGuiApplication::overrideCursor())
                    shape = cursor->shape();
                handled = true;
                RunBlockingCall([&] {
                    innerThread = std::this_thread::get_id();
                    innerAfterOuter = outerDone;
                });
            },
            Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!handled && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Let the inner call try to start while this one still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        outerDone = true;
    });

    EXPECT_TRUE(handled);
    EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_EQ(innerThread, std::this_thread::get_id()) << "a call inside a blocking call runs on the window thread";
    EXPECT_TRUE(innerAfterOuter) << "two calls ran at the same time";
}

TEST(BlockingCall, aQuickCallReturnsItsWorkDoneWithoutLeavingACursor)
{
    int value = 0;

    RunBlockingCall([&] { value = 42; });

    EXPECT_EQ(value, 42);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace clientpick::testing
