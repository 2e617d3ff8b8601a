// clientpick-host run as a process: where nobody can see the dialog a --pick run ends by itself with
// its messages on standard error; SIGTERM and SIGINT end the host; and a host installed in a folder
// that its user cannot write keeps its settings in place or in the user's own folder.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ServerProcess.h"

namespace clientpick::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string registration(const std::string& body)
{
    return std::string("[") + kServerGUID + "]\nProgID=" + kServerName + "\n" + body;
}

class HostRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_database = new DemoDatabase(300); }
    static void TearDownTestSuite()
    {
        delete s_database;
        s_database = nullptr;
    }
    void SetUp() override { m_folder = makeTempFolder("clientpick-host-run"); }

    // The host copied into a folder of the test's, where its settings file goes, with the built
    // library; then the arguments.
    std::vector<std::string> hostCommand(const std::vector<std::string>& arguments) const
    {
        const std::string program = m_folder + "/host/clientpick-host";
        if (!fs::exists(program)) {
            fs::create_directories(m_folder + "/host");
            fs::copy_file(buildArtifact("bin/clientpick-host"), program);
        }
        std::vector<std::string> argv { program, "--library", buildArtifact("lib/libClientPick.so") };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    // The environment of a host whose class registration is `classes` (none when empty).
    std::vector<std::string> environment(const std::string& classes) const
    {
        const std::string config = m_folder + "/config";
        fs::create_directories(config + "/clientpick");
        std::error_code ec;
        fs::remove(config + "/clientpick/classes.ini", ec);
        if (!classes.empty())
            writeFile(config + "/clientpick/classes.ini", classes);
        return { "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config,
            "XDG_CONFIG_DIRS=" + m_folder + "/no-such-folder", "CLIENTPICK_LIBRARY" };
    }

    static DemoDatabase* s_database;
    std::string m_folder;
};

DemoDatabase* HostRun::s_database = nullptr;

TEST_F(HostRun, anUnattendedPickEndsWithTwoAndEveryMessageOnStandardError)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string classes;
        std::string errors;
        std::vector<std::string> environment = {};
        std::string settings = {};
    };
    const std::string inproc = registration(
        "InprocServer=" + buildArtifact("lib/libClientPickProvider.so") + "\nDatabase=" + s_database->path() + "\n");
    const std::vector<Case> cases {
        { "no registration", { "--pick" }, "", "clientpick-host: Class not registered\n" },
        { "no registration, --confirm-first", { "--pick", "--confirm-first" }, "",
            "clientpick-host: Class not registered\n" },
        { "a dialog that nobody confirms", { "--pick" }, inproc,
            "clientpick-host: the customer search dialog cannot be shown to anybody on the offscreen platform "
            "(--confirm-first confirms it without an operator)\n" },
        { "no display at all", { "--pick", "--confirm-first" }, "", "clientpick-host: Class not registered\n",
            { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" } },
        // The server rejects the group statement with the stored prefix length: a message while the
        // dialog starts, which is then shown all the same.
        { "a message while the dialog starts", { "--pick", "--confirm-first" }, inproc,
            "clientpick-host: The prefix length 'abc' is not a whole number\n", {}, "[FormClientPick]\nFLENGTH=abc\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> argv = hostCommand(c.arguments);
        writeFile(m_folder + "/host/FormClientPick.ini", c.settings);
        std::vector<std::string> env = environment(c.classes);
        env.insert(env.end(), c.environment.begin(), c.environment.end());
        ChildProcess host(argv, env);

        const int exitCode = host.wait(120);

        EXPECT_EQ(exitCode, 2);
        EXPECT_EQ(host.output(), "");
        std::string errors;
        for (std::istringstream lines(host.errors()); std::getline(lines, errors);)
            if (errors.rfind("clientpick-host: ", 0) == 0)
                break;
        EXPECT_EQ((errors + "\n").rfind(c.errors, 0), 0u) << host.errors();
        EXPECT_EQ(
            host.errors().find("clientpick-host: ", host.errors().find("clientpick-host: ") + 1), std::string::npos)
            << "a message printed twice: " << host.errors();
    }
}

TEST_F(HostRun, sigtermAndSigintEndTheHostWhileItsDialogIsOpen)
{
    const std::string inproc = registration(
        "InprocServer=" + buildArtifact("lib/libClientPickProvider.so") + "\nDatabase=" + s_database->path() + "\n");
    for (const int number : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(number);
        ChildProcess host(hostCommand({ "--open" }), environment(inproc));
        // Whatever the host is doing by then (connecting, the engine attached, the dialog's loop),
        // the signal must end it.
        ::sleep(2);

        host.signal(number);

        EXPECT_EQ(host.wait(60), 128 + number) << host.errors();
    }
}

// A host installed in a folder that its user cannot write, run as an ordinary user (nobody).
class InstalledHost : public HostRun {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the host as another user";
        if (runCommand("command -v setpriv >/dev/null 2>&1").exitCode != 0)
            GTEST_SKIP() << "setpriv is not installed";
        HostRun::SetUp();
        m_server = std::make_unique<ServerProcess>(s_database->path(), std::vector<std::string> {});
        ASSERT_GT(m_server->port(), 0);
        // root's own, readable by everyone: the program folder and the library beside it.
        m_host = copyForEveryUser("bin/clientpick-host", m_folder, { "lib/libClientPick.so" });
        // The user's own configuration folder, with the class registration.
        m_config = m_folder + "/home/config";
        fs::create_directories(m_config + "/clientpick");
        writeFile(m_config + "/clientpick/classes.ini", registration("RemoteServer=" + m_server->address() + "\n"));
        giveToNobody(m_folder + "/home");
    }

    static void giveToNobody(const fs::path& path)
    {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::recursive_directory_iterator(path))
                ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
        }
    }

    // Runs the installed host as nobody: --pick --confirm-first where nobody sees it.
    ChildProcess runAsNobody(const std::string& configHome) const
    {
        std::vector<std::string> argv = asNobody();
        argv.insert(argv.end(), { m_host, "--pick", "--confirm-first" });
        return ChildProcess(argv,
            { "QT_QPA_PLATFORM=offscreen", "HOME=" + m_folder + "/home", "XDG_CONFIG_HOME=" + configHome,
                "XDG_CONFIG_DIRS=" + m_folder + "/no-such-folder", "XDG_RUNTIME_DIR", "CLIENTPICK_LIBRARY" });
    }

    std::string beside() const { return m_folder + "/bin/FormClientPick.ini"; }
    std::string perUser() const { return m_config + "/clientpick/clientpick-host/FormClientPick.ini"; }

    std::unique_ptr<ServerProcess> m_server;
    std::string m_host;
    std::string m_config;
};

