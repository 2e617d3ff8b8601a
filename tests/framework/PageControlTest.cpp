/*
 * These tests build a page control with two sheets and check that the tab bar, the active page and
 * the visible widgets agree, whether the page is changed by a click or from code. The second sheet
 * carries a button, whose visibility tells whether the content of that page is really on show.
 */
#include "framework/TForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinTabSheet.h"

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
        // Attaching the sheets in this order gives `quick` tab 0 and `multi` tab 1, which the
        // tests use as fixed indexes.
        quick->SetPageControl(pages);
        multi = &form.Create<TbsSkinTabSheet>();
        multi->SetCaption("多功查詢");
        multi->SetPageControl(pages);
        onMulti = &form.Create<TbsSkinButton>();
        onMulti->SetParent(multi);
    }

    // The tab bar is looked up below the control's widget on each call, and the dereference needs
    // it to exist.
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
    // The control fills the 400 by 300 client area. One pixel on each side leaves a width of 398,
    // and 22 pixels taken from the height leave 278.
    EXPECT_EQ(multi->BoundsRect(), QRect(1, 1, 398, 278));
    EXPECT_EQ(multi->Widget()->geometry(), QRect(1, 1, 398, 278));
}

TEST_F(PageControl, codeBringsAPageToTheFrontAndTheTabFollows)
{
    // The form is not shown here, so the switch must work without a visible window.
    pages->SetActivePage(multi);

    EXPECT_EQ(pages->ActivePage(), multi);
    EXPECT_EQ(Tabs().currentIndex(), 1);
}

} // namespace
} // namespace clientpick
