// The multi-function tab of a shown dialog, driven as the operator drives it: the real menu button and
// its popup menu, keys typed into the value edit and the memo, the selectors stepped with the arrow
// keys, "查詢" and "重設" clicked, against the real embedded database behind the real provider module.

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/TDBGrid.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinMenuSpeedButton.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPopupMenu.h"
#include "framework/TbsSkinTabSheet.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {
namespace {

// The exact text that WHERE puts on the first line of an empty memo and that AND and OR look for
// there. Letter case and spaces count: the tests below show that "select * from CUSTOMER" or a
// trailing space is not taken for it.
const std::string kHead = "SELECT * FROM CUSTOMER";

// Every customer's identifier and name folded into one number, to see that no row changed.
const char* const kChecksum = "SELECT SUM(MOD(HASH(CUST_ID || '|' || COALESCE(CUST_NAME, '')), 1000003)) FROM CUSTOMER";

// The grid wrapper hands out its focus widget as a plain widget. The static_cast is unchecked, so
// the helper relies on that widget being the QTableView itself.
QTableView& viewOf(const TCustomDBGrid& grid)
{
    return *static_cast<QTableView*>(grid.FocusWidget());
}

// Counts the rows of the Qt model behind the view instead of asking the data set, so a test can
// check separately that the grid follows the data. A closed customer list counts as 0 rows.
int shownRows(const TCustomDBGrid& grid)
{
    return viewOf(grid).model()->rowCount();
}

// The row is zero-based. visualRect gives viewport coordinates, so the click has to go to the
// viewport and not to the view, and the row must be scrolled into sight for the click to land on
// it.
void clickRow(const TCustomDBGrid& grid, int row)
{
    QTableView& view = viewOf(grid);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(row, 0)).center());
}

