#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include "controls/DBSearch.h"
#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/TDBGrid.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TdxSpinEdit.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {
namespace {

// Positions of the customer table's columns, and so of the grouping-field selector's entries.
constexpr int kCustId = 0;
constexpr int kCustName = 1;
constexpr int kFax = 10;
constexpr int kBusinessNum = 11;
constexpr int kMailNum = 13;
constexpr int kCashDiscount = 22;
constexpr int kRecDay = 37;
constexpr int kPriceFlag = 39;

// The server's limit on rows of one result, for the tests that need a statement refused: the
// start-up's groups and members stay below it; the 162 customers of price flag A and the 500 groups
// of five leading digits of BUSINESS_NUM do not.
constexpr const char* kRowLimit = "MaxRows=150\n";
// Quotes the number set in kRowLimit, so the two constants must change together; the tests compare
// the whole message.
constexpr const char* kRowLimitMessage = "The result has more than 150 rows, the server's limit (MaxRows)";

using Statements = std::vector<std::string>;

// A value read from the group list, written as a string literal with its quotes doubled.
std::string literal(const std::string& value)
{
    std::string out = "'";
    // Going byte by byte is enough for UTF-8 text, where no byte of a multi-byte character equals
    // the quote. The value D' becomes 'D''', with the doubled quote followed by the closing one.
    for (char c : value)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The group statement of a grouping-field change, as the group list's provider receives it.
std::string fieldGroups(const std::string& field, const std::string& n)
{
    return "DataSetProvider2: SELECT SUBSTR(" + field + ",1," + n + ") AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR("
        + field + ",1," + n + ") Order by 1";
}

// The group statement of a prefix-length change: no order asked for.
std::string lengthGroups(const std::string& field, const std::string& n)
{
    return "DataSetProvider2: SELECT SUBSTR(" + field + ",1," + n + ") AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR("
        + field + ",1," + n + ")";
}

// The member statement for one group, its value already written as a literal.
std::string members(const std::string& field, const std::string& n, const std::string& groupLiteral)
{
    // The comparison is by exact text, so the lower-case substr here and the upper-case SUBSTR of
    // the group statements both matter.
    return "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(" + field + ",1," + n + ") = " + groupLiteral
        + " ORDER BY " + field;
}

// The member statement of the group whose ID is null.
std::string nullMembers(const std::string& field, const std::string& n)
{
    return "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(" + field + ",1," + n + ") IS NULL ORDER BY " + field;
}

// Notes the ID of the current row at every opening of the group list, before the dialog's own
// handler runs: the value that the member statements of that opening must carry, also for a list
// in the server's own order.
class GroupOpenings {
public:
    // Copies the present handler before replacing it, so an instance must be created after the
    // dialog has installed its own. Openings before that moment are not counted.
    explicit GroupOpenings(TClientDataSet& groups)
        : m_groups(groups)
        , m_handler(groups.AfterOpen)
    {
        // The lambda keeps a pointer to this object, so the object must stay in place for as long
        // as the handler is installed.
        m_groups.AfterOpen = [this](TClientDataSet& dataSet) {
            // Read before the dialog's handler is called, so that nothing the handler does can
            // change which row is noted.
            m_ids.push_back(dataSet.Fields(0)->AsString());
            m_handler(dataSet);
        };
    }
    // Puts the dialog's handler back through the stored reference, so the data set must still
    // exist. Declaring the object after the dialog ensures this, since locals are destroyed in
    // reverse order.
    ~GroupOpenings() { m_groups.AfterOpen = m_handler; }
    // A copy would restore the handler in its own destructor, ending the recording early for the
    // original.
    GroupOpenings(const GroupOpenings&) = delete;
    GroupOpenings& operator=(const GroupOpenings&) = delete;

    // The current ID at each opening so far, oldest first.
    const std::vector<std::string>& Ids() const { return m_ids; }

private:
    TClientDataSet& m_groups;
    std::function<void(TClientDataSet&)> m_handler;
    std::vector<std::string> m_ids;
};

class PrefixGroups : public DialogTest {
protected:
    // A demo database of this test's own (the same customers as the shared one) for a test that
    // changes data or the server's limits; dialogs created from now on use it. `registrationKeys`
    // are added to the class registration ("MaxRows=150\n").
    std::unique_ptr<DemoDatabase> useOwnDatabase(const std::string& registrationKeys = {})
    {
        // The caller must keep the returned database alive longer than its dialogs, which the
        // tests do by declaring it before the dialog.
        auto own = std::make_unique<DemoDatabase>(500);
        registerInprocServer(folder() + "/config", own->path());
        // Append mode keeps what the registration has just written. The temporary stream is closed
        // at the end of this statement, so the keys are in the file before a dialog can be
        // created.
        std::ofstream(std::filesystem::path(folder()) / "config" / "clientpick" / "classes.ini", std::ios::app)
            << registrationKeys;
        return own;
    }

    // A dialog after its start-up, with nothing recorded yet.
    std::unique_ptr<TFormClientPick> startedDialog()
    {
        auto dialog = createDialog();
        // Start-up sends statements of its own; without this they would stand in front of the ones
        // a test expects.
        recordedCalls().clear();
        return dialog;
    }

    // Shows the dialog modally as the fixture does, then lets the fixture's own check of the ended
    // loop run while the dialog still exists, so that it never looks at the next test's dialog.
    static int showModalAndSettle(TFormClientPick& dialog, const std::function<void()>& whileShown)
    {
        const int result = showModal(dialog, whileShown);
        QCoreApplication::processEvents();
        return result;
    }

    // The calls that reached the customer list's provider, reset calls included.
    static int customerListCalls()
    {
        // Each comparison counts as 0 or 1. Counting calls instead of statements lets a result of
        // 0 also prove that the list was not even reset.
        int calls = 0;
        for (const RecordedCall& call : recordedCalls())
            calls += call.provider == "DataSetProvider1";
        return calls;
    }

    // The ID of a row of the group list, as a literal.
    static std::string groupLiteral(TFormClientPick& dialog, int row)
    {
        // Rows count from 0 here while RecNo counts from 1, so row 0 is the record with RecNo 1.
        // The text is read at the time of the call, so it must be taken before another change
        // replaces the list.
        return literal(dialog.ClientDataSet2->DisplayTextAt(row, 0));
    }

    // The member statement for a row of the group list, null ID included.
    static std::string groupMembers(TFormClientPick& dialog, const std::string& field, int row)
    {
        const std::string n = dialog.dxSpinEdit1->Text();
        return dialog.ClientDataSet2->IsNullAt(row, 0) ? nullMembers(field, n)
                                                       : members(field, n, groupLiteral(dialog, row));
    }

    static QTableView& groupView(TFormClientPick& dialog)
    {
        // The cast is unchecked and relies on the grid's focus widget being its table view.
        return *static_cast<QTableView*>(dialog.DBGrid1->FocusWidget());
    }

    // Chooses an entry of the grouping-field selector with the mouse in its drop-down list.
    static void chooseField(TFormClientPick& dialog, int index)
    {
        QTest::mouseClick(dialog.bsSkinComboBox1->Widget(), Qt::LeftButton);
        auto* list = dialog.bsSkinComboBox1->Widget()->findChild<QListWidget*>();
        // A failed ASSERT leaves just this function, not its caller, so chooseFieldWhileShown
        // still presses the cancel button and the modal loop ends.
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(dialog.bsSkinComboBox1->DroppedDown());
        // A late entry such as 44 can lie outside the visible part of the list, where a click on
        // its rectangle would miss it.
        list->scrollToItem(list->item(index));
        // visualItemRect gives viewport coordinates, so the click has to go to the viewport and
        // not to the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(index)).center());
    }

    // Shows the dialog, chooses an entry of the grouping-field selector with the mouse and cancels;
    // returns the messages shown meanwhile.
    static std::vector<std::string> chooseFieldWhileShown(TFormClientPick& dialog, int index)
    {
        // Must exist before the dialog is shown, so that it collects the messages raised while the
        // modal loop runs.
        ShownErrors errors;
        showModalAndSettle(dialog, [&] {
            chooseField(dialog, index);
            // Ends the modal loop; without it showModalAndSettle would not return.
            dialog.bsSkinButton2->Click();
        });
        return errors.Messages();
    }
};

TEST_F(PrefixGroups, theGroupGridShowsTheIdAndTheCountWithoutATitleRow)
{
    auto dialog = startedDialog();
    dialog->Show();

    ASSERT_EQ(dialog->DBGrid1->ShownColumnCount(), 2);
    EXPECT_EQ(dialog->DBGrid1->ShownColumnTitle(0), "ID");
    EXPECT_EQ(dialog->DBGrid1->ShownColumnField(1), dialog->ClientDataSet2->Fields(1));
    EXPECT_FALSE(dialog->DBGrid1->Options() & dgTitles);
    EXPECT_TRUE(groupView(*dialog).horizontalHeader()->isHidden());
    // The hidden titles take up no row of the model, so its rows match the records one to one.
    EXPECT_EQ(groupView(*dialog).model()->rowCount(), dialog->ClientDataSet2->RecordCount());
    EXPECT_EQ(
        groupView(*dialog).model()->data(groupView(*dialog).model()->index(0, 0)).toString(), QStringLiteral("C"));
    EXPECT_EQ(
        groupView(*dialog).model()->data(groupView(*dialog).model()->index(0, 1)).toString(), QStringLiteral("35"));
}

struct FieldChangeCase {
    const char* name;
    // Serves both as the selector's entry and as the field's position in the customer list.
    int index;
    const char* field;
    const char* prefixLength; // shown before and, unchanged, after the change
    int maxValue;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const FieldChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupingFieldChange : public PrefixGroups, public ::testing::WithParamInterface<FieldChangeCase> { };

// A text column keeps a prefix length within its width; a number column (size 0) and a
// one-character column make the maximum 1, equal to the minimum, so the prefix length keeps any value.
const FieldChangeCase kFieldChanges[] = {
    { "TextColumn", kCustName, "CUST_NAME", "3", 50 },
    { "FloatColumn", kCashDiscount, "CASH_DISCOUNT", "3", 1 },
    { "IntegerColumn", kRecDay, "REC_DAY", "3", 1 },
    { "OneCharacterColumn", kPriceFlag, "PRICE_FLAG", "3", 1 },
};

// The generated names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Columns, GroupingFieldChange, ::testing::ValuesIn(kFieldChanges),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(GroupingFieldChange, sendsTheOrderedGroupStatementThenTheFirstGroupsMembersTwiceAndRebindsTheSearchEdit)
{
    const FieldChangeCase& c = GetParam();
    auto dialog = createDialog();
    // Setting the length sends statements too, hence the clearing after it and not before. It also
    // comes before the field change, to show that the text survives a maximum of 1.
    dialog->dxSpinEdit1->SetText(c.prefixLength);
    recordedCalls().clear();

    dialog->bsSkinComboBox1->SetItemIndex(c.index);

    // Read after the change, because the expected members belong to the first group of the new
    // list.
    const std::string first = groupLiteral(*dialog, 0);
    // Opening a list that has rows queries its first group twice; an empty list gets no
    // AfterScroll and is queried once, as the test with the deleted customers shows.
    EXPECT_EQ(recordedStatements(),
        (Statements { fieldGroups(c.field, c.prefixLength), members(c.field, c.prefixLength, first),
            members(c.field, c.prefixLength, first) }));
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), c.prefixLength);
    EXPECT_EQ(dialog->dxSpinEdit1->MaxValue(), c.maxValue);
    EXPECT_EQ(dialog->dxSpinEdit1->MinValue(), 1);
    EXPECT_EQ(moduleState().groupingField, c.field);
    EXPECT_EQ(dialog->ClientDataSet2->RecNo(), 1);
    // The group's COUNT(*) must equal the number of customers its member statement returns, which
    // ties the two lists together.
    EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), dialog->ClientDataSet2->Fields(1)->AsInteger());
    // Checks the binding by position and then by name. The two agree while the catalog and the
    // customer list order their columns alike; the last test separates them.
    EXPECT_EQ(dialog->SearchEdit1->DataField(), dialog->ClientDataSet1->Fields(c.index)->FieldName());
    EXPECT_EQ(dialog->SearchEdit1->DataField(), c.field);
    EXPECT_EQ(dialog->SearchEdit1->Text(), dialog->ClientDataSet1->Fields(c.index)->AsString());
}

