/*
 * Sets up and runs a private Firebird server for a test. The constructor obtains the program,
 * builds a root folder with its configuration and security database, creates the demo database and
 * calls launch, which tries the port until a connection succeeds. A failed fetch, setup command or
 * start does not throw but leaves m_pid at -1 and the reason in m_why, so a test asks running()
 * first.
 */
#include "tests/support/FirebirdServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Spawn.h"

namespace clientpick::testing {

namespace {

const std::string kBinaryDir = CLIENTPICK_BINARY_DIR;
const std::string kEngineFolder = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

bool listens(int port)
{
    const int fd = connectToLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// The unpacked package root, fetched once per build tree.
std::string packageRoot()
{
    const std::string packages = kBinaryDir + "/deploy-packages";
    const std::string root = packages + "/root";
    if (std::filesystem::exists(root + "/usr/sbin/firebird"))
        return root;
    std::filesystem::create_directories(packages + "/firebird-debs");
    // apt-get download writes to the current folder, hence the cd. The exit 1 matters because a
    // loop otherwise ends with the status of its last round and would hide an earlier failure.
    const std::string command = "cd " + shellWord(packages + "/firebird-debs")
        + " && apt-get download -q firebird3.0-server >/dev/null 2>&1 && for d in *.deb; do dpkg -x \"$d\" "
        + shellWord(root) + " || exit 1; done";
    if (runCommand(command).exitCode != 0)
        return {};
    return std::filesystem::exists(root + "/usr/sbin/firebird") ? root : std::string();
}

} // namespace

FirebirdServer::FirebirdServer(unsigned customers, const std::string& configuration)
{
    const std::string root = packageRoot();
    if (root.empty()) {
        m_why = "the Firebird server program (Debian package firebird3.0-server) could not be fetched";
        return;
    }
    m_folder = makeTempFolder("clientpick-fbserver");
    const std::string fbRoot = m_folder + "/firebird";
    std::filesystem::create_directories(fbRoot + "/lock");
    // The engine's files are linked, not copied; what differs for this server, its configuration,
    // locks and security database, is written beside the links.
    for (const char* f : { "plugins", "intl", "lib", "UDF", "plugins.conf", "firebird.msg" })
        std::filesystem::create_symlink(kEngineFolder + "/" + f, fbRoot + "/" + f);
    // The port is chosen once and written into the configuration, so database() stays valid across
    // restart.
    m_port = unusedLoopbackPort();
    std::ofstream(fbRoot + "/firebird.conf")
        << "RemoteBindAddress = 127.0.0.1\nRemoteServicePort = " << m_port << "\nSecurityDatabase = " << fbRoot
        << "/security3.fdb\nAuthServer = Srp\nUserManager = Srp\n"
           "ServerMode = Super\n"
        << configuration << "\n";
    std::ofstream(fbRoot + "/databases.conf") << "security.db = " << fbRoot << "/security3.fdb\n";
    std::mt19937_64 random(std::random_device {}());
    const char* letters = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // 57 is the length of letters: 25 small letters, 24 capitals and 8 digits. None of them is a
    // quote, so the password can stand inside the SQL string below.
    for (int i = 0; i < 16; ++i)
        m_password.push_back(letters[random() % 57]);
    m_passwordFile = m_folder + "/password";
    std::ofstream(m_passwordFile) << m_password << "\n";
    std::filesystem::permissions(
        m_passwordFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    m_path = m_folder + "/company.fdb";

    const std::string env = "FIREBIRD=" + shellWord(fbRoot) + " FIREBIRD_LOCK=" + shellWord(fbRoot + "/lock")
        + " FIREBIRD_TMP=" + shellWord(fbRoot + "/lock") + " ";
    const std::string security = shellWord(fbRoot + "/security3.fdb");
    // The order counts: the security database is created, filled from security.sql and given its
    // SYSDBA user before the demo database is made. All of it works on file paths, as no server
    // runs yet, and the exported variables point the tools at this root. set -e ends the script
    // when a step reports failure.
    const std::string setup = "set -e; export " + env + "; echo \"CREATE DATABASE '" + fbRoot
        + "/security3.fdb' USER 'SYSDBA';\" | isql-fb -q; isql-fb -q -user SYSDBA " + security + " -i "
        + shellWord(root + "/usr/share/firebird/3.0/security.sql") + "; echo \"CREATE USER SYSDBA PASSWORD '"
        + m_password + "' USING PLUGIN Srp; COMMIT;\" | isql-fb -q -user SYSDBA " + security + "; "
        + shellWord(kBinaryDir + "/bin/clientpick-demo-db") + " " + shellWord(m_path) + " --customers "
        + std::to_string(customers) + " 2>/dev/null";
    if (runCommand("bash -c " + shellWord(setup) + " >/dev/null 2>&1").exitCode != 0) {
        m_why = "the Firebird server's root folder could not be set up";
        return;
    }

    // launch finds the program and its libraries through m_root, on the first start and on each
    // restart.
    m_root = root;
    launch();
}

bool FirebirdServer::launch()
{
    const std::string fbRoot = m_folder + "/firebird";
    const std::string program = m_root + "/usr/sbin/firebird";
    const std::string libraries = m_root + "/usr/lib/x86_64-linux-gnu";
    // An existing search path is kept behind the unpacked libraries. An unset or empty one adds no
    // colon, since the loader reads an empty entry as the current folder.
    const char* existing = std::getenv("LD_LIBRARY_PATH");
    const std::string log = m_folder + "/firebird.log";
    try {
        // The log is only read when something went wrong.
        m_pid = spawnProgram({ .argv = { program },
            .environment
            = { "FIREBIRD=" + fbRoot, "FIREBIRD_LOCK=" + fbRoot + "/lock", "FIREBIRD_TMP=" + fbRoot + "/lock",
                "LD_LIBRARY_PATH=" + libraries + (existing && *existing ? ":" + std::string(existing) : "") },
            .outputFile = log,
            .errorFile = log,
            .endsWithStarter = true });
    } catch (const std::exception& e) {
        m_why = e.what();
        return false;
    }
    // 400 rounds with 50 ms pauses give the server about 20 seconds. A server that ends early is
    // reaped here, and m_pid = -1 then keeps the code below from killing a number that is no
    // longer its own.
    for (int i = 0; i < 400 && m_pid > 0; ++i) {
        if (listens(m_port))
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_why = "the Firebird server did not listen on port " + std::to_string(m_port);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    return false;
}

void FirebirdServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // The server has about 10 seconds, 1000 rounds of 10 ms, to shut down before SIGKILL. Either
    // way it is reaped before stop returns, so the old process is gone when launch reuses the port
    // or the destructor deletes the folder.
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool FirebirdServer::restart(std::chrono::milliseconds pause)
{
    stop();
    std::this_thread::sleep_for(pause);
    return launch();
}

FirebirdServer::~FirebirdServer()
{
    stop();
    // The folder's name is still empty when the server program could not be fetched.
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

std::string FirebirdServer::database() const
{
    return "127.0.0.1/" + std::to_string(m_port) + ":" + m_path;
}

} // namespace clientpick::testing
