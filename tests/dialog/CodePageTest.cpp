// The dialog in a host whose code page is Big5, the Traditional Chinese legacy code page: the
// locale zh_TW.BIG5 is built for the test with localedef. The data layer holds Big5 text; what the
// operator sees and types is the same text, and it reaches the server as UTF-8.
#include <clocale>
#include <cstdlib>
#include <filesystem>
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
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinMenuSpeedButton.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPopupMenu.h"
#include "protocol/TextCodec.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {
namespace {

namespace fs = std::filesystem;

// The folder that holds the compiled locale zh_TW.BIG5, made once per test process; empty when
// localedef is missing or failed (the reason in *why).
const std::string& bigFiveLocales(std::string* why)
{
    static std::string reason;
    static const std::string folder = [] {
        const std::string made = makeTempFolder("clientpick-locales");
        const std::string command
            = "localedef -c -i zh_TW -f BIG5 " + shellWord(made + "/zh_TW.BIG5") + " >/dev/null 2>&1";
        if (runCommand("command -v localedef >/dev/null 2>&1").exitCode != 0) {
            reason = "localedef is not installed (scripts/install-deps.sh installs the package locales)";
            return std::string();
        }
        // localedef -c reports warnings in its exit status while it still writes the locale: whether
        // the locale is there is what tells.
        runCommand(command);
        if (!fs::exists(made + "/zh_TW.BIG5/LC_CTYPE")) {
            reason = "localedef could not build zh_TW.BIG5";
            return std::string();
        }
        return made;
    }();
    *why = reason;
    return folder;
}

QString onScreen(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

class BigFiveHost : public DialogTest {
protected:
    void SetUp() override
    {
        std::string why;
        const std::string& locales = bigFiveLocales(&why);
        if (locales.empty())
            GTEST_SKIP() << why;
        m_previousLocale = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", locales.c_str(), 1);
        if (!std::setlocale(LC_ALL, "zh_TW.BIG5"))
            GTEST_SKIP() << "the locale zh_TW.BIG5 cannot be used";
        ASSERT_STREQ(nl_langinfo(CODESET), "BIG5");
        DialogTest::SetUp();
        dialog = createDialog();
    }
    void TearDown() override
    {
        if (m_previousLocale.empty())
            return;
        QCoreApplication::processEvents();
        dialog.reset();
        DialogTest::TearDown();
        std::setlocale(LC_ALL, m_previousLocale.c_str());
        ::unsetenv("LOCPATH");
    }

    // Text of the host's code page (Big5) as the screen shows it, and back.
    static std::string utf8Of(const std::string& big5) { return m_big5.toWire(big5); }
    static std::string big5Of(const std::string& utf8) { return m_big5.toHost(utf8); }

    // The customer name of the customer list's current row, in Big5 as the data layer holds it.
    std::string currentName() const { return dialog->ClientDataSet1->FieldByName("CUST_NAME")->AsString(); }

    static int entryOf(TbsSkinComboBox& selector, const std::string& label)
    {
        for (int i = 0; i < selector.Items().Count(); ++i)
            if (selector.Items()[i] == label)
                return i;
        return -1;
    }
    static void stepTo(TbsSkinComboBox& selector, int index)
    {
        ASSERT_GE(index, 0);
        for (int step = 0; selector.ItemIndex() != index && step <= selector.Items().Count(); ++step)
            QTest::keyClick(selector.FocusWidget(), selector.ItemIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(selector.ItemIndex(), index);
    }
    // Types text as an input method commits it, one character after the other.
    static void typeText(QWidget* widget, const QString& text)
    {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void clickTab(int index) const
    {
        QTabBar* tabs = dialog->bsSkinPageControl1->Widget()->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // The last statement that reached the server, as it travelled (UTF-8).
    static std::string lastStatement() { return recordedCalls().empty() ? "" : recordedCalls().back().commandText; }

    std::unique_ptr<TFormClientPick> dialog;

private:
    std::string m_previousLocale;
    static const detail::TextCodec m_big5;
};

const detail::TextCodec BigFiveHost::m_big5("BIG5");

TEST_F(BigFiveHost, theCustomerGridShowsTheBigFiveNameAsTheReadableName)
{
    const std::string big5 = currentName();
    const std::string utf8 = utf8Of(big5);
    ASSERT_NE(big5, utf8) << "the name is no CJK text";
    const TCustomDBGrid& grid = *dialog->bsSkinDBGrid1;
    QAbstractItemModel& model = *static_cast<QTableView*>(grid.FocusWidget())->model();
    int column = -1;
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.headerData(c, Qt::Horizontal).toString() == "CUST_NAME")
            column = c;
    ASSERT_GE(column, 0);

    const QString shown = model.index(dialog->ClientDataSet1->RecNo() - 1, column).data().toString();

    EXPECT_EQ(shown, onScreen(utf8));
    EXPECT_EQ(dialog->Widget()->window()->windowTitle(), QString::fromUtf8("客戶查詢"));
    EXPECT_EQ(dialog->bsSkinButton1->Caption(), big5Of("確定"));
}

TEST_F(BigFiveHost, aCjkConditionTypedIntoTheValueEditOrTheMemoFindsItsCustomers)
{
    const std::string surname = utf8Of(currentName()).substr(0, 3); // one CJK character in UTF-8
    const std::int64_t expected
        = database().scalar("SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME LIKE '" + surname + "%'");
    ASSERT_GT(expected, 0);
    const std::string condition = "CUST_NAME Like '" + surname + "%'";

    for (const bool throughMemo : { false, true }) {
        SCOPED_TRACE(throughMemo ? "typed into the memo" : "typed into the value edit");
        recordedCalls().clear();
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
                EXPECT_EQ(dialog->bsSkinEdit1->Text(), big5Of(surname + "%"));
                // "WHERE" from the menu of "加上條件".
                QTimer::singleShot(0, [&] {
                    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                        QTest::keyClick(menu, Qt::Key_Down);
                        QTest::keyClick(menu, Qt::Key_Return);
                    }
                });
                QTest::mouseClick(dialog->bsSkinMenuSpeedButton1->Widget(), Qt::LeftButton);
            }
            EXPECT_NE(utf8Of(dialog->Memo1->Text()).find(condition), std::string::npos)
                << utf8Of(dialog->Memo1->Text());
            QTest::mouseClick(dialog->bsSkinButton3->Widget(), Qt::LeftButton);
            found = dialog->ClientDataSet1->Active() ? dialog->ClientDataSet1->RecordCount() : -1;
            QTest::mouseClick(dialog->bsSkinButton4->Widget(), Qt::LeftButton);
            dialog->bsSkinButton2->Click();
        });

        EXPECT_NE(lastStatement().find(condition), std::string::npos) << lastStatement();
        EXPECT_EQ(found, expected);
    }
}

TEST_F(BigFiveHost, aCjkNameTypedIntoTheSearchEditFindsItsCustomer)
{
    showModal(*dialog, [&] {
        stepTo(*dialog->bsSkinComboBox1, entryOf(*dialog->bsSkinComboBox1, "CUST_NAME"));
        TClientDataSet& customers = *dialog->ClientDataSet1;
        // A surname that several customers share: its group lists them all.
        TClientDataSet& groups = *dialog->ClientDataSet2;
        while (customers.RecordCount() < 2 && !groups.Eof())
            groups.Next();
        ASSERT_GT(customers.RecordCount(), 1);
        customers.Last();
        const std::string wanted = currentName();
        customers.First();
        ASSERT_NE(currentName(), wanted);

        QWidget* edit = dialog->SearchEdit1->FocusWidget();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier); // the typing replaces the shown name
        typeText(edit, onScreen(utf8Of(wanted)));

        EXPECT_EQ(utf8Of(dialog->SearchEdit1->Text()), utf8Of(wanted));
        EXPECT_EQ(utf8Of(currentName()), utf8Of(wanted));
        dialog->bsSkinButton2->Click();
    });
}

} // namespace
} // namespace clientpick::testing