// Types text as the keyboard does: "\n" is the Enter key; characters beyond ASCII arrive as the key
// events that an input method commits.
void typeText(QWidget* widget, const std::string& text)
{
    // fromStdString decodes UTF-8, and the loop then walks UTF-16 units. A character outside the
    // Basic Multilingual Plane would arrive as two separate events, so test texts should keep to
    // characters of one unit, as the CJK names here do.
    for (const QChar c : QString::fromStdString(text)) {
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            // This overload derives the key from an ASCII character, which is why larger code
            // points take the branch below.
            QTest::keyClick(widget, c.toLatin1());
        } else {
            // No key code stands for such a character, so the event carries Key_unknown and the
            // widget takes the character from the event's text.
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// What the memo's whole text reads after typing text into it: line breaks are CR LF.
std::string withCrLf(const std::string& typed)
{
    std::string out;
    // Each LF grows into CR LF, so "a\nb" becomes "a\r\nb". The input must hold bare LF, because
    // an existing CR LF would come out as CR CR LF.
    for (char c : typed)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// How a menu item is chosen in the open popup menu.
enum class Choice { Keyboard, Mouse };

// Fixture with the operator's gestures as methods. A test passes its steps to onMultiFunctionTab,
// fills in field, operator and value, picks a connective with choose, and then runs or resets. The
// gestures go through real widgets, so the widget events and the dialog's handlers are exercised
// together.
class ConditionBuilder : public CreatedDialogTest {
protected:
    // Adds a line (a ceiling of the server) to this test's class registration.
    void addToRegistration(const std::string& line) const
    {
        // Append mode keeps the registration lines already there, and the temporary stream closes
        // at the end of the statement, so the line is on disk when the method returns.
        // RefusedFreeQuery calls this before it creates the dialog.
        std::ofstream(folder() + "/config/clientpick/classes.ini", std::ios::app) << line << "\n";
    }

    // Shows the dialog, brings the multi-function tab to the front with a click on its tab, runs
    // `work`, then cancels the dialog unless `work` ended it; returns the dialog's result.
    int onMultiFunctionTab(const std::function<void()>& work)
    {
        // A failed ASSERT inside `work` leaves just that function, so the code after it still runs
        // and the modal dialog is closed even when a test fails.
        return showModal(*dialog, [&] {
            clickTab(1);
            EXPECT_EQ(dialog->bsSkinPageControl1->ActivePage(), dialog->bsSkinTabSheet2);
            work();
            // A test that clicked the confirming button has already set a result; cancelling as
            // well would interfere with the mrOk that the caller wants to check.
            if (dialog->ModalResult() == mrNone)
                dialog->bsSkinButton2->Click();
        });
    }

    void clickTab(int index) const
    {
        // The tab bar is an inner child of the page control's widget. tabRect gives coordinates of
        // the bar, so the click is sent to the bar. Index 0 is the tab with the group grid, index
        // 1 the multi-function tab.
        QTabBar* tabs = dialog->bsSkinPageControl1->Widget()->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    // Presses the left mouse button on "加上條件" and chooses the item of that caption in the popup
    // menu that opens.
    void choose(const std::string& caption, Choice how = Choice::Keyboard)
    {
        // Set from inside the callback. Several tests expect the memo to stay unchanged, and
        // without this flag they would also pass if no menu had come up at all.
        bool opened = false;
        // Drops the call below if the press opened no menu to run it.
        QObject guard;
        // Queued before the press, because the mouse click further down does not return until the
        // menu is closed again. The callback therefore runs inside that click. It captures locals
        // by reference, which is why it must not outlive this method; destroying the guard cancels
        // it.
        QTimer::singleShot(0, &guard, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            opened = true;
            EXPECT_EQ(menu, &dialog->bsSkinPopupMenu1->Menu());
            const QList<QAction*> actions = menu->actions();
            const auto found = std::find_if(actions.begin(), actions.end(),
                [&](QAction* a) { return a->text() == QString::fromStdString(caption); });
            if (found == actions.end()) {
                ADD_FAILURE() << "the menu has no item " << caption;
                // The press is still waiting for the menu to close, so a failed search must hide
                // it or the test would hang.
                menu->hide();
                return;
            }
            // actionGeometry is in the menu's own coordinates, so the click goes straight to the
            // menu widget.
            if (how == Choice::Mouse) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(*found).center());
                return;
            }
            // The menu opens with no item highlighted, so the first Down reaches the first item
            // and the bound includes the found one. With WHERE, AND, OR, choosing OR takes three
            // presses.
            for (auto i = actions.begin(); i <= found; ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            // Confirms the highlight before Return, so a miscounted step is reported here and not
            // as a puzzling memo text later.
            EXPECT_EQ(menu->activeAction(), *found);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::mouseClick(dialog->bsSkinMenuSpeedButton1->Widget(), Qt::LeftButton);
        EXPECT_TRUE(opened) << "the press opened no menu";
        // By now the press has returned, so the menu must be gone and the chosen command carried
        // out; callers can check the memo at once.
        EXPECT_FALSE(dialog->bsSkinPopupMenu1->Menu().isVisible());
    }

    // Steps a selector with the arrow keys until it shows entry `index`.
    static void stepTo(TbsSkinComboBox& selector, int index)
    {
        // The direction is worked out again before each key, so it works upwards, downwards and
        // from -1 (no entry). Going from 0 to 20 takes 20 Downs. The step limit of Count() + 1
        // presses ends the loop if the keys do not move the selector, and the assertion below then
        // fails.
        for (int step = 0; selector.ItemIndex() != index && step <= selector.Items().Count(); ++step)
            QTest::keyClick(selector.FocusWidget(), selector.ItemIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(selector.ItemIndex(), index);
    }

    void pickField(int index) { stepTo(*dialog->bsSkinComboBox2, index); }

    void pickOperator(const std::string& op)
    {
        TbsSkinComboBox& selector = *dialog->bsSkinComboBox3;
        // Compares the entry texts exactly, so "Like" does not match "Not Like". An operator that
        // is not in the list causes no steps and is caught by the assertion after the loop.
        for (int i = 0; i < selector.Items().Count(); ++i)
            if (selector.Items()[i] == op)
                stepTo(selector, i);
        ASSERT_EQ(selector.Text(), op);
    }

    // Empties the value edit and types the value.
    void typeValue(const std::string& value)
    {
        QWidget* edit = dialog->bsSkinEdit1->FocusWidget();
        QTest::mouseClick(edit, Qt::LeftButton);
        // Select all and Delete come before typing because an empty value types nothing; without
        // them the previous condition's value would stay in the edit.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        typeText(edit, value);
        ASSERT_EQ(dialog->bsSkinEdit1->Text(), value);
    }

    // Types at the end of the memo.
    void typeStatement(const std::string& text)
    {
        QWidget* memo = dialog->Memo1->FocusWidget();
        QTest::mouseClick(memo, Qt::LeftButton);
        // The click puts the caret wherever the middle of the memo happens to be. Ctrl+End moves
        // it behind the last character, so text is added after what WHERE or AND wrote.
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        typeText(memo, text);
    }

    // Field, operator and value of the next condition, entered as the operator does.
    void enterCondition(int field, const std::string& op, const std::string& value)
    {
        // The three controls keep their contents between commands and across reset(), so a test
        // may later change just one of them, as the operator test does.
        pickField(field);
        pickOperator(op);
        typeValue(value);
    }

    // Both are plain mouse clicks: the first button sends the memo's text to the server, the
    // second empties the memo.
    void run() const { QTest::mouseClick(dialog->bsSkinButton3->Widget(), Qt::LeftButton); }
    void reset() const { QTest::mouseClick(dialog->bsSkinButton4->Widget(), Qt::LeftButton); }
    const std::string& memo() const { return dialog->Memo1->Text(); }
};

// --- The menu ---------------------------------------------------------------------------------------

TEST_F(ConditionBuilder, thePressOpensTheThreeCommandsAtOnceAndDismissingAppendsNothing)
{
    QStringList captions;
    bool heldDown = false;

    onMultiFunctionTab([&] {
        // A complete condition is entered first, so that an empty memo afterwards proves the
        // dismissal and not a lack of anything to append.
        enterCondition(1, "=", "x");
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                captions << action->text();
            // Must be read while the menu is open: the button is held down for just that time, and
            // the check after the press expects it up again.
            heldDown = dialog->bsSkinMenuSpeedButton1->Down();
            QTest::keyClick(menu, Qt::Key_Escape);
        });

        QTest::mouseClick(dialog->bsSkinMenuSpeedButton1->Widget(), Qt::LeftButton);

        EXPECT_EQ(memo(), "");
        EXPECT_FALSE(dialog->bsSkinMenuSpeedButton1->Down());
    });

    // Checked outside the callback. If no menu opened, the list is empty and heldDown is false, so
    // both checks fail instead of being skipped.
    EXPECT_EQ(captions, (QStringList { "WHERE", "AND", "OR" }));
    EXPECT_TRUE(heldDown);
}

// --- WHERE ------------------------------------------------------------------------------------------

TEST_F(ConditionBuilder, whereOnAnEmptyMemoWritesTheHeadLineAndOneConditionLine)
{
    onMultiFunctionTab([&] {
        enterCondition(1, "Like", "台北%");

        choose("WHERE");

        EXPECT_EQ(memo(), "SELECT * FROM CUSTOMER\r\n WHERE CUST_NAME Like '台北%'\r\n");
        // The closing CR LF ends the second line and does not start a third.
        EXPECT_EQ(dialog->Memo1->Lines().Count(), 2);
    });
}

TEST_F(ConditionBuilder, whereOnAMemoThatHoldsAnythingChangesNothing)
{
    onMultiFunctionTab([&] {
        enterCondition(1, "=", "x");
        // WHERE asks whether the memo's text is empty, not whether it shows something. A single
        // Enter (stored as CR LF) or one space already counts as content and blocks it.
        for (const std::string typed : { "\n", " ", "SELECT * FROM CUSTOMER", "SELECT * FROM CUSTOMER\n" }) {
            SCOPED_TRACE(::testing::PrintToString(typed));
            reset();
            typeStatement(typed);

            choose("WHERE");

            EXPECT_EQ(memo(), withCrLf(typed));
        }
    });
}

// --- AND and OR -------------------------------------------------------------------------------------

TEST_F(ConditionBuilder, andAndOrOnAnEmptyMemoOrAChangedHeadLineChangeNothing)
{
    // Apart from the empty text, each entry departs from the head line in one way: letter case, an
    // extra space, another column list, more text on the same line, or a blank line in front that
    // pushes the head line to second place.
    const std::string typedTexts[] = {
        "",
        "select * from CUSTOMER",
        "SELECT * FROM customer",
        "SELECT * FROM CUSTOMER ",
        "SELECT  * FROM CUSTOMER",
        " SELECT * FROM CUSTOMER",
        "SELECT CUST_ID, CUST_NAME FROM CUSTOMER",
        "SELECT * FROM CUSTOMER WHERE CUST_ID = 'PT0000001'",
        "\nSELECT * FROM CUSTOMER",
    };
    onMultiFunctionTab([&] {
        enterCondition(1, "=", "x");
        for (const std::string& typed : typedTexts) {
            SCOPED_TRACE(::testing::PrintToString(typed));
            reset();
            typeStatement(typed);

            // Neither command may change the text, so the same memo serves for both, one after the
            // other.
            choose("AND");
            choose("OR");

            EXPECT_EQ(memo(), withCrLf(typed));
        }
    });
}

TEST_F(ConditionBuilder, andAndOrAppendBelowWhateverFollowsTheHeadLine)
{
    struct Case {
        const char* typed;
        const char* connective;
        const char* expected;
    };
    // The new condition goes on a line of its own at the end, even below an ORDER BY. Whether the
    // text ends in a line break stays as it was: typed without a final Enter, the result has none;
    // typed with one, the result ends in CR LF.
    const Case cases[] = {
        { "SELECT * FROM CUSTOMER", "AND", "SELECT * FROM CUSTOMER\r\n AND SALES_ID = 'S014'" },
        { "SELECT * FROM CUSTOMER\n", "OR", "SELECT * FROM CUSTOMER\r\n OR SALES_ID = 'S014'\r\n" },
        { "SELECT * FROM CUSTOMER\nORDER BY CUST_ID", "AND",
            "SELECT * FROM CUSTOMER\r\nORDER BY CUST_ID\r\n AND SALES_ID = 'S014'" },
    };
    onMultiFunctionTab([&] {
        enterCondition(20, "=", "S014");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            reset();
            typeStatement(c.typed);

            choose(c.connective);

            EXPECT_EQ(memo(), c.expected);
        }
    });
}

TEST_F(ConditionBuilder, conditionsJoinInTheOrderAddedWithoutParenthesesAndRunAsWritten)
{
    // AND binds tighter than OR in SQL, so this reads as (KH% and S014) or PT0000001. Grouped the
    // other way, the PT customer would drop out. A count above 1 ensures that the AND pair
    // contributes rows besides the single identifier.
    const std::int64_t expectedRows = database().scalar(
        "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_ID LIKE 'KH%' AND SALES_ID = 'S014' OR CUST_ID = 'PT0000001'");
    ASSERT_GT(expectedRows, 1);

    onMultiFunctionTab([&] {
        enterCondition(0, "Like", "KH%");
        choose("WHERE", Choice::Mouse);
        enterCondition(20, "=", "S014");
        choose("AND");
        enterCondition(0, "=", "PT0000001");
        choose("OR", Choice::Mouse);

        run();

        EXPECT_EQ(memo(),
            "SELECT * FROM CUSTOMER\r\n"
            " WHERE CUST_ID Like 'KH%'\r\n"
            " AND SALES_ID = 'S014'\r\n"
            " OR CUST_ID = 'PT0000001'\r\n");
        // Recorded statements have the form "provider: text", so the whole memo, line breaks
        // included, must have travelled unchanged.
        EXPECT_EQ(recordedStatements().back(), "DataSetProvider1: " + memo());
        EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), expectedRows);
        EXPECT_EQ(shownRows(*dialog->bsSkinDBGrid2), expectedRows);
    });
}