TEST_F(PrefixGroups, theGroupStatementOfAFieldChangeReadsExactlyAsTheServerGetsIt)
{
    auto dialog = createDialog();
    dialog->dxSpinEdit1->SetText("2");
    recordedCalls().clear();

    // CUST_ID is the field shown at the start, and selecting it again would send nothing, so the
    // test first moves away from it. Each change sends three statements, which puts the group
    // statement of the second at index 3 and its first member statement at index 4.
    dialog->bsSkinComboBox1->SetItemIndex(kCustName);
    dialog->bsSkinComboBox1->SetItemIndex(kCustId);

    ASSERT_EQ(recordedStatements().size(), 6u);
    // Written out in full instead of through fieldGroups, so that a mistake in the builder cannot
    // hide behind itself.
    EXPECT_EQ(recordedStatements()[3],
        "DataSetProvider2: SELECT SUBSTR(CUST_ID,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,2) Order "
        "by 1");
    EXPECT_EQ(recordedStatements()[4],
        "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'CH' ORDER BY CUST_ID");
}

struct LengthChangeCase {
    const char* name;
    // True for the cases that press keys: they run inside the modal loop, while a change by code
    // needs no shown dialog.
    bool shown;
    std::function<void(TFormClientPick&)> act;
    const char* prefixLength;
};

