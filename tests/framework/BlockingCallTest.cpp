/*
 * Tests RunBlockingCall, which runs a function while the window thread waits for it and goes on
 * handling posted events. The work lambda keeps the call open until a flag is set, and what
 * happens meanwhile is posted to the window thread, which records what it saw in locals that are
 * checked after the call returns. The first tests need no window. The WaitWindow fixture adds one,
 * whose simulated input must be delivered late, dropped or taken as a wish to abandon the call.
 * Whatever has to run during the wait is posted before RunBlockingCall, because that call occupies
 * the test's own thread.
 */
#include "framework/BlockingCall.h"

#include "framework/FrameworkErrors.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace clientpick::testing {
namespace {

// A call that lasts until the waiting thread has handled an event posted to it (at most a long
// while), so that it always outlasts the wait cursor's delay, however loaded the machine is.
void waitForTheWindowThread(std::atomic<bool>& handled)
{
    // The lambda runs only when the thread of qApp handles its posted events, so the flag proves
    // that the waiting thread still does so during the call.
    QMetaObject::invokeMethod(
        qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
    // Without a time limit, a wait that handles no events would hang the test; this way it fails
    // on the handled flag.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!handled && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(BlockingCall, aLongCallShowsTheWaitCursorHandlesPostedEventsHoldsTimersBackAndPassesItsErrorOn)
{
    std::atomic<bool> handled = false;
    bool timerRanDuringCall = false;
    bool timerRan = false;
    // Declared after the flags and so destroyed before them: if the test leaves early, the pending
    // timer goes with this object and never writes to dead locals.
    QObject context;
    // A real timer (a zero interval would be a posted call), due long before the call ends.
    QTimer::singleShot(1, &context, [&] { timerRan = true; });

    try {
        RunBlockingCall([&] {
            waitForTheWindowThread(handled);
            timerRanDuringCall = timerRan;
            throw std::runtime_error("The server went away");
        });
        // Reached only if RunBlockingCall returns normally; an error thrown in the work has to
        // come out on the calling thread with its type and text unchanged.
        ADD_FAILURE() << "the error did not pass on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The server went away");
    }
    // Taken before the events are processed, to tell a timer that fired inside the wait from one
    // that fires just below.
    const bool timerRanBeforeReturn = timerRan;
    // The timer has long been due, so this gives it its first chance to run now that the call is
    // over.
    QCoreApplication::processEvents();

    EXPECT_TRUE(handled) << "the waiting thread handled no posted event";
    EXPECT_FALSE(timerRanDuringCall);
    EXPECT_FALSE(timerRanBeforeReturn);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor stays after the call";
}

TEST(BlockingCall, theWaitCursorIsUpWhilePostedEventsAreHandledAndACallInsideIsRefused)
{
    std::atomic<bool> handled = false;
    std::atomic<bool> innerRan = false;
    std::string refusal;
    // Starts as a shape other than the expected one, so a missing override cursor fails the check.
    Qt::CursorShape shape = Qt::ArrowCursor;
    QObject context;

    RunBlockingCall([&] {
        // The context object lives on the test's thread, so the lambda runs there, nested inside
        // the outer RunBlockingCall, although the worker posts it.
        QMetaObject::invokeMethod(
            &context,
            [&] {
                if (const QCursor* cursor = QGuiApplication::overrideCursor())
                    shape = cursor->shape();
                // The refusal is caught here because an exception must not leave an event handler
                // and pass through Qt's event loop.
                try {
                    RunBlockingCall([&] { innerRan = true; });
                } catch (const EInvalidOperation& e) {
                    refusal = e.what();
                }
                // Set last, since the worker's loop ends on it: the cursor shape and the refusal
                // are recorded before the outer call can finish.
                handled = true;
            },
            Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!handled && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });

    EXPECT_TRUE(handled);
    EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_FALSE(innerRan) << "two calls ran at the same time";
    EXPECT_EQ(refusal, "Cannot start a call to the application server while another one is running");
}

TEST(BlockingCall, aQuickCallReturnsItsWorkDoneWithoutLeavingACursor)
{
    int value = 0;

    // Writes to a local of the test, which works only because RunBlockingCall returns after the
    // work is done.
    RunBlockingCall([&] { value = 42; });

    EXPECT_EQ(value, 42);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A call that lasts until it is released (or a long while), and whose state outlives an abandoned
// wait: the worker then still holds it.
struct HeldCall {
    std::atomic<bool> released = false;
    std::atomic<bool> ended = false;

    // The returned function holds its own shared pointer, so the flags stay alive for the worker
    // even when the test replaces its held member or ends.
    static std::function<void()> run(const std::shared_ptr<HeldCall>& held)
    {
        return [held] {
            // An unreleased worker ends by itself after this time, so a failed test cannot keep it
            // running for good.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!held->released && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Set after a release and after the time limit alike: it says that the work has
            // finished, not why.
            held->ended = true;
        };
    }
};

// A window with an edit, an ordinary button and a cancel button, shown and active.
class WaitWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The layout and the widgets are children of the window, which deletes them; the raw
        // pointers of the fixture own nothing.
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        other = new QPushButton(QStringLiteral("other"), &window);
        cancel = new QPushButton(QStringLiteral("取消"), &window);
        layout->addWidget(edit);
        layout->addWidget(other);
        layout->addWidget(cancel);
        QObject::connect(other, &QPushButton::clicked, [this] { ++otherClicks; });
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancelClicks; });
        window.show();
        window.activateWindow();
        // Keys and clicks sent through the window system need an active window. A fatal failure
        // here makes GoogleTest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        wait.window = &window;
        // Names the one widget whose click counts as a way out of the wait; clicks on the other
        // button are dropped.
        wait.cancelControls = { cancel };
    }