// --- The condition line's parts ---------------------------------------------------------------------

TEST_F(ConditionBuilder, theConditionFieldIsTheCustomerListFieldAtTheSelectorsPosition)
{
    // Positions are zero-based. The last pair goes back from 43 to 2, so the selector is also
    // stepped upwards and an earlier, higher position must leave no trace.
    const std::pair<int, const char*> positions[] = {
        { 0, "CUST_ID" },
        { 1, "CUST_NAME" },
        { 22, "CASH_DISCOUNT" },
        { 36, "CLOSE_ACCDATE" },
        { 43, "CHG_USER" },
        { 2, "CUST_SNAME" },
    };
    onMultiFunctionTab([&] {
        ASSERT_EQ(dialog->bsSkinComboBox2->Items().Count(), 44);
        // Typed once, before the loop: reset() empties the memo but not the value edit.
        typeValue("1");
        for (const auto& [index, name] : positions) {
            SCOPED_TRACE(name);
            reset();
            pickField(index);

            choose("WHERE");

            EXPECT_EQ(memo(), "SELECT * FROM CUSTOMER\r\n WHERE " + std::string(name) + " = '1'\r\n");
        }
    });
}

TEST_F(ConditionBuilder, everyOperatorIsWrittenAsListed)
{
    onMultiFunctionTab([&] {
        enterCondition(0, "=", "TP");
        choose("WHERE");
        // The seven operators besides "=", which the WHERE line above already covers. Field and
        // value stay as entered, so the lines differ in the operator alone.
        for (const char* op : { ">", "<", ">=", "<=", "<>", "Like", "Not Like" }) {
            pickOperator(op);
            choose("AND");
        }

        EXPECT_EQ(memo(),
            "SELECT * FROM CUSTOMER\r\n"
            " WHERE CUST_ID = 'TP'\r\n"
            " AND CUST_ID > 'TP'\r\n"
            " AND CUST_ID < 'TP'\r\n"
            " AND CUST_ID >= 'TP'\r\n"
            " AND CUST_ID <= 'TP'\r\n"
            " AND CUST_ID <> 'TP'\r\n"
            " AND CUST_ID Like 'TP'\r\n"
            " AND CUST_ID Not Like 'TP'\r\n");
    });
}