void PrintTo(const LengthChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrefixLengthChange : public PrefixGroups, public ::testing::WithParamInterface<LengthChangeCase> { };

// The prefix length starts at 1 in these cases, so the digit 0 typed behind it gives 10 and one
// step up gives 2.
const LengthChangeCase kLengthChanges[] = {
    { "SetByCode", false, [](TFormClientPick& d) { d.dxSpinEdit1->SetText("3"); }, "3" },
    { "TypedDigit", true,
        [](TFormClientPick& d) {
            d.dxSpinEdit1->SetFocus();
            // Moves the cursor behind the 1, so that the next key makes 10 and not 01.
            QTest::keyClick(d.dxSpinEdit1->FocusWidget(), Qt::Key_End);
            QTest::keyClick(d.dxSpinEdit1->FocusWidget(), Qt::Key_0);
        },
        "10" },
    { "UpKey", true,
        [](TFormClientPick& d) {
            d.dxSpinEdit1->SetFocus();
            QTest::keyClick(d.dxSpinEdit1->FocusWidget(), Qt::Key_Up);
        },
        "2" },
};

INSTANTIATE_TEST_SUITE_P(Causes, PrefixLengthChange, ::testing::ValuesIn(kLengthChanges),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PrefixLengthChange, sendsTheUnorderedGroupStatementThenTheFirstGroupsMembersTwice)
{
    const LengthChangeCase& c = GetParam();
    auto dialog = startedDialog();
    Statements sent;
    std::string first;

    // Takes the statements and the first group straight after the change, before the dialog is
    // cancelled, so that closing it cannot affect either.
    auto act = [&] {
        c.act(*dialog);
        sent = recordedStatements();
        first = groupLiteral(*dialog, 0);
    };
    if (c.shown) {
        showModalAndSettle(*dialog, [&] {
            act();
            dialog->bsSkinButton2->Click();
        });
    } else {
        act();
    }

    EXPECT_EQ(dialog->dxSpinEdit1->Text(), c.prefixLength);
    EXPECT_EQ(sent,
        (Statements { lengthGroups("CUST_ID", c.prefixLength), members("CUST_ID", c.prefixLength, first),
            members("CUST_ID", c.prefixLength, first) }));
    EXPECT_EQ(dialog->SearchEdit1->DataField(), "CUST_ID");
}

TEST_F(PrefixGroups, aNarrowerFieldPullsThePrefixLengthDownAndQueriesThePreviousFieldFirst)
{
    auto dialog = createDialog();
    dialog->dxSpinEdit1->SetText("8");
    recordedCalls().clear();
    // Created after the length was set to 8, so that just the openings caused by the selector are
    // noted.
    GroupOpenings openings(*dialog->ClientDataSet2);

    // MAIL_NUM holds 5 characters, so the new maximum pulls the length from 8 to 5. That counts as
    // a length change while CUST_ID is still the grouping field, and so a CUST_ID list is opened
    // and queried before the MAIL_NUM list replaces it.
    dialog->bsSkinComboBox1->SetItemIndex(kMailNum);

    ASSERT_EQ(openings.Ids().size(), 2u);
    EXPECT_EQ(openings.Ids()[1], "104");
    // The CUST_ID list is gone by now and was sent without an order, so its first group can be
    // known only from the noted opening.
    EXPECT_EQ(recordedStatements(),
        (Statements { lengthGroups("CUST_ID", "5"), members("CUST_ID", "5", literal(openings.Ids()[0])),
            members("CUST_ID", "5", literal(openings.Ids()[0])), fieldGroups("MAIL_NUM", "5"),
            members("MAIL_NUM", "5", "'104'"), members("MAIL_NUM", "5", "'104'") }));
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "5");
    EXPECT_EQ(dialog->dxSpinEdit1->MaxValue(), 5);
    EXPECT_EQ(moduleState().groupingField, "MAIL_NUM");
    EXPECT_EQ(dialog->SearchEdit1->DataField(), "MAIL_NUM");
}

