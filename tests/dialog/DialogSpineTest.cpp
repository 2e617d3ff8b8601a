/*
 * Checks the dialog's designed layout, texts, tab order and resizing, and what each way of ending
 * it does to the customer identifier in moduleState(). Layout tests call Show, while tests that
 * need the focus or a modal result go through the fixture's showModal, whose callback has to end
 * the dialog. What the callback notes in local variables is checked after the loop has ended. The
 * module state outlives a dialog, so tests about an earlier identifier set it themselves first.
 */
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/TApplication.h"
#include "framework/TMemo.h"
#include "framework/TbsBusinessSkinForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPanel.h"
#include "framework/TbsSkinScrollBar.h"
#include "framework/TbsSkinTabSheet.h"
#include "framework/TdxSpinEdit.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/ClassRegistration.h"

namespace clientpick::testing {
namespace {

using DialogSpine = DialogTest;

// The bounds are left, top, width and height inside the control's parent. The three main panels
// stack without gaps: bsSkinPanel2 starts at 33 and is 335 high, so bsSkinPanel3 starts at 368 and
// ends at 409, the client height.
struct Placement {
    const char* name;
    QRect bounds;
};

// Controls that are not resized by the scroll bars they drive, at the designed size.
const Placement kDesignedPlacements[] = {
    { "bsSkinPanel1", { 0, 0, 592, 33 } },
    { "bsSkinPanel2", { 0, 33, 592, 335 } },
    { "bsSkinPageControl1", { 1, 1, 590, 333 } },
    { "bsSkinPanel4", { 0, 0, 588, 37 } },
    { "bsSkinComboBox1", { 116, 8, 120, 20 } },
    { "SearchEdit1", { 241, 7, 121, 22 } },
    { "bsSkinPanel5", { 185, 37, 403, 274 } },
    { "bsSkinPanel9", { 0, 37, 185, 274 } },
    { "DBGrid1", { 1, 1, 183, 272 } },
    { "bsSkinPanel6", { 0, 0, 588, 41 } },
    { "bsSkinMenuSpeedButton1", { 373, 8, 67, 25 } },
    { "bsSkinComboBox2", { 59, 9, 120, 20 } },
    { "bsSkinComboBox3", { 185, 9, 72, 20 } },
    { "bsSkinButton3", { 443, 8, 59, 25 } },
    { "bsSkinEdit1", { 264, 9, 105, 20 } },
    { "bsSkinButton4", { 505, 8, 59, 25 } },
    { "bsSkinPanel7", { 0, 41, 588, 135 } },
    { "Memo1", { 1, 1, 586, 133 } },
    { "bsSkinPanel8", { 0, 176, 588, 135 } },
    { "bsSkinPanel3", { 0, 368, 592, 41 } },
    { "bsSkinButton1", { 208, 8, 75, 25 } },
    { "bsSkinButton2", { 304, 8, 75, 25 } },
};

// Gives null for an unknown name and also for a component that is not a control, since the cast
// fails then. It reaches controls by name where a test does not use a member of the dialog.
TControl* controlNamed(TFormClientPick& dialog, const char* name)
{
    return dynamic_cast<TControl*>(dialog.FindComponent(name));
}

// The layout is compared after Show, at the size the design gives. The ASSERT stops at the first
// missing control, because the lines after it use the pointer.
TEST_F(DialogSpine, everyControlSitsWhereTheDesignPutsIt)
{
    auto dialog = createDialog();
    dialog->Show();

    EXPECT_EQ(dialog->Name(), "FormClientPick");
    EXPECT_EQ(dialog->Widget()->window()->objectName(), "FormClientPick");
    EXPECT_EQ(dialog->Caption(), "客戶查詢");
    EXPECT_EQ(dialog->ClientWidth(), 592);
    EXPECT_EQ(dialog->ClientHeight(), 409);
    for (const Placement& p : kDesignedPlacements) {
        TControl* control = controlNamed(*dialog, p.name);
        ASSERT_NE(control, nullptr) << p.name;
        EXPECT_EQ(control->BoundsRect(), p.bounds) << p.name;
        EXPECT_EQ(control->Widget()->objectName(), p.name);
    }
    // The panels of either tab have to fill this sheet: 37 + 274 on the first and 41 + 135 + 135
    // on the second both give 311.
    EXPECT_EQ(dialog->bsSkinTabSheet1->Width(), 588);
    EXPECT_EQ(dialog->bsSkinTabSheet1->Height(), 311);
    EXPECT_EQ(dialog->dxSpinEdit1->Left(), 8);
    EXPECT_EQ(dialog->dxSpinEdit1->Top(), 8);
    EXPECT_EQ(dialog->dxSpinEdit1->Width(), 41);
}

TEST_F(DialogSpine, captionsAndEntriesAreTheDesignedOnes)
{
    auto dialog = createDialog();

    EXPECT_EQ(dialog->bsSkinTabSheet1->Caption(), "快速查詢");
    EXPECT_EQ(dialog->bsSkinTabSheet2->Caption(), "多功查詢");
    EXPECT_EQ(dialog->bsSkinButton1->Caption(), "確定");
    EXPECT_EQ(dialog->bsSkinButton2->Caption(), "取消");
    EXPECT_EQ(dialog->bsSkinButton3->Caption(), "查詢");
    EXPECT_EQ(dialog->bsSkinButton4->Caption(), "重設");
    EXPECT_EQ(controlNamed(*dialog, "bsSkinMenuSpeedButton1")->Caption(), "加上條件");
    EXPECT_EQ(controlNamed(*dialog, "bsSkinStdLabel1")->Caption(), "查詢欄位");
    EXPECT_EQ(controlNamed(*dialog, "bsSkinStdLabel2")->Caption(), "查詢欄位");
    // The order matters as well as the texts, because entries are selected by index, as
    // DialogPicture does with 6 for "Like".
    const char* operators[] = { "=", ">", "<", ">=", "<=", "<>", "Like", "Not Like" };
    ASSERT_EQ(dialog->bsSkinComboBox3->Items().Count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dialog->bsSkinComboBox3->Items()[i], operators[i]);
    EXPECT_EQ(dialog->bsSkinComboBox3->Text(), "=");
    EXPECT_EQ(dialog->bsSkinComboBox3->ItemIndex(), 0);
    EXPECT_EQ(dialog->Memo1->Text(), "");
}

// The focus is only meaningful in an active window, so this is checked inside the modal loop. The
// flag shows that the callback ran as far as the checks; without it a callback that was never
// called would pass unnoticed.
TEST_F(DialogSpine, opensWithTheQuickQueryTabInFrontAndTheFocusInTheGroupingFieldSelector)
{
    auto dialog = createDialog();
    bool checked = false;

    showModal(*dialog, [&] {
        EXPECT_EQ(dialog->bsSkinPageControl1->ActivePage(), dialog->bsSkinTabSheet1);
        EXPECT_TRUE(dialog->bsSkinComboBox1->Focused());
        checked = true;
        dialog->bsSkinButton2->Click();
    });

    EXPECT_TRUE(checked);
}

// The order on the second tab is not the order on the screen: bsSkinButton3 comes before
// bsSkinEdit1 although it lies to the right of it. A change that sorts the controls by position
// breaks this test.
TEST_F(DialogSpine, tabKeyFollowsTheDesignedOrderOnBothTabs)
{
    auto dialog = createDialog();
    std::vector<std::string> quick, multi;

    showModal(*dialog, [&] {
        // Notes the starting control and then one name per press, so 2 presses give 3 names and 4
        // give 5. The focus widget is asked for again at each press, since the key has to go to
        // the control that the previous press reached.
        auto walk = [&](TWinControl* from, int presses, std::vector<std::string>& names) {
            from->SetFocus();
            names.push_back(TControl::FromWidget(QApplication::focusWidget())->Name());
            for (int i = 0; i < presses; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                names.push_back(TControl::FromWidget(QApplication::focusWidget())->Name());
            }
        };
        walk(dialog->bsSkinComboBox1, 2, quick);
        // Qt gives no focus to a hidden widget, so the second tab has to be in front before the
        // walk starts there.
        dialog->bsSkinPageControl1->SetActivePage(dialog->bsSkinTabSheet2);
        walk(dialog->bsSkinComboBox2, 4, multi);
        dialog->bsSkinButton2->Click();
    });

    EXPECT_EQ(quick, (std::vector<std::string> { "bsSkinComboBox1", "SearchEdit1", "dxSpinEdit1" }));
    EXPECT_EQ(multi,
        (std::vector<std::string> {
            "bsSkinComboBox2", "bsSkinComboBox3", "bsSkinButton3", "bsSkinEdit1", "bsSkinButton4" }));
}

// The window grows by 200 in width and 100 in height. All of the width goes to bsSkinPanel5 (403
// to 603) and all of the height on the second tab to bsSkinPanel7 (135 to 235), while bsSkinPanel3
// keeps its height and moves down from 368 to 468.
TEST_F(DialogSpine, enlargingTheDialogWidensTheCustomerGridAndHeightensTheMemoOnly)
{
    auto dialog = createDialog();
    dialog->Show();

    dialog->SetClientWidth(792);
    dialog->SetClientHeight(509);

    EXPECT_EQ(dialog->bsSkinPanel1->Height(), 33);
    EXPECT_EQ(dialog->bsSkinPanel3->Height(), 41);
    EXPECT_EQ(dialog->bsSkinPanel3->Top(), 468);
    EXPECT_EQ(controlNamed(*dialog, "bsSkinPanel9")->Width(), 185);
    EXPECT_EQ(controlNamed(*dialog, "bsSkinPanel5")->Width(), 603);
    EXPECT_EQ(controlNamed(*dialog, "bsSkinPanel4")->Height(), 37);
    EXPECT_EQ(controlNamed(*dialog, "bsSkinPanel8")->Height(), 135);
    EXPECT_EQ(controlNamed(*dialog, "bsSkinPanel7")->Height(), 235);
    EXPECT_EQ(controlNamed(*dialog, "bsSkinPanel6")->Height(), 41);
}

TEST_F(DialogSpine, confirmStoresTheCurrentCustomerAndEndsWithOk)
{
    auto dialog = createDialog();
    ASSERT_TRUE(dialog->ClientDataSet1->Active());
    ASSERT_GE(dialog->ClientDataSet1->RecordCount(), 2);
    std::string expected;

    const int result = showModal(*dialog, [&] {
        // Leaves the first record, so that a dialog that stored the first customer instead of the
        // current one would fail.
        dialog->ClientDataSet1->Next();
        expected = dialog->ClientDataSet1->FieldByName("CUST_ID")->AsString();
        QTest::mouseClick(dialog->bsSkinButton1->Widget(), Qt::LeftButton);
    });

    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(moduleState().selectedCustomerId, expected);
}

TEST_F(DialogSpine, confirmOnAClosedCustomerListStoresTheEmptyIdentifier)
{
    // A value from before, so that the empty string at the end shows an overwrite and not merely
    // an untouched state.
    moduleState().selectedCustomerId = "EARLIER";
    auto dialog = createDialog();

    const int result = showModal(*dialog, [&] {
        dialog->ClientDataSet1->Close();
        dialog->bsSkinButton1->Click();
    });

    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(moduleState().selectedCustomerId, "");
}

// Both ways out have to give mrCancel and leave the module state alone. The first dialog is
// destroyed before the second one is created, so its destruction is covered by the last check too.
TEST_F(DialogSpine, cancelAndTheFrameCloseEndWithoutConfirmationAndKeepTheEarlierIdentifier)
{
    moduleState().selectedCustomerId = "EARLIER";

    auto first = createDialog();
    const int cancelled = showModal(*first, [&] { first->bsSkinButton2->Click(); });
    first.reset();
    auto second = createDialog();
    const int closed = showModal(*second, [&] {
        QTest::mouseClick(second->bsBusinessSkinForm1->CaptionBar()->findChild<QWidget*>("close"), Qt::LeftButton);
    });

    EXPECT_EQ(cancelled, mrCancel);
    EXPECT_EQ(closed, mrCancel);
    EXPECT_EQ(moduleState().selectedCustomerId, "EARLIER");
}

TEST_F(DialogSpine, aMissingClassRegistrationFailsTheCreationAndLeavesNoDialog)
{
    // Takes back the registration that SetUp made in the same folder.
    unregisterServer(folder() + "/config");
    // Compared with the count afterwards, so a form that failed halfway through its creation must
    // not stay in the application's list.
    const std::size_t formsBefore = Application().Forms().size();

    EXPECT_THROW(
        {
            try {
                createDialog();
            } catch (const std::exception& e) {
                // The text is checked here and the exception thrown on, because EXPECT_THROW looks
                // only at the type.
                EXPECT_STREQ(e.what(), "Class not registered");
                throw;
            }
        },
        std::exception);

    EXPECT_EQ(Application().Forms().size(), formsBefore);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()
        || std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
            [](QWidget* w) { return w->objectName().startsWith("FormClientPick"); }));
}

} // namespace
} // namespace clientpick::testing