// A value as the operator types it, the line that WHERE writes, and what the database makes of the
// same condition written by hand.
struct ValueCase {
    const char* name;
    // Zero-based position in the field selector, for example 1 for CUST_NAME and 22 for
    // CASH_DISCOUNT.
    int field;
    const char* op;
    const char* value;
    // The condition line with its leading space but without the CR LF; the test adds the head line
    // and both line breaks.
    const char* line;
    const char* count;
};

// The second entry shows why quotes are doubled: x' OR '1'='1 becomes 'x'' OR ''1''=''1', one
// literal that is compared with CUST_ID. Undoubled, the quote after x would end the literal and
// the rest would run as SQL.
const ValueCase kValueCases[] = {
    { "aQuoteIsDoubled", 1, "=", "彰化O'Neil企業企業社", " WHERE CUST_NAME = '彰化O''Neil企業企業社'",
        "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME = '彰化O''Neil企業企業社'" },
    { "quotesThatWouldEndTheLiteralStayInsideIt", 0, "=", "x' OR '1'='1", " WHERE CUST_ID = 'x'' OR ''1''=''1'",
        "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_ID = 'x'' OR ''1''=''1'" },
    { "leadingAndTrailingSpacesAreKept", 2, "Like", "  美華% ", " WHERE CUST_SNAME Like '  美華% '",
        "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_SNAME LIKE '  美華% '" },
    { "aPercentSignForLikeIsTheOperatorsOwn", 1, "Like", "台北%", " WHERE CUST_NAME Like '台北%'",
        "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME LIKE '台北%'" },
    { "patternCharactersForNotLikeAreNotEscaped", 0, "Not Like", "T_0%", " WHERE CUST_ID Not Like 'T_0%'",
        "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_ID NOT LIKE 'T_0%'" },
    { "anEmptyValueIsTwoAdjacentQuotes", 1, "=", "", " WHERE CUST_NAME = ''",
        "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME = ''" },
    { "aNumericFieldIsComparedWithAStringLiteral", 22, ">", "5", " WHERE CASH_DISCOUNT > '5'",
        "SELECT COUNT(*) FROM CUSTOMER WHERE CASH_DISCOUNT > 5" },
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as the type. A failure then prints the case's name instead of its raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConditionValue : public ConditionBuilder, public ::testing::WithParamInterface<ValueCase> { };

TEST_P(ConditionValue, entersTheLineAsAQuotedLiteralThatTheServerReadsAsTyped)
{
    const ValueCase& c = GetParam();
    const std::int64_t expectedRows = database().scalar(c.count);

    onMultiFunctionTab([&] {
        enterCondition(c.field, c.op, c.value);

        choose("WHERE");
        run();

        EXPECT_EQ(memo(), kHead + "\r\n" + c.line + "\r\n");
        // A count of zero can be a correct answer, so the open data set is what tells an accepted
        // statement from a refused one.
        EXPECT_TRUE(dialog->ClientDataSet1->Active());
        EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), expectedRows);
    });
}

