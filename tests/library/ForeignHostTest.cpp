// The library in hosts that are not Qt programs: a C program and a Python program (ctypes) that
// never create a Qt application, driven on a real X server (Xvfb) by clicks of xdotool, as an
// operator would drive them; and a console host whose Qt application object cannot show windows.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <QWidget>
#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/HostLibrary.h"

namespace clientpick::testing {
namespace {

namespace fs = std::filesystem;

bool onPath(const std::string& program)
{
    ChildProcess which({ "sh", "-c", "command -v " + program });
    return which.wait(30) == 0;
}

// An X server of the test's own, on a display number that it chooses itself (-displayfd), gone
// with the object.
class XServer {
public:
    XServer()
        : m_process({ "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset" })
    {
        if (const std::optional<std::string> number = m_process.readLine(30); number && !number->empty())
            m_display = ":" + *number;
    }
    // ":N", or empty when the server did not start.
    const std::string& display() const { return m_display; }
    const std::string& errors() const { return m_process.errors(); }

private:
    ChildProcess m_process;
    std::string m_display;
};

// Runs xdotool on that display; its first line of output, or nullopt when it failed.
std::optional<std::string> xdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { "xdotool" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess run(argv, { "DISPLAY=" + display });
    std::optional<std::string> line = run.readLine(60);
    if (run.wait(60) != 0)
        return std::nullopt;
    return line ? line : std::optional<std::string>(std::string());
}

// Where the dialog's two ending buttons are in its window, and what a confirmation of a first dialog
// stores; measured on the dialog that the library shows in this test process.
struct DialogLayout {
    QSize window;
    QPoint confirm;
    QPoint cancel;
    std::string firstId;
};

class ForeignHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_database = new DemoDatabase(300); }
    static void TearDownTestSuite()
    {
        delete s_database;
        s_database = nullptr;
    }
    void SetUp() override
    {
        m_config = makeTempFolder("clientpick-foreign-config");
        m_hostFolder = makeTempFolder("clientpick-foreign-host");
        // The children inherit this registration through XDG_CONFIG_HOME.
        registerInprocServer(m_config, s_database->path());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_config, ec);
        fs::remove_all(m_hostFolder, ec);
    }

    // Opens the dialog once in this process, where Qt's widgets can be asked, and confirms it.
    static DialogLayout measureDialog()
    {
        DialogLayout layout;
        std::error_code ec;
        fs::remove(hostSettingsFile(), ec);
        {
            HostLibrary library;
            EXPECT_TRUE(library.loaded()) << library.error();
            whenShown([&](QWidget& dialog) {
                layout.window = dialog.frameGeometry().size();
                for (auto [name, point] :
                    { std::pair { "bsSkinButton1", &layout.confirm }, std::pair { "bsSkinButton2", &layout.cancel } }) {
                    QWidget* button = dialog.findChild<QWidget*>(name);
                    ASSERT_NE(button, nullptr) << name;
                    *point = button->mapTo(&dialog, button->rect().center());
                }
                click(dialog, "bsSkinButton1");
            });
            EXPECT_EQ(library.ShowSearch(), -1);
            layout.firstId = library.GetID();
        }
        fs::remove(hostSettingsFile(), ec);
        return layout;
    }

    // Runs a host that opens the dialog twice, unloads the library, loads it again and opens it once
    // more, on an X server of its own: "確定", "取消", then "確定", each clicked with the mouse.
    void driveHostOnXServer(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
    {
        for (const char* program : { "Xvfb", "xdotool" })
            if (!onPath(program))
                GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
        const DialogLayout layout = measureDialog();
        ASSERT_FALSE(layout.firstId.empty());
        XServer x;
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start: " << x.errors();
        std::vector<std::string> env { "DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb" };
        env.insert(env.end(), environment.begin(), environment.end());
        ChildProcess host(argv, env);
        ASSERT_TRUE(host.started());

        auto clickInDialog = [&](QPoint point) {
            // Looked for until it shows, while the host lives, for at most a minute.
            std::optional<std::string> window;
            for (int attempt = 0; attempt < 600 && !(window && !window->empty()); ++attempt) {
                if (!host.running())
                    break;
                ::usleep(100 * 1000);
                window = xdotool(x.display(), { "search", "--onlyvisible", "--name", "^客戶查詢$" });
            }
            ASSERT_TRUE(window && !window->empty()) << "the dialog did not show; host said: " << host.errors();
            ChildProcess geometry({ "xdotool", "getwindowgeometry", "--shell", *window }, { "DISPLAY=" + x.display() });
            ASSERT_EQ(geometry.wait(60), 0);
            EXPECT_NE(
                geometry.output().find("WIDTH=" + std::to_string(layout.window.width()) + "\n"), std::string::npos)
                << geometry.output();
            EXPECT_NE(
                geometry.output().find("HEIGHT=" + std::to_string(layout.window.height()) + "\n"), std::string::npos)
                << geometry.output();
            ASSERT_TRUE(xdotool(x.display(),
                { "mousemove", "--window", *window, std::to_string(point.x()), std::to_string(point.y()), "click",
                    "1" }));
        };
        auto nextLine = [&] { return host.readLine(120).value_or("(no line; host said: " + host.errors() + ")"); };

        EXPECT_EQ(nextLine(), "loaded: GetID=");
        clickInDialog(layout.confirm);
        EXPECT_EQ(nextLine(), "dialog 1: ShowSearch=-1 GetID=" + layout.firstId + " error=");
        clickInDialog(layout.cancel);
        EXPECT_EQ(nextLine(), "dialog 2: ShowSearch=0 GetID=" + layout.firstId + " error=");
        EXPECT_EQ(nextLine().rfind("loaded: GetID=", 0), 0u);
        clickInDialog(layout.confirm);
        EXPECT_EQ(nextLine().rfind("dialog 3: ShowSearch=-1 GetID=CH", 0), 0u);
        EXPECT_EQ(nextLine(), "done");
        EXPECT_EQ(host.wait(60), 0) << host.errors();
        EXPECT_TRUE(fs::exists(fs::path(m_hostFolder) / "FormClientPick.ini"));
    }

    static DemoDatabase* s_database;
    std::string m_config;
    std::string m_hostFolder;
};

