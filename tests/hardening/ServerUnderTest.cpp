#include "tests/hardening/ServerUnderTest.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/DemoDatabase.h"

namespace clientpick::testing {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(30);

} // namespace

ServerUnderTest::ServerUnderTest(std::string databasePath, std::vector<std::string> arguments)
    : m_databasePath(std::move(databasePath))
    , m_arguments(std::move(arguments))
{
    start(0);
}

ServerUnderTest::~ServerUnderTest()
{
    stop();
}

bool ServerUnderTest::start(int port)
{
    std::vector<std::string> args { buildArtifact("bin/clientpick-server"), "--listen",
        "127.0.0.1:" + std::to_string(port), "--database", m_databasePath, "--threads", "4" };
    args.insert(args.end(), m_arguments.begin(), m_arguments.end());
    int out[2];
    if (::pipe(out) != 0)
        return false;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // The server must not outlive a test that dies.
        ::alarm(600);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
        pollfd p { out[0], POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c[256];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0)
            break;
        line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string address = line.substr(0, line.find('\n'));
    const std::size_t colon = address.rfind(':');
    if (!address.starts_with("http://") || colon == std::string::npos)
        return false;
    m_address = address;
    m_port = std::stoi(address.substr(colon + 1));
    return true;
}

void ServerUnderTest::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool ServerUnderTest::restart()
{
    stop();
    // The port may linger for a moment after a killed listener; try for a while.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (start(m_port))
            return true;
        stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void ServerUnderTest::pause()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}

void ServerUnderTest::resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

void ServerUnderTest::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGCONT);
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

} // namespace clientpick::testing
