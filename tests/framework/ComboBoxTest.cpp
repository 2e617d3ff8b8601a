/*
 * Tests the drop-down selector: its item index, its shown text and the OnChange events that link
 * them. The fixture fills in four entries and logs the text at each event, so the log gives both
 * the number and the order of changes. Choices come from code, keys, the wheel and the open list,
 * and an event is due only when the shown text changes. Tests that first select an entry clear the
 * log afterwards, so that only the step under test is counted.
 */
#include "framework/TForm.h"
#include "framework/TbsSkinComboBox.h"

#include "FrameworkTestSupport.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace clientpick {
namespace {

class ComboBox : public ::testing::Test {
protected:
    ComboBox()
    {
        form.SetClientWidth(300);
        form.SetClientHeight(200);
        combo = &form.Create<TbsSkinComboBox>();
        combo->SetName("bsSkinComboBox1");
        combo->SetParent(&form);
        combo->SetBounds(116, 8, 120, 20);
        for (const char* entry : { "CUST_ID", "CUST_NAME", "CUST_SNAME", "CUST_CLASSID" })
            combo->Items().Add(entry);
        // The text is read during the event, which also proves that it is already the new one when
        // the handler runs.
        combo->OnChange = [this](TObject& sender) {
            EXPECT_EQ(&sender, combo);
            changes.push_back(combo->Text());
        };
    }

    // The active control is set before the form is shown, so that the combo takes the first focus.
    // Keys, wheel turns and clicks need an active window, hence the wait.
    void ShowWithFocus()
    {
        form.SetActiveControl(combo);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        ASSERT_TRUE(combo->Focused());
    }

    // The drop-down list is looked up among the children of the combo's widget and dereferenced at
    // once, so it must exist when this is called.
    QListWidget& List() const { return *combo->Widget()->findChild<QListWidget*>(); }

    TForm form;
    TbsSkinComboBox* combo;
    std::vector<std::string> changes;
};

TEST_F(ComboBox, clearingAndAppendingEntriesRaiseNothingAndKeepTheText)
{
    combo->SetItemIndex(1);
    changes.clear();

    // Clearing the entries takes the index to -1 but leaves the text, so the combo can show
    // CUST_NAME while its list holds only "A".
    combo->Items().Clear();
    combo->Items().Add("A");

    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "CUST_NAME");
}

TEST_F(ComboBox, settingTheIndexFromCodeRaisesOnChangeExactlyWhenTheShownTextChanges)
{
    combo->SetItemIndex(0);
    changes.clear();
    struct Case {
        int index;
        int expectedIndex;
        std::string expectedText;
        int expectedEvents;
    };
    // The cases run in order on one combo, and each starts from the state the last one left. With
    // four entries the valid indexes are 0 to 3, plus -1 for none; any other index changes
    // nothing. After -1 the text is still CUST_SNAME, so choosing index 2 again moves the index
    // but raises no event.
    const Case cases[] = {
        { 0, 0, "CUST_ID", 0 }, // the entry already shown
        { 2, 2, "CUST_SNAME", 1 }, // another entry
        { -1, -1, "CUST_SNAME", 0 }, // no entry: the text stays
        { 2, 2, "CUST_SNAME", 0 }, // re-selecting the shown text after -1
        { 4, 2, "CUST_SNAME", 0 }, // one beyond the last entry
        { 99, 2, "CUST_SNAME", 0 }, // far beyond
        { -7, 2, "CUST_SNAME", 0 }, // below -1
        { 3, 3, "CUST_CLASSID", 1 }, // another entry again
    };
    for (const Case& c : cases) {
        changes.clear();

        combo->SetItemIndex(c.index);

        EXPECT_EQ(combo->ItemIndex(), c.expectedIndex) << "index " << c.index;
        EXPECT_EQ(combo->Text(), c.expectedText) << "index " << c.index;
        EXPECT_EQ(static_cast<int>(changes.size()), c.expectedEvents) << "index " << c.index;
    }
}