// With three groups the four key presses end on records 2, 3, 3 and 3. They query the second
// group, the third, the third once more, and then nothing.
TEST_F(PrefixGroups, movingDownTheGroupGridQueriesEachGroupAndPastTheLastRowOnceMore)
{
    auto dialog = startedDialog();
    const int groups = dialog->ClientDataSet2->RecordCount();
    ASSERT_GE(groups, 2);
    std::vector<Statements> steps;
    std::vector<int> rows;

    showModalAndSettle(*dialog, [&] {
        dialog->DBGrid1->SetFocus();
        for (int press = 0; press < groups + 1; ++press) {
            // Cleared before each press, so that every step holds the statements of that press
            // alone.
            recordedCalls().clear();
            QTest::keyClick(dialog->DBGrid1->FocusWidget(), Qt::Key_Down);
            steps.push_back(recordedStatements());
            rows.push_back(dialog->ClientDataSet2->RecNo());
        }
        dialog->bsSkinButton2->Click();
    });

    std::vector<Statements> expected;
    std::vector<int> expectedRows;
    for (int row = 1; row < groups; ++row) {
        // The row counts from 0 and the first one is already current, so the first press reaches
        // row 1, which is RecNo 2.
        expected.push_back({ members("CUST_ID", "1", groupLiteral(*dialog, row)) });
        expectedRows.push_back(row + 1);
    }
    // The first press past the end queries the last group again; the second sends nothing, and
    // both leave the record number at the last row.
    expected.push_back({ members("CUST_ID", "1", groupLiteral(*dialog, groups - 1)) });
    expected.push_back({});
    expectedRows.insert(expectedRows.end(), { groups, groups });
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(rows, expectedRows);
}

