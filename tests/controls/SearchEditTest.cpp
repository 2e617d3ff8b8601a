/*
 * Drives a search edit with real key events in a shown form and reads the outcome as the current
 * row, the edit's text and a count of row moves. Rows travel as a packet into the data set, and
 * from there through the data source to the edit and a grid. Focus decides the direction: in the
 * active window a focused edit searches the list on each text change, while an edit without that
 * focus shows the field of whichever row becomes current. The tests that type open the list, bind
 * a field and show the form first, since keys only reach a focused edit. Parameterized cases cover
 * letters of several scripts and numeric fields.
 */
#include "controls/DBSearch.h"

#include "data/CustomerFields.h"
#include "data/TClientDataSet.h"
#include "data/TDataSource.h"
#include "framework/TForm.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinEdit.h"
#include "protocol/Errors.h"
#include "protocol/PacketWriter.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace clientpick {
namespace {

// The message of the EDatabaseError that f raises; "<nothing thrown>" when it raises none.
template <class F> std::string messageOf(F&& f)
{
    try {
        // Only EDatabaseError is caught. An exception of another type passes through and fails the
        // calling test, so a wrong error class cannot pass as a mere difference in wording.
        f();
    } catch (const EDatabaseError& error) {
        return error.what();
    }
    return "<nothing thrown>";
}

// A cell of a customer row; fields a row leaves out are null.
using Cell = std::variant<std::string, double, std::int64_t>;
using CustomerRow = std::map<std::string, Cell>;

// A customer-list packet: every column of the customer record, in order, one row per entry.
std::string customerPacket(const std::vector<CustomerRow>& rows)
{
    std::vector<packet::FieldDesc> columns;
    // The columns come from CustomerFields() instead of a list kept here, so a change to the
    // customer record reaches the test packets by itself.
    for (const DeclaredField& field : CustomerFields()) {
        packet::FieldDesc column;
        column.name = field.fieldName;
        column.kind = field.kind;
        column.size = static_cast<std::uint32_t>(field.size);
        column.required = field.required;
        columns.push_back(column);
    }
    packet::PacketWriter writer(0, columns);
    for (const CustomerRow& row : rows) {
        writer.beginRow();
        for (const packet::FieldDesc& column : columns) {
            // The lookup goes from column to cell. A key in a row that matches no column is
            // therefore never looked at, and the misspelt column arrives as null without any
            // error.
            const auto cell = row.find(column.name);
            if (cell == row.end())
                writer.addNull();
            else if (const auto* text = std::get_if<std::string>(&cell->second))
                writer.addText(*text);
            else if (const auto* number = std::get_if<double>(&cell->second))
                writer.addDouble(*number);
            else
                writer.addInt(std::get<std::int64_t>(cell->second));
        }
        writer.endRow();
    }
    return writer.finish();
}

// Names in several scripts: accented and full-width Latin fold their case, Han compares exactly.
const std::vector<CustomerRow> kCustomers = {
    { { "CUST_ID", "C001" }, { "CUST_NAME", "Lin Trading" }, { "CASH_DISCOUNT", 0.5 }, { "REC_DAY", std::int64_t(5) } },
    { { "CUST_ID", "C002" }, { "CUST_NAME", "alpha foods" }, { "CASH_DISCOUNT", 0.25 },
        { "REC_DAY", std::int64_t(10) } },
    { { "CUST_ID", "C003" }, { "CUST_NAME", "ABACUS Ltd" } },
    { { "CUST_ID", "C004" }, { "CUST_NAME", "Abbott & Sons" } },
    { { "CUST_ID", "C005" }, { "CUST_NAME", "Ångström Optics" } },
    { { "CUST_ID", "C006" }, { "CUST_NAME", "ＡＢＣ Mart" } },
    { { "CUST_ID", "C007" }, { "CUST_NAME", "台北商行" } },
    { { "CUST_ID", "C008" }, { "CUST_NAME", "台北貿易" } },
    { { "CUST_ID", "C009" }, { "CUST_NAME", "Éclair Café" } },
    { { "CUST_ID", "C010" } },
};

// A shown form holding SearchEdit1 and the customer grid bsSkinDBGrid1 on DataSource1 over the
// customer list ClientDataSet1, and a second edit that can take the focus away from the search edit.
class SearchEdit : public ::testing::Test {
protected:
    SearchEdit()
    {
        DeclareCustomerFields(dataSet);
        source.SetDataSet(&dataSet);
        // Counts row moves as the data set announces them, whoever causes them: a search, the grid
        // or a direct call. A test compares the count with the moves it made itself to tell
        // whether the edit searched.
        dataSet.BeforeScroll = [this](TClientDataSet&) { ++scrolls; };
        form.LoadDesign([this] {
            form.SetClientWidth(400);
            form.SetClientHeight(160);
            edit = &form.Create<TSearchEdit>();
            edit->SetName("SearchEdit1");
            edit->SetParent(&form);
            edit->SetBounds(241, 7, 121, 22);
            edit->SetDataSource(&source);
            // The design text equals the control's name, so a test can see whether the edit still
            // shows it or already shows a field.
            edit->SetText("SearchEdit1");
            otherEdit = &form.Create<TbsSkinEdit>();
            otherEdit->SetName("bsSkinEdit1");
            otherEdit->SetParent(&form);
            otherEdit->SetBounds(8, 7, 105, 20);
            grid = &form.Create<TbsSkinDBGrid>();
            grid->SetName("bsSkinDBGrid1");
            grid->SetParent(&form);
            grid->SetBounds(0, 40, 400, 120);
            grid->SetDataSource(&source);
        });
    }