DemoDatabase* ForeignHostTest::s_database = nullptr;

TEST_F(ForeignHostTest, aCHostWithoutQtOpensTheDialogTwiceAndAgainAfterReloadingTheLibrary)
{
    // A copy of its own, so that its settings file lives in a folder of the test's.
    const fs::path host = fs::path(m_hostFolder) / "c-host";
    fs::copy_file(buildArtifact("tests/hosts/clientpick-c-host"), host);

    driveHostOnXServer({ host.string(), buildArtifact("lib/libClientPick.so") }, {});
}

TEST_F(ForeignHostTest, aPythonHostThroughCtypesOpensTheDialogTwiceAndAgainAfterReloadingTheLibrary)
{
    if (!fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "/usr/bin/python3 is not installed (scripts/install-deps.sh installs it)";
    // The interpreter copied into a folder of the test's, which the settings file goes beside; it
    // finds its own library through PYTHONHOME.
    const fs::path python = fs::path(m_hostFolder) / "python3";
    fs::copy_file(fs::canonical("/usr/bin/python3"), python);
    fs::permissions(python, fs::perms::owner_all, fs::perm_options::add);

    std::vector<std::string> environment { "PYTHONHOME=/usr", "PYTHONDONTWRITEBYTECODE=1" };
#ifdef CLIENTPICK_SANITIZER_PRELOAD
    // The interpreter is not built with the sanitizers: their runtimes go first, and what the
    // interpreter itself never frees is not ours to report.
    environment.push_back("LD_PRELOAD=" CLIENTPICK_SANITIZER_PRELOAD);
    environment.push_back("ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0:abort_on_error=1");
#endif
    driveHostOnXServer({ python.string(), CLIENTPICK_PYTHON_HOST, buildArtifact("lib/libClientPick.so") }, environment);
}

TEST_F(ForeignHostTest, aConsoleHostGetsACreationFailureThatSaysWhyInsteadOfAnAbort)
{
    ChildProcess host({ buildArtifact("tests/hosts/clientpick-core-app-host"), buildArtifact("lib/libClientPick.so") });

    const int exitCode = host.wait(120);

    EXPECT_EQ(exitCode, 0) << host.errors();
    EXPECT_EQ(host.output(),
        "ShowSearch=0 error=The customer search dialog cannot be shown: the host's application object is a "
        "QCoreApplication, which cannot show windows (a QApplication can)\n");
}

} // namespace
} // namespace clientpick::testing
