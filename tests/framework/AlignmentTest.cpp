/*
 * Checks how aligned controls share out their parent's area, on a form with nested panels and a
 * page control. The fixture builds the whole tree at its designed size for each test, and the
 * tests compare bounds as built and again after the window, a strip's height or a control's
 * visibility changes. Bounds are relative to the direct parent, so a new window size reaches the
 * inner panels only when the realignment travels down through the levels between.
 */
#include "framework/TForm.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPanel.h"
#include "framework/TbsSkinTabSheet.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace clientpick {
namespace {

// The dialog's window laid out as its design does, with panels standing in for the controls that
// sit in the panels.
class DialogLayout : public ::testing::Test {
protected:
    // The form owns the control through Create, while the parent only decides where it is placed.
    // The bounds go in before the alignment because an aligned strip keeps one dimension of its
    // own: an alTop panel made 33 high stays 33 high and takes its width from the parent.
    template <class T> T& Make(TWinControl& parent, TAlign align, QRect bounds)
    {
        T& control = form.Create<T>();
        control.SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
        control.SetParent(&parent);
        control.SetAlign(align);
        return control;
    }

    DialogLayout()
    {
        // The heights of the three outer parts add up to the client height: 33 + 335 + 41 = 409.
        form.SetClientWidth(592);
        form.SetClientHeight(409);
        topBar = &Make<TbsSkinPanel>(form, alTop, { 0, 0, 592, 33 });
        middle = &Make<TbsSkinPanel>(form, alClient, { 0, 33, 592, 335 });
        pages = &Make<TbsSkinPageControl>(*middle, alClient, { 1, 1, 590, 333 });
        // The sheets start with an empty rectangle, since alClient takes their size from the page
        // control.
        quick = &Make<TbsSkinTabSheet>(*pages, alClient, {});
        multi = &Make<TbsSkinTabSheet>(*pages, alClient, {});
        header = &Make<TbsSkinPanel>(*quick, alTop, { 0, 0, 588, 37 });
        selector = &Make<TbsSkinPanel>(*header, alNone, { 116, 8, 120, 20 });
        gridPanel = &Make<TbsSkinPanel>(*quick, alClient, { 185, 37, 403, 274 });
        // The panel is 403 x 274 and its children keep one pixel clear at each edge, which leaves
        // 401 x 272. The bottom strip spans the full 401, so the right strip is 272 - 19 = 253
        // high, and the grid gets 401 - 19 = 382 by 253.
        hBar = &Make<TbsSkinPanel>(*gridPanel, alBottom, { 1, 254, 401, 19 });
        grid = &Make<TbsSkinPanel>(*gridPanel, alClient, { 1, 1, 382, 253 });
        vBar = &Make<TbsSkinPanel>(*gridPanel, alRight, { 383, 1, 19, 253 });
        groupPanel = &Make<TbsSkinPanel>(*quick, alLeft, { 0, 37, 185, 274 });
        multiHeader = &Make<TbsSkinPanel>(*multi, alTop, { 0, 0, 588, 41 });
        memoPanel = &Make<TbsSkinPanel>(*multi, alClient, { 0, 41, 588, 135 });
        lowerGrid = &Make<TbsSkinPanel>(*multi, alBottom, { 0, 176, 588, 135 });
        // The client panel in the middle exists before this bottom strip does, so it has to give
        // up 41 pixels when the strip arrives.
        buttonBar = &Make<TbsSkinPanel>(form, alBottom, { 0, 368, 592, 41 });
    }

