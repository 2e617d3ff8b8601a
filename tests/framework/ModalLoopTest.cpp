/*
 * These tests run forms through ShowModal and check how the loop ends, what it returns and how
 * often OnClose is asked. ShowModal blocks, so each step that should happen while the form is open
 * is queued with Soon first. A step queued from within another step runs after the outer one has
 * returned, which lets a test look at the form once the loop has dealt with an ending.
 */
#include "framework/FrameworkErrors.h"
#include "framework/TForm.h"

#include "FrameworkTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace clientpick {
namespace {

// Runs `step` from the modal loop once it has started.
template <class F> void Soon(F step)
{
    // Steps often capture locals by reference. That holds as long as the loop that runs them ends
    // before the test function returns.
    QTimer::singleShot(0, QCoreApplication::instance(), step);
}

class ModalLoop : public ::testing::Test {
protected:
    ModalLoop()
    {
        form.SetName("FormUnderTest");
        form.SetClientWidth(200);
        form.SetClientHeight(100);
        form.OnClose = [this](TObject& sender, TCloseAction& action) {
            EXPECT_EQ(&sender, &form);
            EXPECT_EQ(action, caHide);
            ++closes;
            // The exchange clears `closeError` as it is thrown, so just the first close fails and
            // a later one can end the form.
            if (closeError)
                throw std::runtime_error(std::exchange(closeError, nullptr));
        };
    }

    TForm form;
    int closes = 0;
    const char* closeError = nullptr;
};

TEST_F(ModalLoop, anEndingIsRecordedAndCompletesAfterOnClose)
{
    TModalResult resultSeenByClose = mrNone;
    // This replaces the fixture's handler, so the count has to be kept here as well.
    form.OnClose = [&](TObject&, TCloseAction&) {
        ++closes;
        resultSeenByClose = form.ModalResult();
    };
    Soon([&] {
        form.SetModalResult(mrOk);
        // The ending is only recorded here; the loop runs OnClose when this event has returned.
        EXPECT_EQ(closes, 0);
    });

    const TModalResult result = form.ShowModal();

    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(resultSeenByClose, mrOk);
    EXPECT_FALSE(form.Widget()->isVisible());
    EXPECT_TRUE(form.HasBeenShown());
}

TEST_F(ModalLoop, closeEndsWithTheCancelResult)
{
    Soon([&] { form.Close(); });

    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(closes, 1);
}

TEST_F(ModalLoop, theWindowSystemsCloseEndsLikeClose)
{
    // The request goes to the widget instead of TForm::Close, the way a window system would send
    // it.
    Soon([&] { form.Widget()->close(); });

    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(closes, 1);
}

TEST_F(ModalLoop, anErrorInOnCloseWithdrawsTheEndingShowsTheMessageAndKeepsTheFormOpen)
{
    // The recorder must be in place before the error occurs; otherwise the display installed by
    // the test program would report a failure.
    testing::ShownErrors shown;
    closeError = "Unable to write to /nowhere/FormUnderTest.ini";
    TModalResult resultAfterFailure = -1;
    bool visibleAfterFailure = false;
    Soon([&] {
        form.SetModalResult(mrOk);
        // Queued from inside the first step, this one runs after OnClose has thrown. It therefore
        // sees the withdrawn result, then ends the form with a second attempt that passes.
        Soon([&] {
            resultAfterFailure = form.ModalResult();
            visibleAfterFailure = form.Widget()->isVisible();
            form.SetModalResult(mrCancel);
        });
    });

    const TModalResult result = form.ShowModal();

    EXPECT_EQ(shown.Messages(), std::vector<std::string> { "Unable to write to /nowhere/FormUnderTest.ini" });
    EXPECT_EQ(resultAfterFailure, mrNone);
    EXPECT_TRUE(visibleAfterFailure);
    EXPECT_EQ(result, mrCancel);
    // The failed attempt counts too, because the handler increments before it throws.
    EXPECT_EQ(closes, 2);
}

TEST_F(ModalLoop, anOnCloseThatAnswersCaNoneKeepsTheFormOpen)
{
    int asked = 0;
    form.OnClose = [&](TObject&, TCloseAction& action) {
        // The first ending is refused and the form stays open; the second leaves the action as it
        // came and completes.
        if (++asked == 1)
            action = caNone;
    };
    Soon([&] {
        form.SetModalResult(mrOk);
        Soon([&] { form.SetModalResult(mrOk); });
    });

    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(asked, 2);
}

TEST_F(ModalLoop, aQuitEventEndsTheFormAtOnceWithCancelAndWithoutOnClose)
{
    // The Quit event is posted directly while no outer event loop of the application is running,
    // unlike in the next test.
    Soon([] { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); });

    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(closes, 0);
}

