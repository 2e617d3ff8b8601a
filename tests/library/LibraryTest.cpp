// The library as a host sees it: loaded with dlopen, driven through ShowSearch, GetID and
// GetLastErrorText, with the operator's clicks on the real dialog.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <dlfcn.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/ClassRegistration.h"
#include "tests/support/DemoDatabase.h"

namespace clientpick::testing {
namespace {

// libClientPick.so, loaded as a host loads it.
class Library {
public:
    Library()
    {
        m_handle = dlopen(buildArtifact("lib/libClientPick.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            return;
        ShowSearch = reinterpret_cast<std::int32_t (*)()>(dlsym(m_handle, "ShowSearch"));
        GetID = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "GetID"));
        GetLastErrorText = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "GetLastErrorText"));
    }
    ~Library()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    bool loaded() const { return m_handle && ShowSearch && GetID && GetLastErrorText; }

    std::int32_t (*ShowSearch)() = nullptr;
    const char* (*GetID)() = nullptr;
    const char* (*GetLastErrorText)() = nullptr;

private:
    void* m_handle = nullptr;
};

QWidget* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FormClientPick" && w->isVisible())
            return w;
    return nullptr;
}

// Runs `operate` on the dialog once ShowSearch has shown it.
void whenShown(std::function<void(QWidget& dialog)> operate)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [operate, poll] {
        if (QWidget* dialog = openDialog()) {
            operate(*dialog);
            // A test whose steps failed before ending the dialog fails instead of hanging the run.
            QTimer::singleShot(2000, [still = QPointer<QWidget>(dialog)] {
                if (still && still->isVisible()) {
                    ADD_FAILURE() << "the dialog was left open";
                    if (QWidget* cancel = still->findChild<QWidget*>("bsSkinButton2"))
                        QTest::mouseClick(cancel, Qt::LeftButton);
                }
            });
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

void click(QWidget& dialog, const char* name)
{
    QWidget* button = dialog.findChild<QWidget*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Closes the message box that the library shows, keeping its text.
void closeMessageBoxWhenShown(std::string& text)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&text, poll] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                text = box->text().toStdString();
                box->accept();
                return;
            }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

class LibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_database = new DemoDatabase(300); }
    static void TearDownTestSuite()
    {
        delete s_database;
        s_database = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_library.loaded()) << dlerror();
        m_config = makeTempFolder("clientpick-library");
        registerInprocServer(m_config, s_database->path());
        std::filesystem::remove(settingsFile());
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_config, ec);
        std::filesystem::remove(settingsFile(), ec);
    }
    // Beside the host executable: this test binary.
    static std::filesystem::path settingsFile()
    {
        return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "FormClientPick.ini";
    }

    static DemoDatabase* s_database;
    Library m_library;
    std::string m_config;
};

DemoDatabase* LibraryTest::s_database = nullptr;

TEST_F(LibraryTest, exportsExactlyTheThreeEntryPoints)
{
    const std::string command = "nm -D --defined-only " + buildArtifact("lib/libClientPick.so");
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3 && std::string(type) == "T")
            exported.insert(name);
    }
    ::pclose(pipe);

    EXPECT_EQ(exported, (std::set<std::string>{"GetID", "GetLastErrorText", "ShowSearch"}));
}

TEST_F(LibraryTest, getIdBeforeAnyConfirmationIsAnEmptyStringAtAStableAddress)
{
    const char* first = m_library.GetID();
    const char* second = m_library.GetID();

    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "");
    EXPECT_EQ(first, second);
}

TEST_F(LibraryTest, confirmingACustomerRowReturnsMinusOneAndGetIdGivesItsIdentifier)
{
    std::string shownId;
    whenShown([&](QWidget& dialog) {
        QWidget* control = dialog.findChild<QWidget*>("bsSkinDBGrid1");
        ASSERT_NE(control, nullptr);
        auto* grid = control->findChild<QAbstractItemView*>();
        ASSERT_NE(grid, nullptr);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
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
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

}  // namespace
}  // namespace clientpick::testing

// A host application: its own QApplication, which the library uses. The library brings its own
// copy of the framework, so nothing of ours is linked here.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