// The case name becomes the last part of the test's name, so names must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, ConditionValue, ::testing::ValuesIn(kValueCases),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST_F(ConditionBuilder, aQuotedValueFindsExactlyThatCustomer)
{
    std::string confirmedName;

    onMultiFunctionTab([&] {
        enterCondition(1, "=", "彰化O'Neil企業企業社");
        choose("WHERE");

        run();

        // On failure this leaves the lambda with confirmedName still empty, and the check after
        // the dialog fails as well.
        ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 1);
        EXPECT_EQ(dialog->ClientDataSet1->FieldByName("CUST_ID")->AsString(), "CH0000200");
        confirmedName = dialog->ClientDataSet1->FieldByName("CUST_NAME")->AsString();
    });

    EXPECT_EQ(confirmedName, "彰化O'Neil企業企業社");
}

// --- A selector position that names no field --------------------------------------------------------

TEST_F(ConditionBuilder, noConditionFieldFailsAfterWhereWroteTheHeadLineWhichAndThenAccepts)
{
    ShownErrors errors;

    onMultiFunctionTab([&] {
        typeValue("x");
        // Sets the selector to no entry directly, since the arrow keys in stepTo are meant for
        // reaching an existing one.
        dialog->bsSkinComboBox2->SetItemIndex(-1);

        choose("WHERE");
        EXPECT_EQ(memo(), "SELECT * FROM CUSTOMER\r\n");
        EXPECT_EQ(errors.Messages(), std::vector<std::string> { "List index out of bounds (-1)" });

        // The first WHERE wrote the head line before the field lookup failed, so the memo is no
        // longer empty. This second one stops at that check, never gets to the lookup, and the
        // error count stays at 1.
        choose("WHERE");
        EXPECT_EQ(memo(), "SELECT * FROM CUSTOMER\r\n");
        EXPECT_EQ(errors.Messages().size(), 1u);

        // AND accepts the head line left behind and goes on to the lookup, which fails again: a
        // second message and still no condition line.
        choose("AND");
        EXPECT_EQ(memo(), "SELECT * FROM CUSTOMER\r\n");
        EXPECT_EQ(errors.Messages().size(), 2u);

        pickField(0);
        choose("OR");
        EXPECT_EQ(memo(), "SELECT * FROM CUSTOMER\r\n OR CUST_ID = 'x'\r\n");
    });

    EXPECT_EQ(errors.Messages(),
        (std::vector<std::string> { "List index out of bounds (-1)", "List index out of bounds (-1)" }));
}