TEST_F(PrefixGroups, anEmptyGroupListQueriesTheEmptyValueOnceWithoutAnAfterScroll)
{
    auto own = useOwnDatabase();
    auto dialog = startedDialog();
    // Runs after start-up, so the dialog still shows its old lists; the field change is the first
    // to meet the empty table.
    own->execute("DELETE FROM CUSTOMER");

    dialog->bsSkinComboBox1->SetItemIndex(kCustName);

    // Grouping an empty table yields no rows, so there is no current ID and its text is empty. The
    // member statement is still sent, and it opens an empty customer list instead of leaving the
    // old one.
    EXPECT_EQ(recordedStatements(), (Statements { fieldGroups("CUST_NAME", "1"), members("CUST_NAME", "1", "''") }));
    EXPECT_TRUE(dialog->ClientDataSet2->Active());
    EXPECT_EQ(dialog->ClientDataSet2->RecordCount(), 0);
    EXPECT_TRUE(dialog->ClientDataSet1->Active());
    EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), 0);
}

TEST_F(PrefixGroups, theGroupOfNullValuesIsListedAndMovingToItQueriesTheNullPrefix)
{
    auto dialog = startedDialog();

    dialog->bsSkinComboBox1->SetItemIndex(kFax);
    const Statements opened = recordedStatements();
    recordedCalls().clear();
    dialog->ClientDataSet2->Next();
    dialog->ClientDataSet2->Prior();

    ASSERT_GE(dialog->ClientDataSet2->RecordCount(), 2);
    EXPECT_TRUE(dialog->ClientDataSet2->IsNullAt(0, 0));
    EXPECT_EQ(dialog->ClientDataSet2->DisplayTextAt(0, 1), "143");
    EXPECT_EQ(opened, (Statements { fieldGroups("FAX", "1"), nullMembers("FAX", "1"), nullMembers("FAX", "1") }));
    EXPECT_EQ(
        recordedStatements(), (Statements { members("FAX", "1", groupLiteral(*dialog, 1)), nullMembers("FAX", "1") }));
    EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), 143);
}

// Nulls and blanks form two groups (SUBSTR of a null is null; blanks of any length compare equal to
// the empty text), and each lists exactly the customers it counts.
TEST_F(PrefixGroups, everyGroupListsTheCustomersItCountsWithNullsAndBlanksAmongThem)
{
    auto own = useOwnDatabase();
    for (const char* blank : { "''", "'   '" })
        own->execute(std::string("UPDATE CUSTOMER SET FAX = ") + blank
            + " WHERE CUST_ID IN (SELECT FIRST 2 CUST_ID FROM CUSTOMER WHERE FAX IS NOT NULL AND FAX <> '' ORDER BY"
              " CUST_ID)");
    auto dialog = startedDialog();

    dialog->bsSkinComboBox1->SetItemIndex(kFax);

    TClientDataSet& groups = *dialog->ClientDataSet2;
    TClientDataSet& customers = *dialog->ClientDataSet1;
    int nullMembersListed = -1;
    int blankMembersListed = -1;
    for (groups.First(); !groups.Eof(); groups.Next()) {
        const std::string id = groups.Fields(0)->AsString();
        EXPECT_EQ(std::to_string(customers.RecordCount()), groups.Fields(1)->AsString()) << "group '" << id << "'";
        const bool nullGroup = groups.Fields(0)->IsNull();
        const bool blankGroup = !nullGroup && id.find_first_not_of(' ') == std::string::npos;
        for (customers.First(); !customers.Eof(); customers.Next()) {
            const TField& fax = *customers.FieldByName("FAX");
            EXPECT_EQ(fax.IsNull(), nullGroup) << fax.AsString();
            if (blankGroup)
                EXPECT_EQ(fax.AsString().find_first_not_of(' '), std::string::npos) << fax.AsString();
        }
        if (nullGroup)
            nullMembersListed = customers.RecordCount();
        if (blankGroup)
            blankMembersListed = customers.RecordCount();
    }
    EXPECT_EQ(nullMembersListed, own->scalar("SELECT COUNT(*) FROM CUSTOMER WHERE FAX IS NULL"));
    EXPECT_EQ(blankMembersListed, 4);
}

