// The library in hosts that are not Qt programs: a C program and a Python program (ctypes) that
// never create a Qt application, driven on a real X server (Xvfb) by clicks of xdotool, as an
// operator would drive them; and a console host whose Qt application object cannot show windows.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QWidget>
#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/HostLibrary.h"
#include "tests/support/Locales.h"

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

// A visible window of process pid named `name` (any window of it when empty); empty when it has
// none. Names are compared as xdotool getwindowname reads them: a search by name reads the legacy
// WM_NAME, which is no readable text in a host that kept the C locale.
std::string visibleWindow(const std::string& display, pid_t pid, const std::string& name = {})
{
    ChildProcess search(
        { "xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid) }, { "DISPLAY=" + display });
    while (const std::optional<std::string> window = search.readLine(60)) {
        if (name.empty() || xdotool(display, { "getwindowname", *window }).value_or("") == name)
            return *window;
    }
    return {};
}

// The same, looked for until it shows, for at most a minute.
std::string windowOf(const std::string& display, pid_t pid, const std::string& name = {})
{
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (std::string window = visibleWindow(display, pid, name); !window.empty())
            return window;
        ::usleep(100 * 1000);
    }
    return {};
}

// The next line of the host's output that starts with "dialog: ", skipping others; "(none)" when
// none came within a minute.
std::string dialogLine(ChildProcess& host)
{
    for (;;) {
        const std::string line = host.readLine(60).value_or("(none)");
        if (line == "(none)" || line.rfind("dialog: ", 0) == 0)
            return line;
    }
}

// How many times each ending of a host is tried: a few in make test, 20 in make host-endings.
int endingRuns()
{
    const char* runs = std::getenv("CLIENTPICK_ENDING_RUNS");
    return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 4;
}

// The lanes of the ending tests that run side by side.
constexpr int kLanes = 4;

// Runs `once` `runs` times over `lanes` lanes side by side, each with an X server of its own, so that
// no two hosts share a keyboard focus; `once` gets the lane's display and number.
void onXServers(int runs, int lanes, const std::function<void(const std::string& display, int lane)>& once)
{
    std::vector<std::thread> threads;
    for (int lane = 0; lane < std::min(lanes, runs); ++lane)
        threads.emplace_back([&, lane] {
            XServer x;
            if (x.display().empty()) {
                ADD_FAILURE() << "Xvfb did not start: " << x.errors();
                return;
            }
            for (int run = lane; run < runs; run += lanes)
                once(x.display(), lane);
        });
    for (std::thread& thread : threads)
        thread.join();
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
            EXPECT_EQ(library.ShowSearch(), -1) << library.GetLastErrorText();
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
                window = visibleWindow(x.display(), host.pid(), "客戶查詢");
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

    // The dialog's layout, measured once for the tests that click in it, on the thread of the test
    // process's application object (before any lane starts).
    static const DialogLayout& layout()
    {
        static const DialogLayout measured = measureDialog();
        return measured;
    }

    // Skips the test without an X server or its operator.
    static bool haveXTools() { return onPath("Xvfb") && onPath("xdotool"); }

    // A copy of a test host in the test's folder, where its settings file then goes.
    std::string hostCopy(const std::string& name) const
    {
        const fs::path host = fs::path(m_hostFolder) / name;
        if (!fs::exists(host))
            fs::copy_file(buildArtifact("tests/hosts/" + name), host);
        return host.string();
    }

    // The environment of a host in a lane: its X server and, since an embedded engine holds its
    // database for its own process, a copy of the demo database of the lane's own, registered in a
    // configuration folder of the lane's. Made before the lanes start.
    void prepareLanes()
    {
        for (int lane = 0; lane < kLanes; ++lane) {
            const std::string folder = m_hostFolder + "/lane-" + std::to_string(lane);
            fs::create_directories(folder);
            fs::copy_file(s_database->path(), folder + "/customers.fdb", fs::copy_options::overwrite_existing);
            registerInprocServer(folder + "/config", folder + "/customers.fdb");
        }
        // This process's own registration again.
        registerInprocServer(m_config, s_database->path());
    }
    std::vector<std::string> laneEnvironment(const std::string& display, int lane) const
    {
        const std::string folder = m_hostFolder + "/lane-" + std::to_string(lane);
        return { "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + folder + "/config",
            "XDG_CONFIG_DIRS=" + folder + "/no-such-folder" };
    }

    // Clicks "取消" in the dialog window.
    static void clickCancel(const std::string& display, const std::string& window)
    {
        ASSERT_TRUE(xdotool(display,
            { "mousemove", "--window", window, std::to_string(layout().cancel.x()), std::to_string(layout().cancel.y()),
                "click", "1" }));
    }

    // Runs an ending host until it ends, as each way of ending says, endingRuns() times, and checks
    // that it ended as a host without the library would: by the signal (SIGTERM 143, SIGINT 130),
    // never by a crash or a core, or with 0 after unloading the library.
    void checkEndings(const std::string& host)
    {
        struct Ending {
            const char* what;
            const char* mode;
            bool cancelFirst;
            int signal;
        };
        const Ending endings[] {
            { "SIGTERM while the dialog is open", "idle", false, SIGTERM },
            { "SIGINT while the dialog is open", "idle", false, SIGINT },
            { "SIGTERM once the dialog is closed", "idle", true, SIGTERM },
            { "the library unloaded and the host returning", "exit", true, 0 },
        };
        ASSERT_FALSE(layout().firstId.empty());
        prepareLanes();
        for (const Ending& ending : endings) {
            SCOPED_TRACE(ending.what);
            onXServers(endingRuns(), kLanes, [&](const std::string& display, int lane) {
                ChildProcess run(
                    { host, buildArtifact("lib/libClientPick.so"), ending.mode }, laneEnvironment(display, lane));
                const std::string window = windowOf(display, run.pid(), "客戶查詢");
                ASSERT_FALSE(window.empty()) << "the dialog did not show; host said: " << run.errors();
                if (ending.cancelFirst) {
                    clickCancel(display, window);
                    EXPECT_EQ(dialogLine(run), "dialog: ShowSearch=0 GetID= error=") << run.errors();
                    if (ending.signal) {
                        EXPECT_EQ(run.readLine(60).value_or(""), "idle");
                    }
                }
                if (ending.signal)
                    run.signal(ending.signal);

                EXPECT_EQ(run.wait(60), ending.signal ? 128 + ending.signal : 0) << run.errors();
            });
        }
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

TEST_F(ForeignHostTest, aCHostEndsByItsSignalsOrItsReturnAsWithoutTheLibrary)
{
    if (!haveXTools())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)";

    checkEndings(hostCopy("clientpick-ending-host"));
}

TEST_F(ForeignHostTest, aGtkHostEndsByItsSignalsOrItsReturnAsWithoutTheLibrary)
{
    if (!haveXTools())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)";
    if (!fs::exists(buildArtifact("tests/hosts/clientpick-gtk-ending-host")))
        GTEST_SKIP() << "the GTK host is not built: GTK's development files are missing "
                        "(scripts/install-deps.sh installs libgtk-3-dev)";

    checkEndings(hostCopy("clientpick-gtk-ending-host"));
}

TEST_F(ForeignHostTest, aSecondHostOnTheDatabaseOfAShownDialogGetsTheMessageAndEndsWell)
{
    if (!haveXTools())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)";
    const std::string host = hostCopy("clientpick-ending-host");
    // One lane: the embedded engine of the first host holds the database for itself.
    onXServers(1, 1, [&](const std::string& display, int) {
        const std::vector<std::string> environment { "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb" };
        ChildProcess first({ host, buildArtifact("lib/libClientPick.so"), "idle" }, environment);
        ASSERT_FALSE(windowOf(display, first.pid(), "客戶查詢").empty()) << first.errors();

        for (int run = 0; run < endingRuns(); ++run) {
            SCOPED_TRACE(run);
            ChildProcess second({ host, buildArtifact("lib/libClientPick.so"), "exit" }, environment);
            // Its message box, answered with Return.
            const std::string box = windowOf(display, second.pid());
            ASSERT_FALSE(box.empty()) << second.errors();
            ASSERT_TRUE(xdotool(display, { "windowfocus", "--sync", box, "key", "Return" }));
            const std::string line = dialogLine(second);

            EXPECT_EQ(line.rfind("dialog: ShowSearch=0 GetID= error=Cannot attach the database: ", 0), 0u) << line;
            EXPECT_EQ(second.wait(60), 0) << second.errors();
        }

        first.signal(SIGTERM);
        EXPECT_EQ(first.wait(60), 128 + SIGTERM) << first.errors();
    });
}