TEST_F(ConditionBuilder, aCatalogEntryBeyondTheCustomerRecordNamesNoField)
{
    // The added column gives the selector a 45th entry, at index 44, while the dialog's customer
    // record still has the fields 0 to 43. Looking up field 44 therefore fails after the head line
    // is written.
    DemoDatabase wider(50);
    wider.execute("ALTER TABLE CUSTOMER ADD EXTRA_NOTE VARCHAR(10)");
    // The old dialog goes first, so that the new one is created under the registration that names
    // the wider database.
    dialog.reset();
    registerInprocServer(folder() + "/config", wider.path());
    dialog = createDialog();
    ShownErrors errors;

    onMultiFunctionTab([&] {
        ASSERT_EQ(dialog->bsSkinComboBox2->Items().Count(), 45);
        pickField(44);

        choose("WHERE");

        EXPECT_EQ(memo(), "SELECT * FROM CUSTOMER\r\n");
    });

    EXPECT_EQ(errors.Messages(), std::vector<std::string> { "List index out of bounds (44)" });
}

// --- Running and resetting --------------------------------------------------------------------------

TEST_F(ConditionBuilder, runningSendsTheMemosWholeTextUnchanged)
{
    // Holds a line break inside the statement, leading and trailing spaces and a blank last line,
    // so any trimming or joining on the way to the server would show.
    const std::string typed = "SELECT *\nFROM CUSTOMER\n  WHERE CUST_ID STARTING WITH 'TP'  \n\n";
    const std::int64_t expectedRows
        = database().scalar("SELECT COUNT(*) FROM CUSTOMER WHERE CUST_ID STARTING WITH 'TP'");

    onMultiFunctionTab([&] {
        typeStatement(typed);
        // Drops the calls made while the dialog opened, so that the indexes below count from this
        // run.
        recordedCalls().clear();

        run();

        ASSERT_EQ(recordedCalls().size(), 2u);
        EXPECT_EQ(recordedCalls()[0].provider, "DataSetProvider1");
        EXPECT_EQ(recordedCalls()[0].options, 2);
        EXPECT_EQ(recordedCalls()[1].provider, "DataSetProvider1");
        EXPECT_EQ(recordedCalls()[1].commandText,
            "SELECT *\r\nFROM CUSTOMER\r\n  WHERE CUST_ID STARTING WITH 'TP'  \r\n\r\n");
        EXPECT_EQ(memo(), withCrLf(typed));
        EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), expectedRows);
        EXPECT_EQ(shownRows(*dialog->bsSkinDBGrid2), expectedRows);
        // Both grids show the same customer data set, so the one on the other tab must follow the
        // run too.
        EXPECT_EQ(shownRows(*dialog->bsSkinDBGrid1), expectedRows);
    });
}

TEST_F(ConditionBuilder, runningAnEmptyMemoSendsAnEmptyCommandTextAndShowsTheServersMessage)
{
    ShownErrors errors;

    onMultiFunctionTab([&] {
        recordedCalls().clear();

        run();

        // Guards the back() calls below, which are undefined on an empty container.
        ASSERT_FALSE(recordedCalls().empty());
        EXPECT_EQ(recordedCalls().back().options, 1);
        EXPECT_EQ(recordedCalls().back().commandText, "");
        EXPECT_FALSE(dialog->ClientDataSet1->Active());
    });

    EXPECT_EQ(errors.Messages(), std::vector<std::string> { "The command text is empty" });
}

TEST_F(ConditionBuilder, resetEmptiesTheMemoAndLeavesTheCustomerListAsItWas)
{
    onMultiFunctionTab([&] {
        enterCondition(0, "Like", "TC%");
        choose("WHERE");
        run();
        ASSERT_TRUE(dialog->ClientDataSet1->Active());
        // Moves the current row off the first one. If reset() reopened the list, the position
        // would likely fall back and the comparison of the identifier below would notice.
        clickRow(*dialog->bsSkinDBGrid2, 2);
        const int rows = dialog->ClientDataSet1->RecordCount();
        const std::string current = dialog->ClientDataSet1->Fields(0)->AsString();
        recordedCalls().clear();

        reset();

        EXPECT_EQ(memo(), "");
        EXPECT_TRUE(recordedCalls().empty());
        EXPECT_TRUE(dialog->ClientDataSet1->Active());
        EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), rows);
        EXPECT_EQ(dialog->ClientDataSet1->Fields(0)->AsString(), current);
        EXPECT_EQ(shownRows(*dialog->bsSkinDBGrid2), rows);
        EXPECT_EQ(dialog->bsSkinEdit1->Text(), "TC%");
        EXPECT_EQ(dialog->bsSkinComboBox2->ItemIndex(), 0);
        EXPECT_EQ(dialog->bsSkinComboBox3->Text(), "Like");
    });
}