TEST_F(PrefixGroups, aQuoteInTheGroupIsDoubledInTheMemberStatement)
{
    auto dialog = createDialog();
    dialog->bsSkinComboBox1->SetItemIndex(kCustName);
    // The length counts characters, not bytes: 屏, 東, D and the quote make four, so the quote is
    // the last character of the group.
    dialog->dxSpinEdit1->SetText("4");
    recordedCalls().clear();

    // Locate moves the current row, and that move sends the one member statement. The length
    // change left the list in no promised order, so the group is found by value and not by
    // position.
    ASSERT_TRUE(dialog->ClientDataSet2->Locate("ID", "屏東D'", 0));

    EXPECT_EQ(recordedStatements(), (Statements { members("CUST_NAME", "4", "'屏東D'''") }));
    ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 1);
    // rfind with position 0 can match only at the start, so a result of 0 means that the name
    // begins with this text.
    EXPECT_EQ(dialog->ClientDataSet1->FieldByName("CUST_NAME")->AsString().rfind("屏東D'", 0), 0u);
}

TEST_F(PrefixGroups, reselectingTheShownFieldQueriesNothing)
{
    auto dialog = startedDialog();

    showModalAndSettle(*dialog, [&] {
        dialog->bsSkinComboBox1->SetFocus();
        // Alt+Down opens the drop-down list and Return accepts the entry already current. Together
        // with the call by code below, this covers both ways of choosing the same entry again.
        QTest::keyClick(dialog->bsSkinComboBox1->Widget(), Qt::Key_Down, Qt::AltModifier);
        QTest::keyClick(dialog->bsSkinComboBox1->Widget()->findChild<QListWidget*>(), Qt::Key_Return);
        dialog->bsSkinComboBox1->SetItemIndex(kCustId);
        dialog->bsSkinButton2->Click();
    });

    // Looks at the calls and not just the statements, so a reset without a query would fail the
    // test as well.
    EXPECT_TRUE(recordedCalls().empty());
    EXPECT_EQ(dialog->bsSkinComboBox1->ItemIndex(), kCustId);
}

TEST_F(PrefixGroups, eachArrowKeyStepInTheFieldSelectorQueriesAgain)
{
    auto dialog = startedDialog();
    Statements expected;

    showModalAndSettle(*dialog, [&] {
        dialog->bsSkinComboBox1->SetFocus();
        for (const char* field : { "CUST_NAME", "CUST_SNAME", "INVO_HEAD" }) {
            QTest::keyClick(dialog->bsSkinComboBox1->Widget(), Qt::Key_Down);
            const std::string first = groupMembers(*dialog, field, 0);
            expected.insert(expected.end(), { fieldGroups(field, "1"), first, first });
        }
        dialog->bsSkinButton2->Click();
    });

    EXPECT_EQ(recordedStatements(), expected);
    EXPECT_EQ(dialog->SearchEdit1->DataField(), "INVO_HEAD");
}

// What the dialog holds before a failing change, to compare with what it holds after.
struct CustomerListSnapshot {
    int rows;
    std::string firstId;
};

CustomerListSnapshot snapshot(TFormClientPick& dialog)
{
    // The ID is that of the current row, so comparing two snapshots also reveals a moved cursor,
    // not just changed contents.
    return { dialog.ClientDataSet1->RecordCount(), dialog.ClientDataSet1->FieldByName("CUST_ID")->AsString() };
}

