// The dialog in hosts whose code page is a legacy one: Big5, the Traditional Chinese code page, and
// ISO-8859-1, which holds no Chinese at all; each locale is built for the test with localedef. The
// dialog's texts are Unicode whatever the host's code page: the captions and the customers' names
// show as they are, what the operator types reaches the server as typed, and only a customer whose
// identifier the host's code page cannot hold is refused at the confirmation.
#include <clocale>
#include <cstdlib>
#include <ostream>
#include <string>

#include <langinfo.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "controls/DBSearch.h"
#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinMenuSpeedButton.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPopupMenu.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/Locales.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {
namespace {

// A host locale, and the codeset that nl_langinfo(CODESET) names under it.
struct HostCodePage {
    // Becomes the suffix of the generated test names, where GoogleTest accepts only letters,
    // digits and underscores. The confirmation test also compares it with "BigFive" to choose its
    // expectations.
    const char* name; // of the test
    BuiltLocale locale;
    // SetUp demands exactly this spelling from nl_langinfo, and the refusal message is expected to
    // quote it.
    const char* codeset;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of HostCodePage.
void PrintTo(const HostCodePage& page, std::ostream* out)
{
    *out << page.locale.name;
}

const HostCodePage kBigFive { "BigFive", { "zh_TW.BIG5", "zh_TW", "BIG5" }, "BIG5" };
const HostCodePage kLatinOne { "LatinOne", { "en_US.ISO-8859-1", "en_US", "ISO-8859-1" }, "ISO-8859-1" };

QString onScreen(const std::string& utf8)
{
    // The bytes are decoded as UTF-8 by their given length, so the locale under test has no
    // influence on the expected text.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

class LegacyCodePageHost : public DialogTest, public ::testing::WithParamInterface<HostCodePage> {
protected:
    // The locale is switched before the server is registered and the dialog created, so both come
    // up under the legacy code page. A skip or a fatal failure here keeps the test body from
    // running, but TearDown still runs.
    void SetUp() override
    {
        std::string why;
        const std::string locales = builtLocaleFolder(GetParam().locale, &why);
        if (locales.empty())
            GTEST_SKIP() << why;
        // Copied into a string because a later setlocale call may overwrite the buffer it
        // returned. Once filled, it also tells TearDown that there is something to undo, even if
        // the switch below fails.
        m_previousLocale = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", locales.c_str(), 1);
        // glibc searches LOCPATH for locales, so the variable must be set before this call. A null
        // result means that the locale could not be loaded.
        if (!std::setlocale(LC_ALL, GetParam().locale.name))
            GTEST_SKIP() << "the locale " << GetParam().locale.name << " cannot be used";
        // Without this check a locale with another codeset would let the tests run without
        // exercising the code page they are named after.
        ASSERT_STREQ(nl_langinfo(CODESET), GetParam().codeset);
        DialogTest::SetUp();
        dialog = createDialog();
    }
    void TearDown() override
    {
        // Still empty when SetUp skipped for want of a built locale: neither the environment, the
        // locale nor the base fixture was touched then.
        if (m_previousLocale.empty())
            return;
        QCoreApplication::processEvents();
        // The dialog is destroyed while its locale, its folder and the server wrapper are still in
        // place; the base TearDown removes the last two. After a skip the pointer is null and this
        // does nothing.
        dialog.reset();
        DialogTest::TearDown();
        // The locale belongs to the whole process, so leaving it changed would carry over into the
        // tests that run next.
        std::setlocale(LC_ALL, m_previousLocale.c_str());
        ::unsetenv("LOCPATH");
    }

    // The customer name of the customer list's current row.
    std::string currentName() const { return dialog->ClientDataSet1->FieldByName("CUST_NAME")->AsString(); }

    // Returns the first entry that equals the label, or -1 when there is none, which stepTo then
    // reports as a failure.
    static int entryOf(TbsSkinComboBox& selector, const std::string& label)
    {
        for (int i = 0; i < selector.Items().Count(); ++i)
            if (selector.Items()[i] == label)
                return i;
        return -1;
    }
    // Walks to the entry by arrow keys, as an operator would: from entry 5 to entry 2 it presses
    // Up three times. A failed assertion leaves only this helper, and the caller goes on.
    static void stepTo(TbsSkinComboBox& selector, int index)
    {
        ASSERT_GE(index, 0);
        // The direction is chosen anew before each press. The limit of Count() + 1 presses ends
        // the loop if the selector does not react to the keys.
        for (int step = 0; selector.ItemIndex() != index && step <= selector.Items().Count(); ++step)
            QTest::keyClick(selector.FocusWidget(), selector.ItemIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(selector.ItemIndex(), index);
    }
    // Types text as an input method commits it, one character after the other.
    static void typeText(QWidget* widget, const QString& text)
    {
        // A QChar is one UTF-16 unit, which holds any character of up to three UTF-8 bytes, such
        // as 客.
        for (const QChar c : text) {
            // The character travels only as the text of the event, with no key code, because a CJK
            // character has no key of its own.
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // Shows the customers of a free query in the customer list.
    void runFreeQuery(const std::string& query) const
    {
        // The tab comes first so that the memo's page is showing before the query button is
        // clicked.
        clickTab(1);
        dialog->Memo1->SetText(query);
        QTest::mouseClick(dialog->bsSkinButton3->Widget(), Qt::LeftButton);
    }
    void clickTab(int index) const
    {
        QTabBar* tabs = dialog->bsSkinPageControl1->Widget()->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // The last statement that reached the server, as it travelled (UTF-8).
    static std::string lastStatement() { return recordedCalls().empty() ? "" : recordedCalls().back().commandText; }

    // Null when SetUp skipped or failed before creating it.
    std::unique_ptr<TFormClientPick> dialog;

private:
    std::string m_previousLocale;
};

// A full test name reads, for example,
// HostLocales/LegacyCodePageHost.theCaptionsAndTheCustomerNamesShowAsUnicode/BigFive.
INSTANTIATE_TEST_SUITE_P(HostLocales, LegacyCodePageHost, ::testing::Values(kBigFive, kLatinOne),
    [](const ::testing::TestParamInfo<HostCodePage>& info) { return std::string(info.param.name); });

TEST_P(LegacyCodePageHost, theCaptionsAndTheCustomerNamesShowAsUnicode)
{
    const std::string name = currentName();
    // A plain ASCII name would come back from toLatin1 unchanged and would look right under any of
    // these code pages, so the test insists on another kind.
    ASSERT_NE(QString::fromUtf8(name.c_str()).toLatin1().toStdString(), name) << "the name is no CJK text";
    const TCustomDBGrid& grid = *dialog->bsSkinDBGrid1;
    QAbstractItemModel& model = *static_cast<QTableView*>(grid.FocusWidget())->model();
    // The column is looked up by its header, so the test does not depend on the order of the
    // grid's columns.
    int column = -1;
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.headerData(c, Qt::Horizontal).toString() == "CUST_NAME")
            column = c;
    ASSERT_GE(column, 0);

    // RecNo counts from 1 and model rows from 0, so record 1 is row 0.
    const QString shown = model.index(dialog->ClientDataSet1->RecNo() - 1, column).data().toString();

    EXPECT_EQ(shown, onScreen(name));
    EXPECT_EQ(dialog->Widget()->window()->windowTitle(), QString::fromUtf8("客戶查詢"));
    EXPECT_EQ(dialog->bsSkinButton1->Widget()->property("text").toString(), QString::fromUtf8("確定"));
    EXPECT_EQ(dialog->bsSkinButton2->Widget()->property("text").toString(), QString::fromUtf8("取消"));
    QTabBar* tabs = dialog->bsSkinPageControl1->Widget()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("快速查詢"));
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("多功查詢"));
}

TEST_P(LegacyCodePageHost, aCjkConditionTypedIntoTheValueEditOrTheMemoFindsItsCustomers)
{
    const std::string surname = currentName().substr(0, 3); // one CJK character in UTF-8
    // Counted directly in the database, independently of the dialog, to give the number that both
    // ways of typing must reach.
    const std::int64_t expected
        = database().scalar("SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME LIKE '" + surname + "%'");
    ASSERT_GT(expected, 0);
    // Spelled as the dialog puts it together from its two selectors and the value edit, since it
    // is searched for literally in the memo and in the statement sent.
    const std::string condition = "CUST_NAME Like '" + surname + "%'";

    for (const bool throughMemo : { false, true }) {
        SCOPED_TRACE(throughMemo ? "typed into the memo" : "typed into the value edit");
        // Both passes share one dialog and one record of calls; clearing it keeps a statement of
        // the first pass from satisfying the second.
        recordedCalls().clear();
        // Stays -1 if the query never ran or left the data set closed, which cannot equal the
        // positive expected count.
        int found = -1;
        showModal(*dialog, [&] {
            clickTab(1);
            if (throughMemo) {
                QWidget* memo = dialog->Memo1->FocusWidget();
                QTest::mouseClick(memo, Qt::LeftButton);
                typeText(memo, onScreen("SELECT * FROM CUSTOMER WHERE " + condition));
            } else {
                stepTo(*dialog->bsSkinComboBox2, entryOf(*dialog->bsSkinComboBox2, "CUST_NAME"));
                stepTo(*dialog->bsSkinComboBox3, entryOf(*dialog->bsSkinComboBox3, "Like"));
                QWidget* edit = dialog->bsSkinEdit1->FocusWidget();
                QTest::mouseClick(edit, Qt::LeftButton);
                typeText(edit, onScreen(surname + "%"));
                EXPECT_EQ(dialog->bsSkinEdit1->Text(), surname + "%");
                // "WHERE" from the menu of "加上條件".
                QTimer::singleShot(0, [&] {
                    // Runs from the timer armed before the click below, because the memo is
                    // checked as soon as that click returns. If no menu has opened, no key is sent
                    // and the memo check fails.
                    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                        QTest::keyClick(menu, Qt::Key_Down);
                        QTest::keyClick(menu, Qt::Key_Return);
                    }
                });
                QTest::mouseClick(dialog->bsSkinMenuSpeedButton1->Widget(), Qt::LeftButton);
            }
            EXPECT_NE(dialog->Memo1->Text().find(condition), std::string::npos) << dialog->Memo1->Text();
            QTest::mouseClick(dialog->bsSkinButton3->Widget(), Qt::LeftButton);
            // Read while the dialog is still up and before the next button is pressed, so it is
            // the result of this query alone.
            found = dialog->ClientDataSet1->Active() ? dialog->ClientDataSet1->RecordCount() : -1;
            QTest::mouseClick(dialog->bsSkinButton4->Widget(), Qt::LeftButton);
            dialog->bsSkinButton2->Click();
        });

        EXPECT_NE(lastStatement().find(condition), std::string::npos) << lastStatement();
        EXPECT_EQ(found, expected);
    }
}

TEST_P(LegacyCodePageHost, aCjkNameTypedIntoTheSearchEditFindsItsCustomer)
{
    showModal(*dialog, [&] {
        stepTo(*dialog->bsSkinComboBox1, entryOf(*dialog->bsSkinComboBox1, "CUST_NAME"));
        TClientDataSet& customers = *dialog->ClientDataSet1;
        // A surname that several customers share: its group lists them all.
        TClientDataSet& groups = *dialog->ClientDataSet2;
        // Moving through the groups changes which customers are listed. The walk stops at the
        // first group with at least two, or at the end, where the assertion below fails.
        while (customers.RecordCount() < 2 && !groups.Eof())
            groups.Next();
        ASSERT_GT(customers.RecordCount(), 1);
        // The target is the last customer and the search starts from the first, so the current row
        // has to move for the test to pass.
        customers.Last();
        const std::string wanted = currentName();
        customers.First();
        // With equal names at both ends the final check would hold even if the search did nothing.
        ASSERT_NE(currentName(), wanted);

        QWidget* edit = dialog->SearchEdit1->FocusWidget();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier); // the typing replaces the shown name
        typeText(edit, onScreen(wanted));

        EXPECT_EQ(dialog->SearchEdit1->Text(), wanted);
        // No button is pressed in between: the typing alone must have moved the customer list.
        EXPECT_EQ(currentName(), wanted);
        dialog->bsSkinButton2->Click();
    });
}

TEST_P(LegacyCodePageHost, confirmsOnlyACustomerWhoseIdentifierTheHostsCodePageHolds)
{
    struct Case {
        const char* id;
        bool heldByBigFive;
        bool heldByLatinOne;
    };
    // Big5 has 客 but not Ä, ISO-8859-1 the reverse, and plain ASCII fits both, so each code page
    // meets both acceptance and refusal.
    const Case cases[] {
        { "CJK客0001", true, false },
        { "LATÄ0001", false, true },
        { "ASC0000001", true, true },
    };
    // The database is shared by the whole suite, so the second code page finds these rows already
    // there; MATCHING updates them instead of failing on a duplicate.
    for (const Case& c : cases)
        database().execute(std::string("UPDATE OR INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('") + c.id
            + "', 'code page') MATCHING (CUST_ID)");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The std::string makes this a comparison of text, not of pointers. Every page other than
        // BigFive takes the Latin-1 column, so a third page would need a column of its own.
        const bool held = GetParam().name == std::string("BigFive") ? c.heldByBigFive : c.heldByLatinOne;
        // A marker value: after a refusal it must still be there, which shows that the
        // confirmation wrote nothing.
        moduleState().selectedCustomerId = "EARLIER";
        ShownErrors errors;
        bool stillOpen = false;

        const int result = showModal(*dialog, [&] {
            runFreeQuery(std::string("SELECT * FROM CUSTOMER WHERE CUST_ID = '") + c.id + "'");
            ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 1);
            QTest::mouseClick(dialog->bsSkinButton1->Widget(), Qt::LeftButton);
            // Taken right after the click, inside the modal loop: an accepted customer has already
            // set a modal result, while a refusal leaves mrNone and a visible window.
            stillOpen = dialog->Widget()->window()->isVisible() && dialog->ModalResult() == mrNone;
            // Cancel is pressed only after a refusal; pressing it after an acceptance would
            // interfere with the mrOk expected below.
            if (stillOpen)
                dialog->bsSkinButton2->Click();
        });

        if (held) {
            EXPECT_EQ(result, mrOk);
            // The identifier is compared with the same literal that was stored, so it must arrive
            // unconverted, not in the host's code page.
            EXPECT_EQ(moduleState().selectedCustomerId, c.id);
            EXPECT_TRUE(errors.Messages().empty());
        } else {
            EXPECT_TRUE(stillOpen);
            EXPECT_EQ(result, mrCancel);
            EXPECT_EQ(moduleState().selectedCustomerId, "EARLIER");
            ASSERT_EQ(errors.Messages().size(), 1u);
            // The message carries the full identifier, including the character that the code page
            // lacks.
            EXPECT_EQ(errors.Messages()[0],
                std::string("The customer ") + c.id + " cannot be confirmed: this program's character set ("
                    + GetParam().codeset + ") cannot hold the identifier");
        }
    }
}

} // namespace
} // namespace clientpick::testing