    // Lets the worker go when a test ended before releasing it, so that it does not run on to its
    // time limit.
    void TearDown() override { held->released = true; }

    // A click of the operator, through the window system, on a widget of the window.
    void operatorClicks(QWidget* widget)
    {
        // The window handle expects a position in window coordinates, hence the mapping of the
        // widget's centre.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, widget->mapTo(&window, widget->rect().center()));
    }

    QWidget window;
    QLineEdit* edit = nullptr;
    QPushButton* other = nullptr;
    QPushButton* cancel = nullptr;
    int otherClicks = 0;
    int cancelClicks = 0;
    // How often the abandon callback given to RunBlockingCall ran.
    int abandoned = 0;
    BlockingCallWait wait;
    std::shared_ptr<HeldCall> held = std::make_shared<HeldCall>();
};

TEST_F(WaitWindow, keysAndPostedInputWaitForTheCallAndThenComeInTheirOrderWhileClicksAreDropped)
{
    // This and the -1 below differ from the expected values, so the checks also fail if the lambda
    // never runs.
    QString textDuringCall = QStringLiteral("not seen");
    int clicksDuringCall = -1;
    duringTheWait([&] {
        QTest::keyClick(window.windowHandle(), Qt::Key_A);
        // This key goes straight to the edit as a posted event, between two keys that come through
        // the window system. The final text "abc" thus shows that both routes are held back in one
        // common order. The event queue takes ownership of the event.
        QCoreApplication::postEvent(
            edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b")));
        QCoreApplication::processEvents(); // the posted key arrives
        QTest::keyClick(window.windowHandle(), Qt::Key_C);
        operatorClicks(other);
        QCoreApplication::processEvents();
        textDuringCall = edit->text();
        clicksDuringCall = otherClicks;
        // Released only after the state is recorded; from here on the call may end.
        held->released = true;
    });

    RunBlockingCall(
        HeldCall::run(held), [&] { ++abandoned; }, wait);
    // The keys held back are delivered here, after the call, and the edit receives them for the
    // first time.
    QCoreApplication::processEvents();

    EXPECT_EQ(textDuringCall, QString());
    EXPECT_EQ(clicksDuringCall, 0);
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    // Still zero after the events were processed: the click was dropped, not put off like the
    // keys.
    EXPECT_EQ(otherClicks, 0);
    EXPECT_EQ(abandoned, 0);
    EXPECT_TRUE(held->ended);
}

// The operator's two ways out of a wait: the cancel control's click and the window's close.
TEST_F(WaitWindow, theCancelControlOrTheWindowsCloseAbandonsTheCallAtOnceAndActsOnceControlIsBack)
{
    for (const bool byClose : { false, true }) {
        SCOPED_TRACE(byClose ? "the window's close" : "the cancel control");
        // Each pass needs fresh flags, because the earlier pass left released set and a new call
        // on them would end at once.
        held = std::make_shared<HeldCall>();
        abandoned = 0;
        cancelClicks = 0;
        int closes = 0;
        // Counts close events and swallows them, so the window stays open and the test can tell
        // when the close arrives.
        class CloseCounter : public QObject {
        public:
            explicit CloseCounter(int& count)
                : m_count(count)
            {
            }
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Close) {
                    ++m_count;
                    event->ignore();
                    return true;
                }
                return false;
            }
            int& m_count;
        } counter(closes);
        window.installEventFilter(&counter);
        duringTheWait([&] {
            // Typed before the way out is taken; such keys must be lost, unlike those of a call
            // that ends normally.
            QTest::keyClick(window.windowHandle(), Qt::Key_X);
            operatorClicks(other);
            if (byClose)
                window.windowHandle()->close();
            else
                operatorClicks(cancel);
        });

        bool aborted = false;
        try {
            RunBlockingCall(
                HeldCall::run(held), [&] { ++abandoned; }, wait);
        } catch (const EAbort&) {
            aborted = true;
        }
        // The worker has not been released yet, so a false value shows that RunBlockingCall came
        // back without waiting for it.
        const bool endedBeforeReturn = held->ended;
        // The click or close that ended the wait must not act inside it; it reaches its target
        // only in the processEvents below.
        const int cancelClicksAtReturn = cancelClicks;
        const int closesAtReturn = closes;
        QCoreApplication::processEvents();
        window.removeEventFilter(&counter);

        EXPECT_TRUE(aborted);
        EXPECT_EQ(abandoned, 1);
        EXPECT_FALSE(endedBeforeReturn) << "the wait ended only with the call";
        EXPECT_EQ(cancelClicksAtReturn, 0);
        EXPECT_EQ(closesAtReturn, 0);
        EXPECT_EQ(cancelClicks, byClose ? 0 : 1);
        EXPECT_EQ(closes, byClose ? 1 : 0);
        EXPECT_EQ(otherClicks, 0);
        EXPECT_EQ(edit->text(), QString()) << "the keys of an abandoned wait are dropped";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // The release must come before WaitForAbandonedCalls, which would otherwise last until the
        // worker's time limit.
        held->released = true;
        WaitForAbandonedCalls();
        EXPECT_TRUE(held->ended) << "the abandoned call was waited for";
    }
}

