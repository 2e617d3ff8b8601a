// The library as a host sees it: loaded with dlopen, driven through ShowSearch, GetID and
// GetLastErrorText, with the operator's clicks on the real dialog.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/HostLibrary.h"
#include "tests/support/Locales.h"

namespace clientpick::testing {
namespace {

// One demo database serves the whole suite, while each test gets its own HostLibrary and its own
// configuration folder. SetUp registers an in-process server on that database, and tests that need
// another server, or none, replace the registration before they call ShowSearch.
class LibraryTest : public ::testing::Test {
protected:
    // Rows that a test writes stay for the tests after it, since the database is deleted only when
    // the suite ends.
    static void SetUpTestSuite() { s_database = new DemoDatabase(300); }
    static void TearDownTestSuite()
    {
        delete s_database;
        s_database = nullptr;
    }
    // When the library did not load, the ASSERT leaves before m_config is set. GoogleTest then
    // skips the test body but still runs TearDown, which has to cope with an empty m_config.
    void SetUp() override
    {
        ASSERT_TRUE(m_library.loaded()) << m_library.error();
        m_config = makeTempFolder("clientpick-library");
        registerInprocServer(m_config, s_database->path());
        // Settings left by an earlier run would make the result of
        // aQuitRequestEndsTheDialogWithZeroAndStoresNoSettings meaningless, as it checks that the
        // file does not exist.
        std::filesystem::remove(settingsFile());
    }
    void TearDown() override
    {
        // With an error_code a failed removal does not throw, so cleaning up cannot hide the
        // test's own result.
        std::error_code ec;
        std::filesystem::remove_all(m_config, ec);
        std::filesystem::remove(settingsFile(), ec);
    }
    static std::string settingsFile() { return hostSettingsFile(); }

    static DemoDatabase* s_database;
    HostLibrary m_library;
    std::string m_config;
};

DemoDatabase* LibraryTest::s_database = nullptr;

// The process in the locale en_US.ISO-8859-1, built for the test, while this lives: a host whose
// code page is Latin-1, which holds no Chinese.
class LatinOneHost {
public:
    LatinOneHost()
    {
        const BuiltLocale latinOne { "en_US.ISO-8859-1", "en_US", "ISO-8859-1" };
        const std::string locales = builtLocaleFolder(latinOne, &m_why);
        if (locales.empty())
            return;
        // The current locale's name is copied before the change, because a later setlocale may
        // overwrite the string it returned. LOCPATH must be set before the next setlocale, as
        // glibc searches that folder when it loads the locale. If setlocale fails it leaves the
        // locale as it was, and m_why tells the test to skip.
        m_previous = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", locales.c_str(), 1);
        if (!std::setlocale(LC_ALL, latinOne.name))
            m_why = std::string("the locale ") + latinOne.name + " cannot be used";
    }
    ~LatinOneHost()
    {
        // An empty m_previous means that the constructor returned before it touched the locale, so
        // there is nothing to restore.
        if (!m_previous.empty())
            std::setlocale(LC_ALL, m_previous.c_str());
        ::unsetenv("LOCPATH");
    }
    // A copy would restore the locale when it dies, while the original still counts on Latin-1.
    LatinOneHost(const LatinOneHost&) = delete;
    LatinOneHost& operator=(const LatinOneHost&) = delete;