    // Opens the list, binds CUST_NAME and shows the form with the focus in the search edit.
    void OpenBindAndFocus()
    {
        dataSet.SetData(customerPacket(kCustomers));
        edit->SetDataField("CUST_NAME");
        ShowWithFocusIn(edit);
        // Reset last, because opening, binding and showing may already have counted. From here on
        // only the moves of the test itself are in the count.
        scrolls = 0;
    }

    void ShowWithFocusIn(TWinControl* control)
    {
        // The active control is chosen before the form is shown, and the window must be active
        // before Focused() is checked. ASSERT_TRUE returns from the function it stands in, which
        // is why this helper is void; the calling test body still continues.
        form.SetActiveControl(control);
        form.Show();
        QApplication::setActiveWindow(form.Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        ASSERT_TRUE(control->Focused());
    }

    // Types the text one character at a time, as keys that carry it (QTest's own key clicks only
    // carry Latin-1).
    void Type(const char* utf8)
    {
        // Iterates over UTF-16 units, so a character outside the Basic Multilingual Plane would
        // arrive as two separate keys. The texts typed by these tests all need one unit per
        // character.
        for (const QChar c : QString::fromUtf8(utf8)) {
            if (c.unicode() < 0x80)
                QTest::keyClick(edit->Widget(), static_cast<char>(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, edit->Widget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void Erase(int characters)
    {
        // Each Backspace is a text change of its own. When the text is selected, the first one
        // removes the whole selection, so Erase(1) is then enough to empty the edit.
        for (int i = 0; i < characters; ++i)
            QTest::keyClick(edit->Widget(), Qt::Key_Backspace);
    }
    std::string CurrentId() const { return dataSet.FieldByName("CUST_ID")->AsString(); }
    bool WholeTextSelected() const
    {
        // Selection lengths count UTF-16 units while Text() is UTF-8, hence the conversion.
        // "Ångström Optics" has 15 units but 17 bytes, so comparing with the byte length would
        // fail. An empty text with no selection counts as wholly selected.
        return edit->SelStart() == 0 && edit->SelLength() == QString::fromStdString(edit->Text()).size();
    }

    // Declaration order matters: members are destroyed in reverse, so the form goes before the
    // source and the source before the data set they refer to. The control pointers below are
    // never deleted here.
    TClientDataSet dataSet { "ClientDataSet1" };
    TDataSource source { "DataSource1" };
    TForm form;
    TSearchEdit* edit = nullptr;
    TbsSkinEdit* otherEdit = nullptr;
    TbsSkinDBGrid* grid = nullptr;
    int scrolls = 0;
};

TEST_F(SearchEdit, showsItsDesignTextUntilAFieldIsBoundThenTheFieldOfTheCurrentRowSelected)
{
    dataSet.SetData(customerPacket(kCustomers));

    // An open list alone changes nothing; the edit takes over a field's value only once DataField
    // is set.
    EXPECT_EQ(edit->Text(), "SearchEdit1");

    edit->SetDataField("CUST_NAME");

    EXPECT_EQ(edit->Text(), "Lin Trading");
    EXPECT_TRUE(WholeTextSelected());
}

TEST_F(SearchEdit, typingAThenBMovesToTheFirstRowBeginningWithAThenWithAbInAnyCase)
{
    OpenBindAndFocus();

    // "a" skips "Lin Trading" and finds "alpha foods" (C002). "ab" then finds "ABACUS Ltd" (C003),
    // which comes before "Abbott & Sons".
    Type("a");
    const std::string afterA = CurrentId();
    Type("b");

    EXPECT_EQ(afterA, "C002");
    EXPECT_EQ(CurrentId(), "C003");
    // The text stays what was typed and is not completed to the name found; otherwise the next key
    // would no longer extend "ab". The grid counts rows from 0, so C003, the third row, is row 2.
    EXPECT_EQ(edit->Text(), "ab");
    EXPECT_EQ(scrolls, 2);
    EXPECT_EQ(grid->CurrentRow(), 2);
}

TEST_F(SearchEdit, movingInTheCustomerGridShowsEachNewRowsValueInTheEditSelected)
{
    dataSet.SetData(customerPacket(kCustomers));
    edit->SetDataField("CUST_NAME");
    // The focus has to be in the grid, because a focused edit keeps its own text when the row
    // changes.
    ShowWithFocusIn(grid);

    QTest::keyClick(grid->FocusWidget(), Qt::Key_Down);
    const std::string afterDown = edit->Text();
    QTest::keyClick(grid->FocusWidget(), Qt::Key_Down);

    EXPECT_EQ(afterDown, "alpha foods");
    EXPECT_EQ(edit->Text(), "ABACUS Ltd");
    EXPECT_TRUE(WholeTextSelected());
    EXPECT_EQ(CurrentId(), "C003");
}

TEST_F(SearchEdit, aTextNoRowBeginsWithLeavesTheRowAndTheTextWithoutAMessage)
{
    OpenBindAndFocus();
    Type("ab");

    // "abx" begins no name, so the search for "ab" still determines the current row, C003.
    Type("x");

    EXPECT_EQ(CurrentId(), "C003");
    EXPECT_EQ(edit->Text(), "abx");
}

TEST_F(SearchEdit, deletingTheWholeTextMovesBackToTheFirstRow)
{
    OpenBindAndFocus();
    Type("abb");
    ASSERT_EQ(CurrentId(), "C004");

    // The way back is a search per key: "ab" finds C003, "a" finds C002, and the empty text
    // matches the first row, since every value begins with it. RecNo counts from 1.
    Erase(3);

    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(dataSet.RecNo(), 1);
}

struct TypedCase {
    const char* typed;
    // The row that is current after the last character, which is the last hit on the way when the
    // full text matches nothing.
    const char* expectedId;
};

class SearchEditLetters : public SearchEdit, public ::testing::WithParamInterface<TypedCase> { };

TEST_P(SearchEditLetters, findTheFirstRowBeginningWithTheTypedTextLettersInAnyCase)
{
    OpenBindAndFocus();

    // Each character searches, so a failed longer text leaves the row of the last prefix that
    // matched. For "abc" the steps are C002 for "a", C003 for "ab" and no row for "abc", hence
    // C003 is expected.
    Type(GetParam().typed);

    EXPECT_EQ(CurrentId(), GetParam().expectedId) << GetParam().typed;
    EXPECT_EQ(edit->Text(), GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(BeyondAscii, SearchEditLetters,
    ::testing::Values(TypedCase { "åNGS", "C005" }, // accented Latin, either case
        TypedCase { "ÉCLAIR CAFÉ", "C009" }, TypedCase { "ａｂｃ", "C006" }, // full-width Latin folds too
        TypedCase { "abc", "C003" }, // ... but is not its ASCII twin: ab stays found
        TypedCase { "台北貿", "C008" }, // Han compares exactly
        TypedCase { "台北贸", "C007" }, // the simplified form is another character: 台北 stays found
        TypedCase { "ABBOTT & s", "C004" }));

TEST_F(SearchEdit, withEmptySearchOptionsOnlyTheWholeValueInItsOwnCaseMatches)
{
    // With no options set, neither a partial value nor another case counts as a match, so the
    // keystrokes on the way to a complete name move nothing.
    edit->SetSearchOptions(0);
    OpenBindAndFocus();

    Type("ABACUS");
    const std::string afterPrefix = CurrentId();
    Type(" LTD");
    const std::string afterOtherCase = CurrentId();
    // Two characters are removed from "ABACUS LTD", leaving "ABACUS L". Typing "td" completes
    // "ABACUS Ltd", the exact value of C003, and only this last change moves the row.
    Erase(2);
    Type("td");

    EXPECT_EQ(afterPrefix, "C001");
    EXPECT_EQ(afterOtherCase, "C001");
    EXPECT_EQ(CurrentId(), "C003");
}

TEST_F(SearchEdit, aPastedTextSearchesOnceWithTheWholeNewText)
{
    OpenBindAndFocus();
    QApplication::clipboard()->setText(QStringLiteral("abb"));

    // A paste changes the text once, so it moves straight to C004. Typing the same three letters
    // would pass through C002 and C003 and count three moves.
    QTest::keyClick(edit->Widget(), Qt::Key_V, Qt::ControlModifier);

    EXPECT_EQ(edit->Text(), "abb");
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(CurrentId(), "C004");
}

TEST_F(SearchEdit, rowMovesWhileNotFocusedShowTheNewRowsValueSelectedAndNeverSearch)
{
    dataSet.SetData(customerPacket(kCustomers));
    edit->SetDataField("CUST_NAME");
    ShowWithFocusIn(otherEdit);
    scrolls = 0;

    dataSet.Next();
    const std::string afterNext = edit->Text();
    const bool selectedAfterNext = WholeTextSelected();
    dataSet.Last();

    EXPECT_EQ(afterNext, "alpha foods");
    EXPECT_TRUE(selectedAfterNext);
    EXPECT_EQ(edit->Text(), ""); // the last customer has no name
    EXPECT_EQ(scrolls, 2); // the two moves, and no search of the edit's own
    // Row 10 also proves that showing the empty name did not search: a search for an empty text
    // goes to the first row.
    EXPECT_EQ(dataSet.RecNo(), 10);
}

TEST_F(SearchEdit, rowMovesWhileFocusedLeaveTheTypedTextButClosingTheListEmptiesItWithoutASearch)
{
    OpenBindAndFocus();
    Type("ab");

    // The row moves from C003 to C004, but the user's unfinished "ab" must not be overwritten by
    // the new name.
    dataSet.Next();
    const std::string afterNext = edit->Text();
    dataSet.Close();

    EXPECT_EQ(afterNext, "ab");
    EXPECT_EQ(edit->Text(), "");
    EXPECT_TRUE(edit->Focused());
}

TEST_F(SearchEdit, reopeningTheListWhileNotFocusedShowsTheFieldOfTheNewFirstRow)
{
    dataSet.SetData(customerPacket(kCustomers));
    edit->SetDataField("CUST_NAME");
    ShowWithFocusIn(otherEdit);
    dataSet.Last();
    std::vector<std::string> texts;
    // Records each text the edit changes to, so an intermediate empty text during the reopening
    // would show up as an extra entry.
    edit->OnChange = [&](TObject&) { texts.push_back(edit->Text()); };

    dataSet.SetData(customerPacket({ kCustomers[3], kCustomers[2] }));

    EXPECT_EQ(texts, (std::vector<std::string> { "Abbott & Sons" })); // the last row showed "" already
    EXPECT_TRUE(WholeTextSelected());
}

TEST_F(SearchEdit, aFocusedEditInAWindowThatIsNotActiveFollowsTheRows)
{
    OpenBindAndFocus();
    Type("ab");
    scrolls = 0;
    TForm front;
    front.SetClientWidth(100);
    front.SetClientHeight(40);
    front.Show();
    QApplication::setActiveWindow(front.Widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(front.Widget()));

    // The edit is still its own form's active control, yet another window has the activation, so
    // it follows the move from C003 to C004. The single scroll is that of Next() itself.
    dataSet.Next();

    EXPECT_EQ(edit->Text(), "Abbott & Sons");
    EXPECT_EQ(scrolls, 1);
}

TEST_F(SearchEdit, settingDataFieldShowsTheNewFieldAtOnceAndTheSameNameAgainChangesNothing)
{
    dataSet.SetData(customerPacket(kCustomers));
    edit->SetDataField("CUST_NAME");
    ShowWithFocusIn(otherEdit);

    edit->SetDataField("CUST_ID");
    const std::string afterNewName = edit->Text();
    // A marker that no row holds. If setting the same field name again refreshed the edit, "C001"
    // would replace it.
    edit->SetText("by code");
    edit->SetDataField("CUST_ID");

    EXPECT_EQ(afterNewName, "C001");
    EXPECT_EQ(edit->Text(), "by code");
    EXPECT_EQ(edit->DataField(), "CUST_ID");
}

TEST_F(SearchEdit, settingDataFieldWhileFocusedLeavesTheTypedTextAndSearchesWithTheNewFieldNext)
{
    OpenBindAndFocus();
    // No customer name begins with "c", so the row remains C001. Changing the field does not
    // search by itself; the next key makes the text "c004", which is found in CUST_ID.
    Type("c00");

    edit->SetDataField("CUST_ID");
    const std::string afterNewName = edit->Text();
    Type("4");

    EXPECT_EQ(afterNewName, "c00");
    EXPECT_EQ(CurrentId(), "C004");
}

TEST_F(SearchEdit, aNameTheOpenListLacksIsRefusedWithTheEditsNameAndTheTextStays)
{
    dataSet.SetData(customerPacket(kCustomers));
    edit->SetDataField("CUST_NAME");

    const std::string message = messageOf([&] { edit->SetDataField("CUST_NICK"); });

    EXPECT_EQ(message, "SearchEdit1: Field 'CUST_NICK' not found");
    // The refused name is kept as the property's value, which is why reopening the list below
    // raises the same error again.
    EXPECT_EQ(edit->DataField(), "CUST_NICK");
    EXPECT_EQ(edit->Text(), "Lin Trading");
    dataSet.Close();
    EXPECT_EQ(
        messageOf([&] { dataSet.SetData(customerPacket(kCustomers)); }), "SearchEdit1: Field 'CUST_NICK' not found");
}

TEST_F(SearchEdit, typingWhileTheListIsClosedFailsOnEveryChangeAndTheTextStaysAsTyped)
{
    OpenBindAndFocus();
    dataSet.Close();
    // Errors raised during a key event do not reach the test as exceptions; ShownErrors collects
    // them. Two keys give two messages, so the second change tries again after the first has
    // failed.
    testing::ShownErrors shown;

    Type("ab");

    EXPECT_EQ(shown.Messages(),
        (std::vector<std::string> { "ClientDataSet1: Cannot perform this operation on a closed dataset",
            "ClientDataSet1: Cannot perform this operation on a closed dataset" }));
    EXPECT_EQ(edit->Text(), "ab");
}

struct NumberCase {
    const char* field;
    // An empty string stands for deleting the text, as no key can type it.
    const char* typed;
    const char* expectedId; // null: the keystroke fails
    const char* message;
};

class SearchEditNumbers : public SearchEdit, public ::testing::WithParamInterface<NumberCase> { };

TEST_P(SearchEditNumbers, matchTheNumberTheTextSpellsAndFailOnATextThatSpellsNone)
{
    dataSet.SetData(customerPacket(kCustomers));
    edit->SetDataField(GetParam().field);
    ShowWithFocusIn(edit);
    testing::ShownErrors shown;

    // The edit already shows the first row's value. Selecting everything lets the first character
    // replace that value instead of being added to it.
    QTest::keyClick(edit->Widget(), Qt::Key_A, Qt::ControlModifier);
    if (*GetParam().typed)
        Type(GetParam().typed);
    else
        Erase(1);

    if (GetParam().expectedId) {
        EXPECT_EQ(CurrentId(), GetParam().expectedId);
        // No message may come from the steps in between either. While "0.25" is typed, the edit
        // also searches with "0" and "0.", and both must be accepted as numbers.
        EXPECT_TRUE(shown.Messages().empty());
    } else {
        EXPECT_EQ(dataSet.RecNo(), 1);
        ASSERT_FALSE(shown.Messages().empty());
        // Only the last message is compared, since earlier keys may have failed as well: "0,5"
        // already fails at "0,", with that shorter text in its message.
        EXPECT_EQ(shown.Messages().back(), GetParam().message);
    }
    EXPECT_EQ(edit->Text(), GetParam().typed);
}

// Both matches lie in the second row, so a search that does nothing cannot pass by staying on the
// first.
INSTANTIATE_TEST_SUITE_P(IntegerAndFloatFields, SearchEditNumbers,
    ::testing::Values(NumberCase { "REC_DAY", "10", "C002", nullptr },
        NumberCase { "CASH_DISCOUNT", "0.25", "C002", nullptr },
        NumberCase { "REC_DAY", "x", nullptr, "'x' is not a valid integer value" },
        NumberCase { "CASH_DISCOUNT", "0,5", nullptr, "'0,5' is not a valid floating point value" },
        NumberCase { "CASH_DISCOUNT", "", nullptr, "'' is not a valid floating point value" }));

} // namespace
} // namespace clientpick
