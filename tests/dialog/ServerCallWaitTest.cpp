// The dialog while a statement runs: what the host posts, an accessibility tool's presses and the
// operator's ways out of the wait, on the real dialog and provider module, under the sanitizers too.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/TbsSkinButton.h"
#include "protocol/Errors.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {
namespace {

// The statement that the server holds until the test lets it go (or a long while): it outlasts any
// wait, however fast the machine.
constexpr const char* kHeldStatement = "SELECT First 5 * FROM CUSTOMER ORDER BY CUST_ID";
// Differs from kHeldStatement in its text, so HoldingAppServer lets it through at once, and in its
// limit of 7 rows against 5, so the row count tells whose rows the data set shows.
constexpr const char* kOtherStatement = "SELECT First 7 * FROM CUSTOMER ORDER BY CUST_ID";

// Shared by the test and the server call, which sleeps while the test's code goes on, hence the
// atomics. The test sets released; the call sets ended once the real server has answered.
struct Hold {
    std::atomic<bool> released = false;
    std::atomic<bool> ended = false;
};

// Replaced for each round of a test that loops, because a Hold once released would hold nothing in
// the next round.
std::shared_ptr<Hold> g_hold;

// Holds kHeldStatement before passing it on to the real server.
class HoldingAppServer : public IAppServer {
public:
    explicit HoldingAppServer(std::unique_ptr<IAppServer> inner)
        : m_inner(std::move(inner))
    {
    }

    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override
    {
        // The call takes its own share at its start. A call that outlives a cancelled dialog then
        // goes on reading and marking the Hold of its own round, even after g_hold has been
        // replaced.
        const std::shared_ptr<Hold> hold = g_hold;
        if (hold && CommandText == kHeldStatement) {
            // The statement goes on after 30 seconds even if nobody releases it, so a test whose
            // queued code never ran fails in its checks instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!hold->released && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::string packet
            = m_inner->AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData);
        // Reached only when the inner call has returned: if that throws, ended stays false.
        if (hold && CommandText == kHeldStatement)
            hold->ended = true;
        return packet;
    }

private:
    std::unique_ptr<IAppServer> m_inner;
};

class ServerCallWait : public DialogTest {
protected:
    void SetUp() override
    {
        // The Hold and the wrapper have to be in place before createDialog(), whose start-up
        // statements already go through the server.
        DialogTest::SetUp();
        g_hold = std::make_shared<Hold>();
        TFormClientPick::SetServerWrapper([](std::unique_ptr<IAppServer> inner) {
            // The recorder is the outer one, so a statement can be counted while HoldingAppServer
            // still holds it; the test of the accessible presses counts one during the wait.
            return std::make_unique<RecordingAppServer>(std::make_unique<HoldingAppServer>(std::move(inner)));
        });
        dialog = createDialog();
    }

    void TearDown() override
    {
        // Released before the dialog goes, so that a test that stopped early leaves no call
        // sleeping on to its deadline.
        g_hold->released = true;
        dialog.reset();
        DialogTest::TearDown();
    }

    // A click of the operator, through the window system, on a widget of the dialog's window.
    void operatorClicks(QWidget* widget) const
    {
        QWidget* window = dialog->Widget()->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
    }

    static int statementsOf(const std::string& text)
    {
        // Compares whole texts, and counts from the last clear() of the recorded calls.
        int count = 0;
        for (const RecordedCall& call : recordedCalls())
            count += call.commandText == text ? 1 : 0;
        return count;
    }