struct RejectedGroupCase {
    const char* name;
    std::function<void(TFormClientPick&)> act;
    // Stays empty where the change is refused before a group statement is sent.
    Statements statements;
    const char* message; // a part of the shown message
    // This and the grouping field hold the values after the failure. For the field change they are
    // already those of the new field, 50 and CUST_NAME, although its group list never opened.
    int maxValue;
    const char* groupingField;
};

void PrintTo(const RejectedGroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class RejectedGroupStatement : public PrefixGroups, public ::testing::WithParamInterface<RejectedGroupCase> { };

// The cases act through key presses in the modal loop, where a failure is shown as a message. Set
// by code, the same edit throws to its caller, as the pull-down test below expects.
const RejectedGroupCase kRejectedGroups[] = {
    { "FieldChange",
        [](TFormClientPick& d) {
            d.bsSkinComboBox1->SetFocus();
            QTest::keyClick(d.bsSkinComboBox1->Widget(), Qt::Key_Down);
        },
        { fieldGroups("CUST_NAME", "1") }, "function SUBSTR is not defined", 50, "CUST_NAME" },
    { "PrefixLengthChange",
        [](TFormClientPick& d) {
            d.dxSpinEdit1->SetFocus();
            QTest::keyClick(d.dxSpinEdit1->FocusWidget(), Qt::Key_Up);
        },
        { lengthGroups("CUST_ID", "2") }, "function SUBSTR is not defined", 10, "CUST_ID" },
    // A prefix length that spells no number is refused before anything is sent, with the same effect.
    { "EmptiedPrefixLength",
        [](TFormClientPick& d) {
            d.dxSpinEdit1->SetFocus();
            QTest::keyClick(d.dxSpinEdit1->FocusWidget(), Qt::Key_End);
            // The edit starts with the single character 1, so one Backspace empties it.
            QTest::keyClick(d.dxSpinEdit1->FocusWidget(), Qt::Key_Backspace);
        },
        {}, "The prefix length '' is not a whole number", 10, "CUST_ID" },
};

INSTANTIATE_TEST_SUITE_P(Causes, RejectedGroupStatement, ::testing::ValuesIn(kRejectedGroups),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RejectedGroupStatement, leavesTheGroupListClosedAndTheCustomerListAsItWas)
{
    const RejectedGroupCase& c = GetParam();
    auto own = useOwnDatabase();
    auto dialog = startedDialog();
    const CustomerListSnapshot before = snapshot(*dialog);
    // Dropped after start-up, so that the dialog has both lists filled and the next group
    // statement is the first to fail.
    own->execute("DROP FUNCTION SUBSTR");
    ShownErrors errors;

    showModalAndSettle(*dialog, [&] {
        c.act(*dialog);
        dialog->bsSkinButton2->Click();
    });

    ASSERT_EQ(errors.Messages().size(), 1u);
    EXPECT_NE(errors.Messages()[0].find(c.message), std::string::npos) << errors.Messages()[0];
    EXPECT_EQ(recordedStatements(), c.statements);
    EXPECT_FALSE(dialog->ClientDataSet2->Active());
    EXPECT_EQ(groupView(*dialog).model()->rowCount(), 0);
    // Not even a reset reached the customer list's provider, so its rows are the old ones and not
    // the result of a repeated query.
    EXPECT_EQ(customerListCalls(), 0);
    EXPECT_TRUE(dialog->ClientDataSet1->Active());
    EXPECT_EQ(snapshot(*dialog).rows, before.rows);
    EXPECT_EQ(snapshot(*dialog).firstId, before.firstId);
    EXPECT_EQ(dialog->dxSpinEdit1->MaxValue(), c.maxValue);
    EXPECT_EQ(moduleState().groupingField, c.groupingField);
    // The search edit is rebound after the queries, so a refused group statement leaves it on its
    // former column.
    EXPECT_EQ(dialog->SearchEdit1->DataField(), "CUST_ID");
}

TEST_F(PrefixGroups, aRejectedMemberStatementLeavesTheCustomerListClosedAndTheNewGroupsOpen)
{
    auto own = useOwnDatabase(kRowLimit);
    auto dialog = startedDialog();

    const std::vector<std::string> shown = chooseFieldWhileShown(*dialog, kPriceFlag);

    EXPECT_EQ(shown, (std::vector<std::string> { kRowLimitMessage }));
    // Group A has 162 customers, above the limit of 150. The first member statement is refused,
    // and the second one that normally follows is not sent.
    EXPECT_EQ(recordedStatements(), (Statements { fieldGroups("PRICE_FLAG", "1"), members("PRICE_FLAG", "1", "'A'") }));
    EXPECT_FALSE(dialog->ClientDataSet1->Active());
    EXPECT_TRUE(dialog->ClientDataSet2->Active());
    EXPECT_EQ(dialog->ClientDataSet2->RecordCount(), 3);
    EXPECT_EQ(dialog->ClientDataSet2->RecNo(), 1);
    EXPECT_EQ(moduleState().groupingField, "PRICE_FLAG");
    EXPECT_EQ(dialog->SearchEdit1->DataField(), "CUST_ID");
}

TEST_F(PrefixGroups, aRejectedPullDownIsShownAndTheNewFieldStillReplacesTheGroupList)
{
    auto own = useOwnDatabase(kRowLimit);
    auto dialog = createDialog();
    dialog->bsSkinComboBox1->SetItemIndex(kBusinessNum);
    // No modal loop runs here, so the refusal reaches the test as an exception. Eight leading
    // digits give at least as many groups as five, which already make 500. The edit is left at 8,
    // which the next change has to pull down.
    EXPECT_THROW(dialog->dxSpinEdit1->SetText("8"), std::exception);
    recordedCalls().clear();

    const std::vector<std::string> shown = chooseFieldWhileShown(*dialog, kMailNum);

    EXPECT_EQ(shown, (std::vector<std::string> { kRowLimitMessage }));
    // The pull-down to 5 first asks for BUSINESS_NUM groups and is refused, so no member
    // statements follow it. The field change then carries on with MAIL_NUM as usual.
    EXPECT_EQ(recordedStatements(),
        (Statements { lengthGroups("BUSINESS_NUM", "5"), fieldGroups("MAIL_NUM", "5"),
            members("MAIL_NUM", "5", "'104'"), members("MAIL_NUM", "5", "'104'") }));
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "5");
    EXPECT_TRUE(dialog->ClientDataSet2->Active());
    EXPECT_TRUE(dialog->ClientDataSet1->Active());
    EXPECT_EQ(dialog->SearchEdit1->DataField(), "MAIL_NUM");
}

