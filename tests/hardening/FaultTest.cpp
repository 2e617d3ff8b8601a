// Faults around the dialog: a server that dies or stops answering while the dialog is open, settings
// files that are damaged, odd or unwritable, and a database that is not there. None may crash or hang
// the host, leave the dialog unusable, or lose a stored setting.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "data/TClientDataSet.h"
#include "framework/IniFile.h"
#include "framework/TApplication.h"
#include "framework/TbsSkinButton.h"
#include "framework/TdxSpinEdit.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/hardening/HardeningSupport.h"
#include "tests/support/ClassRegistration.h"

namespace clientpick::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Generous bounds on "at once" and "within the read timeout": what they rule out is a hang.
constexpr auto kPromptly = std::chrono::seconds(RemoteDialogTest::kReadTimeoutSeconds + 10);

class ServerFault : public RemoteDialogTest { };

TEST_F(ServerFault, aServerKilledWhileTheDialogIsOpenGivesAMessageAndTheDialogWorksAgainOnceItIsBack)
{
    std::unique_ptr<TFormClientPick> dialog = createDialog();
    showModal(*dialog, [&] {
        ASSERT_TRUE(runFreeQuery(*dialog, "SELECT FIRST 5 * FROM CUSTOMER").empty());
        server().kill();

        const Clock::time_point start = Clock::now();
        const std::vector<std::string> shown = runFreeQuery(*dialog, "SELECT FIRST 5 * FROM CUSTOMER");
        EXPECT_LT(Clock::now() - start, kPromptly);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0].empty());
        EXPECT_FALSE(dialog->ClientDataSet1->Active());

        ASSERT_TRUE(server().restart());
        EXPECT_TRUE(runFreeQuery(*dialog, "SELECT FIRST 5 * FROM CUSTOMER").empty());
        EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), 5);
        dialog->SetModalResult(mrCancel);
    });
}

TEST_F(ServerFault, aServerThatStopsAnsweringGivesAMessageAfterTheReadTimeoutAndWorksAgainWhenItResumes)
{
    std::unique_ptr<TFormClientPick> dialog = createDialog();
    showModal(*dialog, [&] {
        server().pause();
        const Clock::time_point start = Clock::now();
        const std::vector<std::string> shown = runFreeQuery(*dialog, "SELECT FIRST 5 * FROM CUSTOMER");
        EXPECT_LT(Clock::now() - start, kPromptly);
        server().resume();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0].empty());

        EXPECT_TRUE(runFreeQuery(*dialog, "SELECT FIRST 5 * FROM CUSTOMER").empty());
        EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), 5);
        dialog->SetModalResult(mrCancel);
    });
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct SettingsCase {
    const char* what;
    std::string bytes; // the file before the dialog opens
    const char* storedLength; // FLENGTH as start-up must read it; null when the file stores none
    std::string kept; // bytes the dialog's writes must leave in place
};

std::vector<SettingsCase> settingsCases()
{
    const std::string garbage("\xff\xfe\x00\x01garbage \x80\x9f\r\n", 16);
    return {
        { "LF line ends", "[Other]\nKeep=1\n[FormClientPick]\nFLENGTH=3\nFieldindex1=0\n", "3", "[Other]\nKeep=1\n" },
        { "CR LF line ends", "[Other]\r\nKeep=1\r\n[FormClientPick]\r\nFLENGTH=3\r\n", "3", "[Other]\r\nKeep=1\r\n" },
        { "garbage bytes", garbage + "[FormClientPick]\n" + garbage + "FLENGTH=3\n" + garbage, "3", garbage },
        { "a line of 10 MB", "[Other]\nKeep=" + std::string(10 << 20, 'k') + "\n[FormClientPick]\nFLENGTH=3\n", "3",
            "Keep=" + std::string(10 << 20, 'k') + "\n" },
        { "no section of the dialog", "[Other]\nFLENGTH=9\n", nullptr, "[Other]\nFLENGTH=9\n" },
        { "an empty file", "", nullptr, "" },
    };
}

class SettingsFault : public DialogTest { };