    std::unique_ptr<TFormClientPick> dialog;
};

TEST_F(ServerCallWait, aQueuedReopenOfTheDataSetIsRefusedAsBusyAndTheStatementKeepsItsOwnRows)
{
    std::string refusal;
    // pressQueryWith returns when the wait is over. The code given to duringTheWait runs inside
    // it, which is why the checks after it see the finished statement.
    const int result = showModal(*dialog, [&] {
        duringTheWait([&] {
            // Whichever of the three calls refuses, its message is kept, and the release below the
            // catch is reached either way.
            try {
                dialog->ClientDataSet1->Close();
                dialog->ClientDataSet1->SetCommandText(kOtherStatement);
                dialog->ClientDataSet1->Open();
            } catch (const EDatabaseError& e) {
                refusal = e.what();
            }
            g_hold->released = true;
        });
        pressQueryWith(*dialog, kHeldStatement);

        // The old text and 5 rows show that neither the new text nor its 7 rows took hold.
        EXPECT_EQ(dialog->ClientDataSet1->CommandText(), kHeldStatement);
        EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), 5);
        dialog->SetModalResult(mrCancel);
    });

    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(
        refusal, "ClientDataSet1: Cannot perform this operation while a call to the application server is running");
    EXPECT_EQ(statementsOf(kOtherStatement), 0);
}

// A host that lets the connection's server object go in the middle of a call: the call keeps its own
// share of it (AddressSanitizer sees any use after free).
TEST_F(ServerCallWait, aQueuedDropOfTheConnectionsServerLeavesTheRunningCallItsOwn)
{
    const std::vector<std::pair<const char*, std::function<void(TDCOMConnection&)>>> drops = {
        { "Close", [](TDCOMConnection& c) { c.Close(); } },
        { "SetAppServer(nullptr)", [](TDCOMConnection& c) { c.SetAppServer(nullptr); } },
    };
    for (const auto& [name, drop] : drops) {
        SCOPED_TRACE(name);
        g_hold = std::make_shared<Hold>();
        // Starts as true, so that the check at the end fails if the queued code never ran.
        bool connectedAfterDrop = true;
        showModal(*dialog, [&] {
            duringTheWait([&] {
                drop(*dialog->DCOMConnection1);
                connectedAfterDrop = dialog->DCOMConnection1->Connected();
                g_hold->released = true;
            });
            pressQueryWith(*dialog, kHeldStatement);

            // The held call came back through the same server object after the connection had
            // dropped it, and its 5 rows still arrived.
            EXPECT_TRUE(g_hold->ended);
            EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), 5);
            dialog->SetModalResult(mrCancel);
        });
        EXPECT_FALSE(connectedAfterDrop);
        // The next way of dropping needs a connected dialog. The new one is made before the
        // assignment destroys the old one.
        dialog = createDialog();
    }
}

// As an assistive technology presses a button through AT-SPI: the action arrives as a posted call
// and goes through Qt's accessibility action interface.
TEST_F(ServerCallWait, aPressOfConfirmOrQueryThroughItsAccessibleActionWaitsForTheStatement)
{
    for (const bool confirm : { true, false }) {
        SCOPED_TRACE(confirm ? "確定" : "查詢");
        g_hold = std::make_shared<Hold>();
        // No customer has this ID, so a confirmation that took effect during the call would show
        // as a changed value. The cleared calls let the counts below start from zero.
        moduleState().selectedCustomerId = "none";
        recordedCalls().clear();
        std::string idDuringCall;
        int queriesDuringCall = -1;
        const int result = showModal(*dialog, [&] {
            duringTheWait([&] {
                QWidget* button = confirm ? dialog->bsSkinButton1->Widget() : dialog->bsSkinButton3->Widget();
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
                // A failed ASSERT leaves only this lambda, before the release, and the statement
                // then runs to its deadline.
                ASSERT_NE(accessible, nullptr);
                ASSERT_NE(accessible->actionInterface(), nullptr);
                accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                // Delivers what the press may have posted, so the two values read next would show
                // a press that acted too early.
                QCoreApplication::processEvents();
                idDuringCall = moduleState().selectedCustomerId;
                queriesDuringCall = statementsOf(kHeldStatement);
                g_hold->released = true;
            });
            pressQueryWith(*dialog, kHeldStatement);
            // Read before the deferred press is waited for: confirming has to store the customer
            // that the finished statement put first.
            const std::string firstOfTheRows = dialog->ClientDataSet1->FieldByName("CUST_ID")->AsString();

            if (confirm) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->ModalResult() == mrOk; }, 10000));
                EXPECT_EQ(moduleState().selectedCustomerId, firstOfTheRows);
            } else {
                // The deferred query sends the same statement again, which makes two. It is not
                // held this time, since released is already true.
                EXPECT_TRUE(QTest::qWaitFor([&] { return statementsOf(kHeldStatement) == 2; }, 10000));
                dialog->SetModalResult(mrCancel);
            }
        });
        EXPECT_EQ(idDuringCall, "none");
        EXPECT_EQ(queriesDuringCall, 1);
        EXPECT_EQ(result, confirm ? mrOk : mrCancel);
        dialog = createDialog();
    }
}