    TForm form;
    TbsSkinPanel* topBar;
    TbsSkinPanel* middle;
    TbsSkinPageControl* pages;
    TbsSkinTabSheet* quick;
    TbsSkinTabSheet* multi;
    TbsSkinPanel* header;
    TbsSkinPanel* selector;
    TbsSkinPanel* gridPanel;
    TbsSkinPanel* hBar;
    TbsSkinPanel* grid;
    TbsSkinPanel* vBar;
    TbsSkinPanel* groupPanel;
    TbsSkinPanel* multiHeader;
    TbsSkinPanel* memoPanel;
    TbsSkinPanel* lowerGrid;
    TbsSkinPanel* buttonBar;
};

TEST_F(DialogLayout, alignedControlsTakeTheirDesignedPlaces)
{
    EXPECT_EQ(topBar->BoundsRect(), QRect(0, 0, 592, 33));
    EXPECT_EQ(middle->BoundsRect(), QRect(0, 33, 592, 335));
    EXPECT_EQ(buttonBar->BoundsRect(), QRect(0, 368, 592, 41));
    EXPECT_EQ(pages->BoundsRect(), QRect(1, 1, 590, 333));
    // Only the size is compared here. Its height of 311 is what the children fill: 37 + 274 on
    // this sheet and 41 + 135 + 135 on the other.
    EXPECT_EQ(quick->BoundsRect().size(), QSize(588, 311));
    EXPECT_EQ(header->BoundsRect(), QRect(0, 0, 588, 37));
    EXPECT_EQ(groupPanel->BoundsRect(), QRect(0, 37, 185, 274));
    EXPECT_EQ(gridPanel->BoundsRect(), QRect(185, 37, 403, 274));
    EXPECT_EQ(hBar->BoundsRect(), QRect(1, 254, 401, 19));
    EXPECT_EQ(vBar->BoundsRect(), QRect(383, 1, 19, 253));
    EXPECT_EQ(grid->BoundsRect(), QRect(1, 1, 382, 253));
    EXPECT_EQ(multiHeader->BoundsRect(), QRect(0, 0, 588, 41));
    EXPECT_EQ(memoPanel->BoundsRect(), QRect(0, 41, 588, 135));
    EXPECT_EQ(lowerGrid->BoundsRect(), QRect(0, 176, 588, 135));
    EXPECT_EQ(selector->BoundsRect(), QRect(116, 8, 120, 20));
    // The Qt widget has to follow the control's own bounds, not just the stored numbers.
    EXPECT_EQ(grid->Widget()->geometry(), QRect(1, 1, 382, 253));
}

TEST_F(DialogLayout, enlargingTheWindowGrowsOnlyTheClientPartsAndKeepsTheFixedStrips)
{
    // Both dimensions grow by 100. The strips keep their thickness, so the grid takes the whole
    // gain (382 to 482, 253 to 353), and the bottom-aligned lowerGrid moves from 176 to 276
    // without growing.
    form.SetClientWidth(692);
    form.SetClientHeight(509);

    EXPECT_EQ(topBar->BoundsRect(), QRect(0, 0, 692, 33));
    EXPECT_EQ(buttonBar->BoundsRect(), QRect(0, 468, 692, 41));
    EXPECT_EQ(pages->BoundsRect(), QRect(1, 1, 690, 433));
    EXPECT_EQ(header->Height(), 37);
    EXPECT_EQ(groupPanel->Width(), 185);
    EXPECT_EQ(gridPanel->BoundsRect(), QRect(185, 37, 503, 374));
    EXPECT_EQ(grid->BoundsRect(), QRect(1, 1, 482, 353));
    EXPECT_EQ(multiHeader->Height(), 41);
    EXPECT_EQ(lowerGrid->BoundsRect(), QRect(0, 276, 688, 135));
    EXPECT_EQ(memoPanel->BoundsRect(), QRect(0, 41, 688, 235));
    EXPECT_EQ(selector->BoundsRect(), QRect(116, 8, 120, 20));
}

TEST_F(DialogLayout, resizingTheShownWindowRealignsAsWell)
{
    form.Show();

    // The resize goes to the Qt widget and bypasses SetClientWidth, as when the operator drags the
    // border. The extra 200 pixels all land in gridPanel: 403 + 200 = 603.
    form.Widget()->resize(792, 409);

    EXPECT_EQ(form.ClientWidth(), 792);
    EXPECT_EQ(gridPanel->Width(), 603);
    EXPECT_EQ(groupPanel->Width(), 185);
}

TEST_F(DialogLayout, aHiddenAlignedControlGivesItsStripToTheOthers)
{
    vBar->Hide();
    hBar->Hide();

    // Without the bars the grid fills the inner area: 382 + 19 = 401 and 253 + 19 = 272.
    EXPECT_EQ(grid->BoundsRect(), QRect(1, 1, 401, 272));

    vBar->Show();

    // The horizontal bar is still hidden, so the returning vertical bar is 272 high instead of its
    // designed 253.
    EXPECT_EQ(grid->BoundsRect(), QRect(1, 1, 382, 272));
    EXPECT_EQ(vBar->BoundsRect(), QRect(383, 1, 19, 272));
}

TEST_F(DialogLayout, aTopControlThatChangesItsHeightPushesTheClientControl)
{
    // The header grows by 13, so the panel below starts at 50 and shrinks from 274 to 261.
    header->SetHeight(50);

    EXPECT_EQ(header->BoundsRect(), QRect(0, 0, 588, 50));
    EXPECT_EQ(gridPanel->BoundsRect(), QRect(185, 50, 403, 261));
}

} // namespace
} // namespace clientpick
