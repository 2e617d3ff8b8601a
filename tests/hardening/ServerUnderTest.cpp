/*
 * Keeps at most one server process, with m_pid above 0 while there is one to signal or reap. The
 * constructor and restart both go through start, which records the pid and, on success, the
 * address and port. Both ways of ending the process reset the pid.
 */
#include "tests/hardening/ServerUnderTest.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ServerProcess.h"

namespace clientpick::testing {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

} // namespace

ServerUnderTest::ServerUnderTest(std::string databasePath, std::vector<std::string> arguments)
    : m_databasePath(std::move(databasePath))
    , m_arguments(std::move(arguments))
{
    // Port 0 lets the system choose a free one. A failed start shows only as an empty address.
    start(0);
}

ServerUnderTest::~ServerUnderTest()
{
    stop();
}

bool ServerUnderTest::start(int port)
{
    std::vector<std::string> args { "--listen", "127.0.0.1:" + std::to_string(port), "--database", m_databasePath,
        "--threads", "4" };
    args.insert(args.end(), m_arguments.begin(), m_arguments.end());
    const StartedServer started = startServer(args);
    // Stored before the port is checked, so that stop can still end a process that never listened.
    m_pid = started.pid;
    if (started.port == 0)
        return false;
    m_address = started.address;
    m_port = started.port;
    return true;
}

void ServerUnderTest::kill()
{
    // To the system call, zero or a negative pid means a group of processes, not one.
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
    // Checked only between attempts, so the last one may end after the deadline.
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
    // A paused server must run again to hear SIGTERM.
    ::kill(m_pid, SIGCONT);
    stopServer(m_pid);
    m_pid = -1;
}

} // namespace clientpick::testing