TEST_F(ForeignHostTest, theHostsLocaleIsTheSameAfterTheDialogAsBefore)
{
    if (!haveXTools())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)";
    // A locale whose numbers have a decimal comma, which a host that never chose its locale must
    // not get from the dialog.
    const BuiltLocale german { "de_DE.UTF-8", "de_DE", "UTF-8" };
    std::string why;
    const std::string locales = builtLocaleFolder(german, &why);
    if (locales.empty())
        GTEST_SKIP() << why;
    ::setenv("LOCPATH", locales.c_str(), 1);
    const locale_t made = ::newlocale(LC_NUMERIC_MASK, german.name, locale_t(0));
    ::unsetenv("LOCPATH");
    if (!made)
        GTEST_SKIP() << "the locale " << german.name << " cannot be used";
    const std::string radix = ::nl_langinfo_l(RADIXCHAR, made);
    ::freelocale(made);
    ASSERT_EQ(radix, ",");
    ASSERT_FALSE(layout().firstId.empty());

    onXServers(1, 1, [&](const std::string& display, int) {
        ChildProcess host({ hostCopy("clientpick-ending-host"), buildArtifact("lib/libClientPick.so"), "numbers" },
            { "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "LOCPATH=" + locales, "LANG=" + std::string(german.name),
                "LC_ALL", "LC_NUMERIC" });
        EXPECT_EQ(host.readLine(60).value_or(""), "numbers: 1234.50 1.5");
        const std::string window = windowOf(display, host.pid(), "客戶查詢");
        ASSERT_FALSE(window.empty()) << host.errors();
        clickCancel(display, window);
        EXPECT_EQ(dialogLine(host), "dialog: ShowSearch=0 GetID= error=");

        EXPECT_EQ(host.readLine(60).value_or(""), "numbers: 1234.50 1.5");
        EXPECT_EQ(host.wait(60), 0) << host.errors();
    });
}

} // namespace
} // namespace clientpick::testing