constexpr const char* kInstalled = "; installed with the host\n[FormClientPick]\nFLENGTH=2\n";

TEST_F(InstalledHost, keepsItsSettingsInTheUsersFolderStartedFromTheFileBesideIt)
{
    for (const bool fileBeside : { false, true }) {
        SCOPED_TRACE(fileBeside ? "a read-only file beside the host" : "no file beside the host");
        std::error_code ec;
        fs::remove_all(m_config + "/clientpick/clientpick-host", ec);
        fs::remove(beside(), ec);
        if (fileBeside)
            writeFile(beside(), kInstalled);

        ChildProcess host = runAsNobody(m_config);
        const int exitCode = host.wait(120);

        EXPECT_EQ(exitCode, 0) << host.errors();
        EXPECT_EQ(host.output().rfind("CH", 0), 0u) << host.output();
        const std::string stored = readFile(perUser());
        const std::string keys = fileBeside ? kInstalled : "[FormClientPick]\nFLENGTH=1\n";
        EXPECT_EQ(stored.rfind(keys + "Fieldindex1=0\nFieldindex2=0\nLOCID=", 0), 0u) << stored;
        EXPECT_EQ(fs::exists(beside()), fileBeside);
        if (fileBeside) {
            EXPECT_EQ(readFile(beside()), kInstalled);
        }
    }
}

TEST_F(InstalledHost, writesAWritableFileBesideItInPlace)
{
    writeFile(beside(), kInstalled);
    giveToNobody(beside());

    ChildProcess host = runAsNobody(m_config);
    const int exitCode = host.wait(120);

    EXPECT_EQ(exitCode, 0) << host.errors();
    const std::string stored = readFile(beside());
    EXPECT_EQ(stored.rfind(std::string(kInstalled) + "Fieldindex1=0\nFieldindex2=0\nLOCID=", 0), 0u) << stored;
    EXPECT_FALSE(fs::exists(perUser()));
}

TEST_F(InstalledHost, saysWhyWhenNeitherTheHostsFolderNorTheUsersCanTakeTheFile)
{
    // A configuration folder that the user may read (the registration) but not write.
    const std::string readOnlyConfig = m_folder + "/etc-config";
    fs::create_directories(readOnlyConfig + "/clientpick");
    fs::copy_file(m_config + "/clientpick/classes.ini", readOnlyConfig + "/clientpick/classes.ini");

    ChildProcess host = runAsNobody(readOnlyConfig);
    const int exitCode = host.wait(120);

    EXPECT_EQ(exitCode, 2);
    EXPECT_NE(host.errors().find("clientpick-host: Unable to write to " + beside() + "\n"), std::string::npos)
        << host.errors();
    EXPECT_FALSE(fs::exists(beside()));
}

} // namespace
} // namespace clientpick::testing