TEST_F(ComboBox, theChangeRunsInsideTheSettingAndItsErrorPassesToTheCaller)
{
    combo->OnChange
        = [this](TObject&) { throw std::runtime_error("List index out of bounds (" + combo->Text() + ")"); };

    // The new text is in place before the handler runs, and the error does not undo it.
    EXPECT_THROW(combo->SetItemIndex(1), std::runtime_error);

    EXPECT_EQ(combo->Text(), "CUST_NAME");
}

TEST_F(ComboBox, theFirstIndexSetFromCodeTurnsTheEmptyDesignTextIntoTheEntry)
{
    // The log is not cleared here because this first event is the one under test: the text goes
    // from empty to CUST_ID.
    combo->SetItemIndex(0);

    EXPECT_EQ(changes, std::vector<std::string> { "CUST_ID" });
}

TEST_F(ComboBox, threeDownPressesFromTheFirstEntryRaiseThreeChanges)
{
    combo->SetItemIndex(0);
    changes.clear();
    ShowWithFocus();

    // The index goes 0, 1, 2, 3, with a separate event for each press instead of one for the final
    // entry.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(combo->Widget(), Qt::Key_Down);

    EXPECT_EQ(changes, (std::vector<std::string> { "CUST_NAME", "CUST_SNAME", "CUST_CLASSID" }));
    EXPECT_EQ(combo->ItemIndex(), 3);
}

TEST_F(ComboBox, arrowKeysStepOneEntryAndDoNothingAtEitherEnd)
{
    ShowWithFocus();
    struct Step {
        Qt::Key key;
        int expectedIndex;
        int expectedEvents;
    };
    // Each step continues from the index the previous one left, starting with no selection.
    const Step steps[] = {
        { Qt::Key_Up, -1, 0 }, // no selection: Up has no previous entry
        { Qt::Key_Down, 0, 1 }, // no selection: Down takes the first
        { Qt::Key_Up, 0, 0 }, // at the first entry
        { Qt::Key_Left, 0, 0 }, // at the first entry
        { Qt::Key_Right, 1, 1 }, // next
        { Qt::Key_Left, 0, 1 }, // previous
        { Qt::Key_End, 0, 0 }, // not a choosing key
    };
    for (const Step& step : steps) {
        changes.clear();

        QTest::keyClick(combo->Widget(), step.key);

        EXPECT_EQ(combo->ItemIndex(), step.expectedIndex) << "key " << step.key;
        EXPECT_EQ(static_cast<int>(changes.size()), step.expectedEvents) << "key " << step.key;
    }
    // The last entry is selected to check that Down and Right stop there and do not wrap to the
    // first.
    combo->SetItemIndex(3);
    changes.clear();

    QTest::keyClick(combo->Widget(), Qt::Key_Down);
    QTest::keyClick(combo->Widget(), Qt::Key_Right);

    EXPECT_EQ(combo->ItemIndex(), 3);
    EXPECT_TRUE(changes.empty());
}

TEST_F(ComboBox, eachWheelStepWhileClosedIsAChoiceOfItsOwn)
{
    combo->SetItemIndex(1);
    changes.clear();
    ShowWithFocus();

    // Qt counts one wheel notch as 120, and negative turns go down the list. From index 1 the
    // first turn reaches 2. The double turn finds only index 3 left below and logs one change, and
    // the turn up goes back to 2.
    testing::TurnWheel(combo->Widget(), -120);
    testing::TurnWheel(combo->Widget(), -240);
    testing::TurnWheel(combo->Widget(), 120);

    EXPECT_EQ(changes, (std::vector<std::string> { "CUST_SNAME", "CUST_CLASSID", "CUST_SNAME" }));
}