TEST_F(WaitWindow, aCallWithoutAWayToAbandonItWaitsForItsEndWhateverTheOperatorClicks)
{
    duringTheWait([&] {
        operatorClicks(cancel);
        held->released = true;
    });

    // The empty abandon callback is what removes the way out, even though the wait still names a
    // cancel control.
    RunBlockingCall(HeldCall::run(held), {}, wait);
    QCoreApplication::processEvents();

    EXPECT_TRUE(held->ended);
    EXPECT_EQ(cancelClicks, 0);
}

TEST_F(WaitWindow, theWaitsTextShowsOverTheWindowAfterASecondWithTheSecondsWaited)
{
    // %1 stands for the whole seconds waited, so the first text shown reads 1.
    wait.text = "等候 %1 秒";
    QString shown;
    bool shownBeforeTheDelay = false;
    const QRect editPlace = edit->geometry();
    QRect editPlaceMeanwhile;
    // Posts itself again until the text is visible, then releases the call. It refers to itself by
    // reference, so the variable has to outlive the wait.
    std::function<void()> look = [&] {
        auto* notice = window.findChild<QLabel*>(QStringLiteral("waitnotice"));
        if (notice && notice->isVisible()) {
            shown = notice->text();
            editPlaceMeanwhile = edit->geometry();
            held->released = true;
            return;
        }
        // A zero interval makes this a posted call, which the wait handles; a real timer would be
        // held back until the end.
        QTimer::singleShot(0, qApp, look);
    };
    duringTheWait([&] {
        shownBeforeTheDelay = window.findChild<QLabel*>(QStringLiteral("waitnotice")) != nullptr;
        look();
    });

    RunBlockingCall(
        HeldCall::run(held), [&] { ++abandoned; }, wait);

    EXPECT_FALSE(shownBeforeTheDelay);
    EXPECT_EQ(shown, QStringLiteral("等候 1 秒"));
    // The text lies over the window instead of joining its layout, so the edit has not moved.
    EXPECT_EQ(editPlaceMeanwhile, editPlace);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("waitnotice")), nullptr) << "the text stays after the call";
}

TEST_F(WaitWindow, anActionPutOffDuringTheCallRunsOnceItHasEnded)
{
    bool ranDuringCall = false;
    bool ran = false;
    duringTheWait([&] {
        RunAfterBlockingCall([&] { ran = true; });
        // Handling events inside the wait must not start the action that was put off.
        QCoreApplication::processEvents();
        ranDuringCall = ran;
        held->released = true;
    });

    RunBlockingCall(
        HeldCall::run(held), [&] { ++abandoned; }, wait);
    // Read before the events are processed: the action does not run inside RunBlockingCall even at
    // its end, but from the event loop afterwards.
    const bool ranAtReturn = ran;
    QCoreApplication::processEvents();

    EXPECT_FALSE(ranDuringCall);
    EXPECT_FALSE(ranAtReturn);
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace clientpick::testing
