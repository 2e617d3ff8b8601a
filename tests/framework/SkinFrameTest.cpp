/*
 * Checks the skinned frame that takes the place of the window system's: its size around the client
 * area, its caption buttons, and closing, rolling up, moving, sizing and maximising by mouse. The
 * fixture gives a form of 592 x 409 a panel that fills the client area and a frame wired to its
 * skin data. Tests send events to the real Qt widgets and then compare the window, the form's own
 * numbers and the panel, which must agree. Modal tests queue their clicks before ShowModal, since
 * that call returns only when the form has ended.
 */
#include "framework/TForm.h"
#include "framework/TbsBusinessSkinForm.h"
#include "framework/TbsSkinData.h"
#include "framework/TbsSkinPanel.h"
#include "framework/TbsStoredSkin.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace clientpick {
namespace {

class SkinFrame : public ::testing::Test {
protected:
    SkinFrame()
    {
        form.SetName("FormClientPick");
        form.SetCaption("客戶查詢");
        // The form's own icons are set to none, yet the tests expect all five buttons: those
        // follow the frame's border icons.
        form.SetBorderIcons(0);
        // Inside the test screen (800 x 600), frame and all, so that the window keeps the position.
        form.SetBounds(100, 66, 100, 100);
        // Replaces the 100 x 100 given above. With the frame the window is 600 x 441, so it ends
        // at 700 and 507, within the screen.
        form.SetClientWidth(592);
        form.SetClientHeight(409);
        panel = &form.Create<TbsSkinPanel>();
        panel->SetParent(&form);
        panel->SetAlign(alClient);
        auto& data = form.Create<TbsSkinData>();
        auto& stored = form.Create<TbsStoredSkin>();
        stored.SetFileName("SKIN.INI");
        data.SetStoredSkin(&stored);
        frame = &form.Create<TbsBusinessSkinForm>(form);
        frame->SetSkinData(&data);
        form.OnClose = [this](TObject&, TCloseAction&) { ++closes; };
    }

    // Finds a button by its object name and gives null when the bar has none. It searches afresh
    // on each call, so a change of the border icons shows at once.
    QWidget* Button(const char* name) const { return frame->CaptionBar()->findChild<QWidget*>(name); }

    TForm form;
    TbsSkinPanel* panel;
    TbsBusinessSkinForm* frame;
    int closes = 0;
};

TEST_F(SkinFrame, theFrameReplacesTheWindowSystemsAndTheClientAreaKeepsItsSize)
{
    form.Show();

    EXPECT_TRUE(form.Widget()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form.ClientWidth(), 592);
    EXPECT_EQ(form.ClientHeight(), 409);
    EXPECT_EQ(panel->BoundsRect(), QRect(0, 0, 592, 409));
    // The borders add 8 in each direction and the caption bar 24 to the height: 600 x 441.
    EXPECT_EQ(form.Widget()->size(), QSize(592 + 8, 409 + 24 + 8));
    EXPECT_EQ(form.Widget()->pos(), QPoint(100, 66));
    EXPECT_EQ(form.Widget()->windowTitle(), QStringLiteral("客戶查詢"));
}

TEST_F(SkinFrame, theCaptionBarHasAButtonPerBorderIconAndAlwaysClose)
{
    for (const char* name : { "systemmenu", "rollup", "minimize", "maximize", "close" })
        EXPECT_NE(Button(name), nullptr) << name;

    frame->SetBorderIcons(bsbiMinimize);

    EXPECT_NE(Button("minimize"), nullptr);
    EXPECT_NE(Button("close"), nullptr);
    EXPECT_EQ(Button("maximize"), nullptr);
    EXPECT_EQ(Button("systemmenu"), nullptr);
}

TEST_F(SkinFrame, theCloseButtonEndsTheModalFormWithCancelThroughOnClose)
{
    // The timer fires once the modal loop runs; a click made before ShowModal would come too
    // early, and one after it would never be reached.
    QTimer::singleShot(0, [this] { QTest::mouseClick(Button("close"), Qt::LeftButton); });

    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(closes, 1);
}

TEST_F(SkinFrame, theWindowMenusCloseItemEndsTheModalFormLikeTheCloseButton)
{
    QTimer::singleShot(0, [this] {
        // Queued before the press that opens the menu, so it runs even if that press does not
        // return until the menu has closed.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* close = menu->findChild<QAction*>("close");
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(close).center());
        });
        QTest::mousePress(Button("systemmenu"), Qt::LeftButton);
    });

    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(closes, 1);
}

TEST_F(SkinFrame, rollUpFoldsTheWindowToItsCaptionBarAndBackToItsFormerHeight)
{
    form.Show();
    const int height = form.Widget()->height();

    QTest::mouseClick(Button("rollup"), Qt::LeftButton);

    EXPECT_TRUE(frame->RolledUp());
    // Only the caption bar and the borders remain, 32 in all, while the panel keeps its 409:
    // folding must not resize the controls.
    EXPECT_EQ(form.Widget()->height(), 24 + 8);
    EXPECT_EQ(panel->Height(), 409);

    QTest::mouseClick(Button("rollup"), Qt::LeftButton);

    EXPECT_FALSE(frame->RolledUp());
    EXPECT_EQ(form.Widget()->height(), height);
    EXPECT_EQ(form.ClientHeight(), 409);
}

TEST_F(SkinFrame, draggingTheCaptionBarMovesTheWindow)
{
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    QWidget* bar = frame->CaptionBar();

    // The pointer travels by (50, 20), so the window goes from (100, 66) to (150, 86), and the
    // form's Left must follow the widget.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(bar, QPoint(150, 30));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(150, 30));

    EXPECT_EQ(form.Widget()->pos(), QPoint(150, 86));
    EXPECT_EQ(form.Left(), 150);
}

TEST_F(SkinFrame, theBorderSizesTheWindowAndTheClientFollows)
{
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    QWidget* window = form.Widget();
    // Two pixels in from the right edge lies on the border, not on the client area, and half the
    // height keeps clear of the corners.
    const QPoint edge(window->width() - 2, window->height() / 2);

    QTest::mousePress(window, Qt::LeftButton, {}, edge);
    QTest::mouseMove(window, edge + QPoint(100, 0));
    // Sizing at the right leaves the window's origin in place, so the same window coordinates
    // still hold after the move. The 100 pixels go wholly to the client: 592 + 100 = 692.
    QTest::mouseRelease(window, Qt::LeftButton, {}, edge + QPoint(100, 0));

    EXPECT_EQ(form.ClientWidth(), 692);
    EXPECT_EQ(panel->Width(), 692);
}

TEST_F(SkinFrame, maximiseAndRestoreFollowTheButton)
{
    form.Show();

    QTest::mouseClick(Button("maximize"), Qt::LeftButton);

    EXPECT_TRUE(form.Widget()->isMaximized());

    // The button must still be found under the same name while the window is maximised; this
    // second click restores it.
    QTest::mouseClick(Button("maximize"), Qt::LeftButton);

    EXPECT_FALSE(form.Widget()->isMaximized());
}

} // namespace
} // namespace clientpick