TEST_F(ComboBox, altDownOpensTheListAndEnterChoosesTheHighlightedEntry)
{
    combo->SetItemIndex(0);
    changes.clear();
    ShowWithFocus();

    QTest::keyClick(combo->Widget(), Qt::Key_Down, Qt::AltModifier);

    // This has to be an ASSERT, as the lines below work on the open list.
    ASSERT_TRUE(combo->DroppedDown());
    EXPECT_EQ(List().count(), 4);
    EXPECT_EQ(List().currentRow(), 0);

    // The keys go to the list, not the combo. They move the highlight from row 0 to row 2, and
    // nothing counts as a choice until Enter.
    QTest::keyClick(&List(), Qt::Key_Down);
    QTest::keyClick(&List(), Qt::Key_Down);

    EXPECT_TRUE(changes.empty());

    QTest::keyClick(&List(), Qt::Key_Return);

    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(changes, std::vector<std::string> { "CUST_SNAME" });
    EXPECT_EQ(combo->ItemIndex(), 2);
}

TEST_F(ComboBox, escClosesTheListWithoutAChoice)
{
    combo->SetItemIndex(0);
    changes.clear();
    ShowWithFocus();
    combo->SetDroppedDown(true);
    // The highlight moves to row 1 first, so that Esc has something to discard.
    QTest::keyClick(&List(), Qt::Key_Down);

    QTest::keyClick(&List(), Qt::Key_Escape);

    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(combo->ItemIndex(), 0);
}

TEST_F(ComboBox, aClickOpensTheListAndAClickOnAnEntryChoosesItButTheShownEntryRaisesNothing)
{
    combo->SetItemIndex(1);
    changes.clear();
    ShowWithFocus();

    QTest::mouseClick(combo->Widget(), Qt::LeftButton);
    ASSERT_TRUE(combo->DroppedDown());
    // Item views take mouse events on their viewport, and visualItemRect is in viewport
    // coordinates, so both must be used together. Row 1 is already shown, so the click closes the
    // list without an event.
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, List().visualItemRect(List().item(1)).center());

    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_TRUE(changes.empty());

    QTest::mouseClick(combo->Widget(), Qt::LeftButton);
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, List().visualItemRect(List().item(3)).center());

    EXPECT_EQ(changes, std::vector<std::string> { "CUST_CLASSID" });
}

TEST_F(ComboBox, typingDoesNotChangeTheText)
{
    combo->SetItemIndex(0);
    changes.clear();
    ShowWithFocus();

    QTest::keyClicks(combo->Widget(), "xyz");

    EXPECT_EQ(combo->Text(), "CUST_ID");
    EXPECT_TRUE(changes.empty());
}

TEST_F(ComboBox, anErrorOfTheHandlerAfterAnOperatorChoiceIsShown)
{
    testing::ShownErrors shown;
    // The entry is selected before the failing handler is set, because a change made from code
    // would pass the error to this test. The key press has no caller to catch it, so the error is
    // shown as a message instead.
    combo->SetItemIndex(0);
    combo->OnChange = [](TObject&) { throw std::runtime_error("statement rejected"); };
    ShowWithFocus();

    QTest::keyClick(combo->Widget(), Qt::Key_Down);

    EXPECT_EQ(shown.Messages(), std::vector<std::string> { "statement rejected" });
    EXPECT_EQ(combo->Text(), "CUST_NAME");
}

TEST(ComboBoxDesign, noChangeRunsWhileTheDesignLoads)
{
    TForm form;
    int changes = 0;

    form.LoadDesign([&] {
        auto& combo = form.Create<TbsSkinComboBox>();
        combo.OnChange = [&](TObject&) { ++changes; };
        for (const char* entry : { "=", ">", "<", ">=", "<=", "<>", "Like", "Not Like" })
            combo.Items().Add(entry);
        // Outside a design load this would raise a change, as the text goes from empty to "=".
        // Inside LoadDesign it must stay silent even though the handler is already set.
        combo.SetItemIndex(0);
        combo.SetText("=");
    });

    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace clientpick