TEST_F(ConditionBuilder, confirmingAfterARunStoresTheChosenRowsIdentifier)
{
    // The third of the KH customers counted down from the highest identifier.
    const std::int64_t number
        = database().scalar("SELECT CAST(SUBSTRING(CUST_ID FROM 3) AS INTEGER) FROM CUSTOMER WHERE CUST_ID LIKE 'KH%' "
                            "ORDER BY CUST_ID DESC ROWS 3 TO 3");
    // Rebuilds the identifier from its number with seven digits, so 14 becomes KH0000014. That is
    // nine characters and the terminator, well within the buffer.
    char expected[16];
    std::snprintf(expected, sizeof expected, "KH%07lld", static_cast<long long>(number));
    // A value that no customer has, so the final check cannot pass on something left over.
    moduleState().selectedCustomerId = "EARLIER";

    const int result = onMultiFunctionTab([&] {
        enterCondition(0, "Like", "KH%");
        choose("WHERE");
        // WHERE ended its line with CR LF, so this clause starts on a new line. With the
        // descending order, row 2 of the grid is the third highest identifier, the one the query
        // above fetched.
        typeStatement("ORDER BY CUST_ID DESC");
        run();
        clickRow(*dialog->bsSkinDBGrid2, 2);

        QTest::mouseClick(dialog->bsSkinButton1->Widget(), Qt::LeftButton);
    });

    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(moduleState().selectedCustomerId, expected);
}

TEST_F(ConditionBuilder, theNextMoveInTheGroupGridReplacesTheFreeQuerysRows)
{
    onMultiFunctionTab([&] {
        typeStatement("SELECT * FROM CUSTOMER WHERE CUST_ID = 'PT0000001'");
        run();
        ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 1);
        clickTab(0);

        QTest::keyClick(dialog->DBGrid1->FocusWidget(), Qt::Key_Down);

        // Read after the key press, because the group's first field is the letter that the new
        // statement filters on.
        const std::string group = dialog->ClientDataSet2->Fields(0)->AsString();
        EXPECT_EQ(recordedStatements().back(),
            "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = '" + group + "' ORDER BY CUST_ID");
        // STARTING WITH the one-letter group selects the same customers as the statement's substr
        // comparison, but is counted by the database independently of the dialog.
        EXPECT_EQ(dialog->ClientDataSet1->RecordCount(),
            database().scalar("SELECT COUNT(*) FROM CUSTOMER WHERE CUST_ID STARTING WITH '" + group + "'"));
        EXPECT_EQ(memo(), "SELECT * FROM CUSTOMER WHERE CUST_ID = 'PT0000001'");
    });
}

TEST_F(ConditionBuilder, aRunLeavesTheGroupListAlone)
{
    onMultiFunctionTab([&] {
        const std::string group = dialog->ClientDataSet2->Fields(0)->AsString();
        const int groups = dialog->ClientDataSet2->RecordCount();
        recordedCalls().clear();

        typeStatement("SELECT * FROM CUSTOMER WHERE CUST_ID = 'PT0000001'");
        run();

        // A refresh of the group list would go through another provider and show up here by its
        // command text.
        for (const RecordedCall& call : recordedCalls())
            EXPECT_EQ(call.provider, "DataSetProvider1") << call.commandText;
        EXPECT_TRUE(dialog->ClientDataSet2->Active());
        EXPECT_EQ(dialog->ClientDataSet2->RecordCount(), groups);
        EXPECT_EQ(dialog->ClientDataSet2->Fields(0)->AsString(), group);
    });
}

// --- Free queries that the server or the customer list refuses --------------------------------------

// The 22 fields before CASH_DISCOUNT, as a column list.
std::string columnsBeforeCashDiscount()
{
    // The list must be complete and in order. Fields are checked one after the other and the first
    // problem is reported, so a column missing here would hide the CASH_DISCOUNT mismatch that the
    // case is about.
    return "CUST_ID, CUST_NAME, CUST_SNAME, INVO_HEAD, CUST_CLASSID, CUST_CLASSNAME, BOSS, TEL_1, TEL_2, E_MAIL, "
           "FAX, BUSINESS_NUM, BUSINESS_ADD, MAIL_NUM, CORP_ADD, FREI_ADD, BILL_ADD, CON_MAN, CON_PHONE, "
           "CON_MPHONE, SALES_ID, SALES_NAME";
}

struct RefusedCase {
    const char* name;
    // Written with LF for the Enter key; the test compares the memo and the sent statement with
    // the CR LF form.
    std::string typed;
    // The whole message as shown to the operator, compared for equality.
    std::string message;
    // A ceiling of the server, when the case needs one.
    std::string ceiling = {};
};

