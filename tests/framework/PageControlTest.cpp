/*
 * Drives a page control with two captioned pages on a 400 x 300 form and checks which page is in
 * front, what the tab bar shows and where the focus goes. The fixtures build the form and its
 * controls in their constructors; each test then shows the form if it needs real visibility or
 * input, switches pages by mouse, key or code, and compares the control's active page with Qt's
 * own widgets. The key tests add a third page and two edits, and run once for each key in the
 * table at the end.
 */
#include "framework/TForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinTabSheet.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace clientpick {
namespace {

class PageControl : public ::testing::Test {
protected:
    PageControl()
    {
        form.SetClientWidth(400);
        form.SetClientHeight(300);
        pages = &form.Create<TbsSkinPageControl>();
        pages->SetParent(&form);
        pages->SetAlign(alClient);
        quick = &form.Create<TbsSkinTabSheet>();
        quick->SetCaption("快速查詢");
        quick->SetPageControl(pages);
        multi = &form.Create<TbsSkinTabSheet>();
        multi->SetCaption("多功查詢");
        multi->SetPageControl(pages);
        onMulti = &form.Create<TbsSkinButton>();
        // The button sits on the second page, so its widget's visibility tells whether that page
        // is really shown.
        onMulti->SetParent(multi);
    }

    // Looks the tab bar up among the descendants of the page control's widget, so tests can click
    // and read the real Qt tabs.
    QTabBar& Tabs() const { return *pages->Widget()->findChild<QTabBar*>(); }

    TForm form;
    TbsSkinPageControl* pages;
    TbsSkinTabSheet* quick;
    TbsSkinTabSheet* multi;
    TbsSkinButton* onMulti;
};

TEST_F(PageControl, theFirstPageIsInFrontAndTheTabsShowTheCaptions)
{
    form.Show();

    EXPECT_EQ(pages->ActivePage(), quick);
    EXPECT_EQ(pages->PageCount(), 2);
    EXPECT_EQ(Tabs().tabText(0), QStringLiteral("快速查詢"));
    EXPECT_EQ(Tabs().tabText(1), QStringLiteral("多功查詢"));
    EXPECT_TRUE(quick->Widget()->isVisible());
    EXPECT_FALSE(onMulti->Widget()->isVisible());
}

TEST_F(PageControl, clickingATabShowsItsPageAndEveryPageFillsThePageArea)
{
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));

    QTest::mouseClick(&Tabs(), Qt::LeftButton, {}, Tabs().tabRect(1).center());

    EXPECT_EQ(pages->ActivePage(), multi);
    EXPECT_TRUE(onMulti->Widget()->isVisible());
    EXPECT_FALSE(quick->Widget()->isVisible());
    // QRect takes x, y, width and height: of the 400 x 300 client area the page leaves one pixel
    // at the left, top and right (1 + 398 + 1) and 21 rows below it (300 - 1 - 278).
    EXPECT_EQ(multi->BoundsRect(), QRect(1, 1, 398, 278));
    EXPECT_EQ(multi->Widget()->geometry(), QRect(1, 1, 398, 278));
}

TEST_F(PageControl, codeBringsAPageToTheFrontAndTheTabFollows)
{
    // The form is not shown here, so the switch must work before there is a visible window.
    pages->SetActivePage(multi);

    EXPECT_EQ(pages->ActivePage(), multi);
    EXPECT_EQ(Tabs().currentIndex(), 1);
}

// A page key pressed in a control of the window: which page comes to the front from each page.
struct PageKey {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int step; // 0 for a key that switches nothing
};

class PageKeys : public PageControl, public ::testing::WithParamInterface<PageKey> {
protected:
    PageKeys()
    {
        third = &form.Create<TbsSkinTabSheet>();
        third->SetCaption("第三頁");
        third->SetPageControl(pages);
        onQuick = &form.Create<TbsSkinEdit>();
        onQuick->SetParent(quick);
        onQuick->SetBounds(10, 10, 100, 20);
        secondOnMulti = &form.Create<TbsSkinEdit>();
        secondOnMulti->SetParent(multi);
        secondOnMulti->SetBounds(10, 40, 100, 20);
        // The edit comes first in the Tab order although it joined the page last.
        secondOnMulti->SetTabOrder(0);
    }

    TbsSkinTabSheet* third;
    TbsSkinEdit* onQuick;
    TbsSkinEdit* secondOnMulti;
};

TEST_P(PageKeys, switchPagesRoundTheEndAndTakeTheFocusToTheNewPagesFirstTabStop)
{
    form.Show();
    // Without an active window QApplication::focusWidget() is null, and the key clicks below would
    // have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    onQuick->SetFocus();
    // The pages in the order they joined the page control, which the test expects to be their tab
    // order too.
    TbsSkinTabSheet* const order[] = { quick, multi, third };
    const int step = GetParam().step;

    QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);

    // Adding 3 keeps the left side of % from going negative: from quick, step -1 gives 2 % 3 = 2,
    // the third page, so going back from the first page wraps to the last.
    TbsSkinTabSheet* expected = order[(3 + step) % 3];
    EXPECT_EQ(pages->ActivePage(), expected) << GetParam().what;
    EXPECT_EQ(Tabs().currentIndex(), expected->PageIndex());
    // The third page holds no control, so there is no focus to check on it. With step 0 quick is
    // expected, and its edit must have kept the focus.
    if (expected == multi) {
        EXPECT_TRUE(secondOnMulti->Focused());
    }
    if (expected == quick) {
        EXPECT_TRUE(onQuick->Focused());
    }

    // The second press goes to whatever has the focus after the first, so it also shows that the
    // keys still work from there. Step -1 gives 4 % 3 = 1, multi; step 1 gives 8 % 3 = 2, third.
    QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);

    EXPECT_EQ(pages->ActivePage(), order[(6 + 2 * step) % 3]) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Keys, PageKeys,
    ::testing::Values(PageKey { "Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1 },
        PageKey {
            "Ctrl+Shift+Tab as a keyboard sends it", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1 },
        PageKey { "Ctrl+Shift+Tab", Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, -1 },
        PageKey { "Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, 1 },
        PageKey { "Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, -1 },
        PageKey { "PgDn alone", Qt::Key_PageDown, Qt::NoModifier, 0 },
        PageKey { "Alt+Tab", Qt::Key_Tab, Qt::AltModifier, 0 }));

TEST_F(PageControl, aPageKeySwitchesNothingInAnotherWindow)
{
    form.Show();
    TForm other;
    auto& edit = other.Create<TbsSkinEdit>();
    edit.SetParent(&other);
    other.Show();

    // The same key switches pages when pressed in the first form; pressed in this one it must
    // leave that form's page alone.
    QTest::keyClick(edit.FocusWidget(), Qt::Key_Tab, Qt::ControlModifier);

    EXPECT_EQ(pages->ActivePage(), quick);
}

} // namespace
} // namespace clientpick