    // Why the locale could not be made; empty when the process is in it.
    const std::string& why() const { return m_why; }

private:
    std::string m_why;
    std::string m_previous;
};

TEST_F(LibraryTest, exportsExactlyTheThreeEntryPoints)
{
    const ProgramRun nm = runCommand("nm -D --defined-only " + shellWord(buildArtifact("lib/libClientPick.so")));
    ASSERT_EQ(nm.exitCode, 0);
    std::set<std::string> exported;
    std::istringstream lines(nm.output);
    // Each line of nm is read as three words, such as "0000000000001139 T GetID". This needs
    // --defined-only, because an undefined symbol has no address and would shift the words that
    // follow. Type T is a global function in the text section; weak and data symbols have other
    // letters and are not compared.
    for (std::string address, type, name; lines >> address >> type >> name;)
        if (type == "T")
            exported.insert(name);

    EXPECT_EQ(exported, (std::set<std::string> { "GetID", "GetLastErrorText", "ShowSearch" }));
}

TEST_F(LibraryTest, getIdBeforeAnyConfirmationIsAnEmptyStringAtAStableAddress)
{
    const char* first = m_library.GetID();
    const char* second = m_library.GetID();

    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "");
    // The pointers themselves are compared, not the texts.
    EXPECT_EQ(first, second);
}

TEST_F(LibraryTest, confirmingACustomerRowReturnsMinusOneAndGetIdGivesItsIdentifier)
{
    std::string shownId;
    // The handler is set up before ShowSearch, because that call returns only once the dialog has
    // ended; the clicks must happen while it runs.
    whenShown([&](QWidget& dialog) {
        QWidget* control = dialog.findChild<QWidget*>("bsSkinDBGrid1");
        ASSERT_NE(control, nullptr);
        auto* grid = control->findChild<QAbstractItemView*>();
        ASSERT_NE(grid, nullptr);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        // The identifier is read from column 0 of whichever row the key made current, so the test
        // does not depend on the order of the rows. It is read before the confirming click, while
        // the dialog still shows its grid.
        shownId = grid->model()->index(grid->currentIndex().row(), 0).data().toString().toStdString();
        click(dialog, "bsSkinButton1");
    });

    const std::int32_t result = m_library.ShowSearch();

    EXPECT_EQ(result, -1);
    EXPECT_FALSE(shownId.empty());
    EXPECT_STREQ(m_library.GetID(), shownId.c_str());
    EXPECT_STREQ(m_library.GetLastErrorText(), "");
}

TEST_F(LibraryTest, confirmingAnEmptyCustomerListStoresTheEmptyIdentifier)
{
    whenShown([&](QWidget& dialog) {
        auto* memo = dialog.findChild<QPlainTextEdit*>("Memo1");
        ASSERT_NE(memo, nullptr);
        // The condition is false for every row, so the dialog confirms an empty list. The result
        // is still -1: a host tells confirmation from cancelling by the return value, not by an
        // empty identifier.
        memo->setPlainText("SELECT * FROM CUSTOMER WHERE 1 = 0");
        click(dialog, "bsSkinButton3");
        click(dialog, "bsSkinButton1");
    });

    EXPECT_EQ(m_library.ShowSearch(), -1);
    EXPECT_STREQ(m_library.GetID(), "");
}

TEST_F(LibraryTest, cancelAndTheFrameCloseReturnZeroAndKeepTheEarlierIdentifierAcrossDialogs)
{
    whenShown([&](QWidget& dialog) { click(dialog, "bsSkinButton1"); });
    ASSERT_EQ(m_library.ShowSearch(), -1);
    // The identifier is copied, since GetID returns a pointer into the library and the later
    // dialogs could change what it points to.
    const std::string confirmed = m_library.GetID();
    ASSERT_FALSE(confirmed.empty());

    whenShown([&](QWidget& dialog) { click(dialog, "bsSkinButton2"); });
    const std::int32_t cancelled = m_library.ShowSearch();
    whenShown([&](QWidget& dialog) { click(dialog, "close"); });
    const std::int32_t closed = m_library.ShowSearch();

    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(m_library.GetID(), confirmed);
    EXPECT_STREQ(m_library.GetLastErrorText(), "");
}

TEST_F(LibraryTest, aMissingRegistrationEndsShowSearchWithZeroNoDialogAndTheMessage)
{
    // This undoes the registration made in SetUp, and must come before ShowSearch.
    unregisterServer(m_config);
    std::string shown;
    closeMessageBoxWhenShown(shown);

    const std::int32_t result = m_library.ShowSearch();

    EXPECT_EQ(result, 0);
    EXPECT_STREQ(m_library.GetLastErrorText(), "Class not registered");
    EXPECT_EQ(shown, "Class not registered");
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(LibraryTest, aServerThatIsDownEndsShowSearchWithZeroAndSaysWhy)
{
    registerRemoteServer(m_config, "http://127.0.0.1:9", 2);
    std::string shown;
    closeMessageBoxWhenShown(shown);

    const std::int32_t result = m_library.ShowSearch();

    EXPECT_EQ(result, 0);
    // The wording of a connection failure is left open. The test asks only that there is a text
    // and that the operator's message box shows the same one.
    EXPECT_NE(std::string(m_library.GetLastErrorText()), "");
    EXPECT_EQ(shown, m_library.GetLastErrorText());
}

TEST_F(LibraryTest, aQuitRequestEndsTheDialogWithZeroAndStoresNoSettings)
{
    // The quit request in the thread's queue (QCoreApplication::quit() only posts one while the host
    // runs its own event loop).
    whenShown([&](QWidget&) { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); });

    const std::int32_t result = m_library.ShowSearch();

    EXPECT_EQ(result, 0);
    // SetUp removed the file, so its absence shows that this dialog wrote none.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(LibraryTest, aCallFromAnotherThreadIsACreationFailureThatNamesTheThreadToUse)
{
    whenShown([&](QWidget& dialog) { click(dialog, "bsSkinButton1"); });
    // This first dialog succeeds on the test's own thread and leaves an identifier, which the
    // refused call below must not change.
    ASSERT_EQ(m_library.ShowSearch(), -1);
    const std::string confirmed = m_library.GetID();

    // The start value 1 is neither of the results -1 and 0 that these tests expect, so it cannot
    // pass for an answer. The worker copies the error text right after its call, and join makes
    // both variables readable here.
    std::int32_t result = 1;
    std::string error;
    std::thread worker([&] {
        result = m_library.ShowSearch();
        error = m_library.GetLastErrorText();
    });
    worker.join();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(error,
        "The customer search dialog must be opened on the thread that created the application object (the "
        "host's user-interface thread, or the thread of the first ShowSearch call when the host has no "
        "application object)");
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(m_library.GetID(), confirmed);
}

TEST_F(LibraryTest, aLatinOneHostGetsTheConfirmedIdentifierInItsCodePage)
{
    // The identifier starts with Ä, U+00C4, which is C3 84 in UTF-8. The literal is split after
    // \x84 because a hex escape takes all hex digits that follow, and would swallow the 0002.
    // UPDATE OR INSERT with MATCHING lets the statement run again without a duplicate.
    s_database->execute("UPDATE OR INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('LAT\xC3\x84"
                        "0002', "
                        "'Latin') MATCHING (CUST_ID)");
    // The locale has to stay in force until GetID has been read, so host lives to the end of the
    // test.
    const LatinOneHost host;
    if (!host.why().empty())
        GTEST_SKIP() << host.why();
    whenShown([&](QWidget& dialog) {
        // The free query of "多功查詢" lists that one customer.
        auto* tabs = dialog.findChild<QWidget*>("bsSkinPageControl1")->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        auto* memo = dialog.findChild<QPlainTextEdit*>("Memo1");
        ASSERT_NE(memo, nullptr);
        memo->setPlainText(QString::fromUtf8("SELECT * FROM CUSTOMER WHERE CUST_ID = 'LAT\xC3\x84"
                                             "0002'"));
        // The query must run before the confirmation, so that the row confirmed is the one it
        // found.
        click(dialog, "bsSkinButton3");
        click(dialog, "bsSkinButton1");
    });

    const std::int32_t result = m_library.ShowSearch();

    EXPECT_EQ(result, -1) << m_library.GetLastErrorText();
    // The same Ä is the single byte C4 in Latin-1, so the two bytes C3 84 from the database reach
    // the host as one.
    EXPECT_STREQ(m_library.GetID(),
        "LAT\xC4"
        "0002");
}

TEST_F(LibraryTest, aLatinOneHostReadsWhyTheDialogFailedInItsCodePageAndTheOperatorInUnicode)
{
    // This replaces the registration from SetUp. The ü is C3 BC in UTF-8 and FC in Latin-1, so the
    // bytes found below tell which encoding each reader got.
    registerInprocServer(m_config, m_config + "/M\xC3\xBCller.fdb"); // a database that is not there
    const LatinOneHost host;
    if (!host.why().empty())
        GTEST_SKIP() << host.why();
    std::string shown;
    closeMessageBoxWhenShown(shown);

    const std::int32_t result = m_library.ShowSearch();

    EXPECT_EQ(result, 0);
    EXPECT_NE(std::string(m_library.GetLastErrorText()).find("/M\xFCller.fdb"), std::string::npos)
        << m_library.GetLastErrorText();
    // The message box text stays UTF-8 here, although the same failure reached the host as
    // Latin-1.
    EXPECT_NE(shown.find("/M\xC3\xBCller.fdb"), std::string::npos) << shown;
}

} // namespace
} // namespace clientpick::testing