TEST_F(PrefixGroups, aSelectorEntryBeyondTheCustomerRecordLeavesTheSearchEditOnItsColumn)
{
    auto own = useOwnDatabase();
    own->execute("ALTER TABLE CUSTOMER ADD EXTRA_NOTE VARCHAR(7)");
    auto dialog = startedDialog();
    ASSERT_EQ(dialog->bsSkinComboBox1->Items().Count(), 45);

    const std::vector<std::string> shown = chooseFieldWhileShown(*dialog, 44);

    EXPECT_EQ(shown, (std::vector<std::string> { "List index out of bounds (44)" }));
    EXPECT_EQ(recordedStatements(),
        (Statements {
            fieldGroups("EXTRA_NOTE", "1"), nullMembers("EXTRA_NOTE", "1"), nullMembers("EXTRA_NOTE", "1") }));
    EXPECT_EQ(dialog->dxSpinEdit1->MaxValue(), 7);
    EXPECT_EQ(moduleState().groupingField, "EXTRA_NOTE");
    EXPECT_TRUE(dialog->ClientDataSet2->Active());
    EXPECT_EQ(dialog->SearchEdit1->DataField(), "CUST_ID");
}

TEST_F(PrefixGroups, theEntryTakesTheCatalogsColumnButBindsTheSearchEditToTheCustomerListsFieldAtItsPosition)
{
    auto own = useOwnDatabase();
    // Positions in this statement count from 1, so CUST_SNAME moves from index 2 to index 1 of the
    // catalog and CUST_NAME takes its place. The customer list keeps CUST_NAME at index 1.
    own->execute("ALTER TABLE CUSTOMER ALTER CUST_SNAME POSITION 2");
    auto dialog = startedDialog();

    dialog->bsSkinComboBox1->SetItemIndex(1);

    // Start-up labels catalog field 1 after customer-list field 1, so the entry reads CUST_NAME.
    EXPECT_EQ(dialog->bsSkinComboBox1->Text(), "CUST_NAME");
    // The grouping field and the maximum of 20 come from the catalog's column at index 1, while
    // the search edit follows the customer list's field at the same index.
    EXPECT_EQ(moduleState().groupingField, "CUST_SNAME");
    EXPECT_EQ(dialog->dxSpinEdit1->MaxValue(), 20);
    EXPECT_EQ(recordedStatements().front(), fieldGroups("CUST_SNAME", "1"));
    EXPECT_EQ(dialog->SearchEdit1->DataField(), "CUST_NAME");
}

} // namespace
} // namespace clientpick::testing