TEST_F(ModalLoop, quitDuringTheHostsEventLoopEndsTheFormWithCancelAndEndsTheHostsLoopToo)
{
    TModalResult result = -1;
    Soon([&] {
        // The inner step is queued before ShowModal starts, so the quit arrives in the form's
        // loop, which is nested in the host's. Both must end: first ShowModal returns, then exec.
        Soon([] { QCoreApplication::quit(); });
        result = form.ShowModal();
    });

    const int hostExit = QCoreApplication::exec();

    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(hostExit, 0);
}

TEST_F(ModalLoop, otherWindowsAreDisabledWhileTheFormRunsAndTheActiveOneComesBack)
{
    QWidget host;
    host.setObjectName("host");
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // This window is never shown; it checks that the form's end leaves a hidden window enabled.
    QWidget hiddenHost;
    bool hostEnabledDuringDialog = true;
    bool dialogActive = false;
    Soon([&] {
        // The state is copied while the form runs, since the host is expected to be enabled again
        // once ShowModal returns.
        hostEnabledDuringDialog = host.isEnabled();
        dialogActive = QTest::qWaitForWindowActive(form.Widget());
        form.SetModalResult(mrOk);
    });

    form.ShowModal();

    EXPECT_FALSE(hostEnabledDuringDialog);
    EXPECT_TRUE(dialogActive);
    EXPECT_TRUE(host.isEnabled());
    EXPECT_TRUE(hiddenHost.isEnabled());
    // Activation may arrive through later events, so the test waits for it instead of asking once.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
}

TEST_F(ModalLoop, aFormThatIsAlreadyShownCannotBeMadeModal)
{
    form.Show();

    EXPECT_THROW(form.ShowModal(), EInvalidOperation);
}

TEST_F(ModalLoop, anErrorInAHandlerOfTheLoopIsShownAndTheLoopGoesOn)
{
    testing::ShownErrors shown;
    Soon([&] {
        Application().Dispatch([] { throw std::runtime_error("ClientDataSet1: Field 'CUST_ID' not found"); });
        // This step closes the form from a later event, which shows that the loop outlived the
        // error.
        Soon([&] { form.Close(); });
    });

    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(shown.Messages(), std::vector<std::string> { "ClientDataSet1: Field 'CUST_ID' not found" });
}

TEST_F(ModalLoop, aSecondModalFormOpenedFromTheFirstRunsItsOwnLoop)
{
    TForm second;
    second.SetName("FormUnderTest");
    TModalResult inner = -1;
    Soon([&] {
        // The ending of the second form is queued before its loop starts. The first form closes
        // after the inner ShowModal has returned, so the loops unwind from the inside out.
        Soon([&] { second.SetModalResult(mrOk); });
        inner = second.ShowModal();
        form.Close();
    });

    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(inner, mrOk);
    // Both forms were given the same name, and the second one must end up with a suffix that sets
    // it apart.
    EXPECT_EQ(second.Name(), "FormUnderTest_1");
}

} // namespace
} // namespace clientpick