// "取消", the frame's close button and the window manager's close, while the dialog waits.
TEST_F(ServerCallWait, cancellingTheWaitEndsTheDialogAtOnceWithTheCancelResultAndShowsNoHalfResult)
{
    // Each way reads the member dialog when it runs, so it acts on the dialog of its own round and
    // not on the first one.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        { "取消", [this] { operatorClicks(dialog->bsSkinButton2->Widget()); } },
        { "the frame's close button",
            [this] { operatorClicks(dialog->Widget()->window()->findChild<QWidget*>(QStringLiteral("close"))); } },
        { "the window manager's close", [this] { dialog->Widget()->window()->windowHandle()->close(); } },
    };
    for (const auto& [name, cancel] : ways) {
        SCOPED_TRACE(name);
        g_hold = std::make_shared<Hold>();
        ShownErrors errors;
        bool endedAtReturn = true;
        bool membersShown = true;
        // The init-capture gives the structured binding a plain reference, as not every compiler
        // captures a binding through [&] alone.
        const int result = showModal(*dialog, [&, &cancel = cancel] {
            duringTheWait(cancel);
            pressQueryWith(*dialog, kHeldStatement);
            // Nobody has released the statement yet, so a false here proves that the cancel, and
            // not the answer, ended the wait.
            endedAtReturn = g_hold->ended;
            membersShown = dialog->ClientDataSet1->Active();
        });
        // Lets the abandoned call finish now instead of sleeping on to its deadline.
        g_hold->released = true;

        EXPECT_EQ(result, mrCancel);
        EXPECT_FALSE(endedAtReturn) << "the dialog waited for the statement";
        EXPECT_FALSE(membersShown);
        // The streamed front() is evaluated only when the check fails, so it is never called on an
        // empty list.
        EXPECT_TRUE(errors.Messages().empty()) << errors.Messages().front();
        dialog = createDialog();
    }
}

TEST_F(ServerCallWait, afterASecondTheWindowSaysWhatItWaitsForAndHowLongWithoutMovingAControl)
{
    QWidget* window = dialog->Widget()->window();
    std::map<QWidget*, QRect> places;
    QString shown;
    std::vector<std::string> moved;
    // Looks again from the event loop until the notice is visible, and only then releases the
    // statement. It is a std::function so that it can name itself when it posts the next look.
    std::function<void()> look = [&] {
        auto* notice = window->findChild<QLabel*>(QStringLiteral("waitnotice"));
        if (!notice || !notice->isVisible()) {
            QTimer::singleShot(0, qApp, look);
            return;
        }
        shown = notice->text();
        for (const auto& [widget, place] : places) {
            if (widget->geometry() != place)
                moved.push_back(widget->objectName().toStdString());
        }
        g_hold->released = true;
    };
    showModal(*dialog, [&] {
        // The places as the wait begins, the member list already closed by the handler.
        duringTheWait([&] {
            // Taken before the notice is visible, so any control that makes room for it later is
            // found by its changed geometry.
            for (QWidget* widget : window->findChildren<QWidget*>())
                places[widget] = widget->geometry();
            look();
        });
        pressQueryWith(*dialog, kHeldStatement);
        dialog->SetModalResult(mrCancel);
    });

    // The notice is read as soon as it is seen, hence the first second. The comparison with an
    // empty list names the moved controls on failure, and the last check wants the notice gone
    // after the wait.
    EXPECT_EQ(shown, QStringLiteral("查詢中… 1 秒"));
    EXPECT_EQ(moved, std::vector<std::string>());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("waitnotice")), nullptr);
}

} // namespace
} // namespace clientpick::testing
