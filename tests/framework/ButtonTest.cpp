/*
 * Drives skin buttons with real Qt mouse and key events on a shown form and counts how often their
 * OnClick runs. Two buttons share a panel and the other one starts with the focus, so a test can
 * tell a click that moves the focus from one that finds it already there. Key events depend on the
 * form being active, which the fixture waits for before a test body starts.
 */
#include "framework/TForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace clientpick {
namespace {

class Button : public ::testing::Test {
protected:
    Button()
    {
        form.SetClientWidth(300);
        form.SetClientHeight(100);
        auto& panel = form.Create<TbsSkinPanel>();
        panel.SetParent(&form);
        panel.SetAlign(alClient);
        other = &form.Create<TbsSkinButton>();
        other->SetParent(&panel);
        other->SetBounds(8, 8, 75, 25);
        button = &form.Create<TbsSkinButton>();
        button->SetName("bsSkinButton1");
        button->SetCaption("確定");
        button->SetParent(&panel);
        button->SetBounds(208, 8, 75, 25);
        // The sender must be the control itself, since one handler can serve several controls.
        button->OnClick = [this](TObject& sender) {
            EXPECT_EQ(&sender, button);
            ++clicks;
        };
        other->OnClick = [this](TObject&) { ++otherClicks; };
        form.SetActiveControl(other);
        form.Show();
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    }

    TForm form;
    TbsSkinButton* button;
    TbsSkinButton* other;
    int clicks = 0;
    int otherClicks = 0;
};

TEST_F(Button, aMouseClickGivesTheFocusFirstAndRunsOnClickOnce)
{
    bool focusedWhenClicked = false;
    // This replaces the fixture's handler, so it has to do the counting itself. The focus is read
    // inside the handler because checking after the click would not show which came first.
    button->OnClick = [&](TObject&) {
        focusedWhenClicked = button->Focused();
        ++clicks;
    };

    QTest::mouseClick(button->Widget(), Qt::LeftButton);

    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(focusedWhenClicked);
}

TEST_F(Button, enterAndSpaceOnTheFocusedButtonRunOnClick)
{
    button->SetFocus();

    // Key_Return is the main Enter key and Key_Enter the one on the keypad; both have to press the
    // button.
    QTest::keyClick(button->Widget(), Qt::Key_Return);
    QTest::keyClick(button->Widget(), Qt::Key_Enter);
    QTest::keyClick(button->Widget(), Qt::Key_Space);

    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(otherClicks, 0);
}

TEST_F(Button, noButtonIsTheDefaultOrCancelAndEscDoesNotCloseTheForm)
{
    QTest::keyClick(other->Widget(), Qt::Key_Escape);
    // These keys go straight to the form's widget, where a default or cancel button would normally
    // be looked up.
    QTest::keyClick(form.Widget(), Qt::Key_Return);
    QTest::keyClick(form.Widget(), Qt::Key_Escape);

    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(form.Widget()->isVisible());
    EXPECT_EQ(form.ModalResult(), mrNone);
}

TEST_F(Button, theWidgetCarriesTheComponentNameAndTheCaption)
{
    EXPECT_EQ(button->Widget()->objectName(), QStringLiteral("bsSkinButton1"));
    // The cast relies on the button's widget being a QAbstractButton.
    EXPECT_EQ(static_cast<QAbstractButton*>(button->Widget())->text(), QStringLiteral("確定"));
}

} // namespace
} // namespace clientpick