// The ceilings are chosen against the test data: the table holds 500 customers, so MaxRows=400
// refuses the full list, yet the dialog must still open, which the test asserts before it types
// anything.
const RefusedCase kRefusedCases[] = {
    { "aDelete", "DELETE FROM CUSTOMER", "Only SELECT statements are allowed; this text is a DELETE statement" },
    { "aDrop", "DROP TABLE CUSTOMER", "Only SELECT statements are allowed; this text is a DROP statement" },
    { "anUpdate", "UPDATE CUSTOMER SET CUST_NAME = NULL",
        "Only SELECT statements are allowed; this text is an UPDATE statement" },
    { "anExecuteBlock", "EXECUTE BLOCK AS\nBEGIN\n  DELETE FROM CUSTOMER;\nEND",
        "Only SELECT statements are allowed; this text is an EXECUTE BLOCK statement" },
    { "twoStatements", "SELECT * FROM CUSTOMER;\nDELETE FROM CUSTOMER",
        "The command text holds more than one statement; only one statement is allowed" },
    { "aSyntaxError", "SELECT * FORM CUSTOMER",
        "Dynamic SQL Error\n-SQL error code = -104\n-Token unknown - line 1, column 10\n-FORM" },
    { "aLineBreakAlone", "\n", "The command text is empty" },
    { "aResultBeyondTheRowCeiling", "SELECT * FROM CUSTOMER",
        "The result has more than 400 rows, the server's limit (MaxRows)", "MaxRows=400" },
    { "aResultBeyondTheByteCeiling", "SELECT * FROM CUSTOMER WHERE CUST_ID STARTING WITH 'T'",
        "The result is larger than 40000 bytes, the server's limit (MaxBytes)", "MaxBytes=40000" },
    { "aResultLackingADeclaredColumn", "SELECT CUST_ID FROM CUSTOMER", "ClientDataSet1: Field 'CUST_NAME' not found" },
    { "aColumnOfAnotherKind", "SELECT CUST_ID, 1 AS CUST_NAME FROM CUSTOMER",
        "ClientDataSet1: Type mismatch for field 'CUST_NAME', expecting: String actual: Integer" },
    { "aCastToAnotherKind",
        "SELECT " + columnsBeforeCashDiscount() + ", CAST(CASH_DISCOUNT AS VARCHAR(20)) AS CASH_DISCOUNT FROM CUSTOMER",
        "ClientDataSet1: Type mismatch for field 'CASH_DISCOUNT', expecting: Float actual: String" },
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedFreeQuery : public ConditionBuilder, public ::testing::WithParamInterface<RefusedCase> {
protected:
    void SetUp() override
    {
        // Calls the base of the direct parent on purpose, because the ceiling has to be in the
        // registration before the dialog is created in the last step.
        DialogTest::SetUp();
        if (!GetParam().ceiling.empty())
            addToRegistration(GetParam().ceiling);
        dialog = createDialog();
    }
};

TEST_P(RefusedFreeQuery, showsTheMessageClosesTheCustomerListKeepsTheMemoAndChangesNoData)
{
    const RefusedCase& c = GetParam();
    // Taken before the dialog runs the statement and compared again at the end, which catches
    // changed contents that a mere row count would miss.
    const std::int64_t checksum = database().scalar(kChecksum);
    ASSERT_EQ(database().scalar("SELECT COUNT(*) FROM CUSTOMER"), 500);
    ShownErrors errors;

    onMultiFunctionTab([&] {
        ASSERT_TRUE(dialog->ClientDataSet1->Active());
        typeStatement(c.typed);

        run();

        // The text did reach the server unchanged, so the refusal comes from there or from the
        // opening of its result, not from a check in the dialog.
        EXPECT_EQ(recordedStatements().back(), "DataSetProvider1: " + withCrLf(c.typed));
        EXPECT_FALSE(dialog->ClientDataSet1->Active());
        EXPECT_EQ(shownRows(*dialog->bsSkinDBGrid2), 0);
        EXPECT_EQ(shownRows(*dialog->bsSkinDBGrid1), 0);
        EXPECT_EQ(memo(), withCrLf(c.typed));
    });

    EXPECT_EQ(errors.Messages(), std::vector<std::string> { c.message });
    EXPECT_EQ(database().scalar("SELECT COUNT(*) FROM CUSTOMER"), 500);
    // Firebird's system table tells whether the table itself still exists, which matters for the
    // DROP case.
    EXPECT_EQ(database().scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CUSTOMER'"), 1);
    // The checksum reads a NULL name as an empty string, so names set to NULL are looked for
    // separately.
    EXPECT_EQ(database().scalar("SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME IS NULL"), 0);
    EXPECT_EQ(database().scalar(kChecksum), checksum);
}

INSTANTIATE_TEST_SUITE_P(FreeQueries, RefusedFreeQuery, ::testing::ValuesIn(kRefusedCases),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

} // namespace
} // namespace clientpick::testing