TEST_F(SettingsFault, everyReadableSettingsFileIsReadAndKeepsWhatTheDialogDoesNotWrite)
{
    for (const SettingsCase& c : settingsCases()) {
        SCOPED_TRACE(c.what);
        writeFile(settingsFile(), c.bytes);
        std::unique_ptr<TFormClientPick> dialog = createDialog();
        if (c.storedLength) {
            EXPECT_EQ(dialog->dxSpinEdit1->Text(), c.storedLength);
        }
        showModal(*dialog, [&] { dialog->SetModalResult(mrCancel); });
        dialog.reset();

        const std::string after = readFile(settingsFile());
        EXPECT_NE(after.find(c.kept), std::string::npos);
        TIniFile ini(settingsFile());
        EXPECT_EQ(ini.ReadString("FormClientPick", "FLENGTH", "(none)"), c.storedLength ? c.storedLength : "1");
        EXPECT_EQ(ini.ReadString("FormClientPick", "Fieldindex1", "(none)"), "0");
    }
}

TEST_F(SettingsFault, anUnwritableSettingsFileShowsWhyOnceAndTheNextEndingCloses)
{
    // A folder where the file should be, beside the host and in the per-user place: no read finds a
    // value and every write fails, even for root.
    std::filesystem::create_directory(settingsFile());
    std::filesystem::create_directories(folder() + "/config/clientpick/host/FormClientPick.ini");
    std::unique_ptr<TFormClientPick> dialog = createDialog();
    ShownErrors shown;
    // Driven here rather than by showModal: the loop must get to its failed ending between the presses.
    bool openAfterFirstPress = false;
    std::vector<std::string> afterFirstPress;
    QTimer::singleShot(0, [&] {
        dialog->bsSkinButton2->Click();
        QTimer::singleShot(100, [&] {
            openAfterFirstPress = dialog->InModalLoop();
            afterFirstPress = shown.Messages();
            dialog->bsSkinButton2->Click();
        });
    });
    QTimer::singleShot(20000, [&] {
        if (dialog->InModalLoop())
            dialog->SetModalResult(mrAbort);
    });
    const int result = dialog->ShowModal();
    EXPECT_TRUE(openAfterFirstPress);
    EXPECT_EQ(afterFirstPress, std::vector<std::string> { "Unable to write to " + settingsFile() });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(shown.Messages().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(settingsFile()));
}

class DatabaseFault : public DialogTest { };

TEST_F(DatabaseFault, aMissingDatabaseFailsTheCreationWithItsReasonAndTheNextDialogWorks)
{
    registerInprocServer(folder() + "/config", folder() + "/no-such.fdb");
    try {
        createDialog();
        ADD_FAILURE() << "a dialog on a missing database was created";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no-such.fdb"), std::string::npos) << e.what();
    }

    registerInprocServer(folder() + "/config", database().path());
    std::unique_ptr<TFormClientPick> dialog = createDialog();
    EXPECT_TRUE(dialog->ClientDataSet1->Active());
}

TEST_F(DatabaseFault, aDatabaseHeldByAnotherProcessFailsTheCreationWithItsReasonAndWorksOnceReleased)
{
    // A server process attached to the database holds it: the embedded engine of this process cannot
    // open it beside that one.
    ServerUnderTest holder(database().path(), {});
    ASSERT_FALSE(holder.address().empty());
    registerRemoteServer(folder() + "/config", holder.address(), RemoteDialogTest::kReadTimeoutSeconds);
    ASSERT_TRUE(createDialog()->ClientDataSet1->Active());

    registerInprocServer(folder() + "/config", database().path());
    const std::string stored = "[FormClientPick]\nFLENGTH=3\nLOCID=C0001\n";
    writeFile(settingsFile(), stored);
    const Clock::time_point start = Clock::now();
    try {
        createDialog();
        ADD_FAILURE() << "a dialog on a database held by another process was created";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(database().path()), std::string::npos) << e.what();
    }
    EXPECT_LT(Clock::now() - start, kPromptly);
    EXPECT_EQ(readFile(settingsFile()), stored);

    holder.stop();
    EXPECT_TRUE(createDialog()->ClientDataSet1->Active());
}

} // namespace
} // namespace clientpick::testing
