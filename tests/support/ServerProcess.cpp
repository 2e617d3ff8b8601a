/*
 * Runs the server as a child process, learns its address from the first line it prints, and stops
 * it again. startServer reads that line through a pipe and returns the process id, which
 * stopServer later signals and reaps. ServerProcess ties the two to an object's lifetime. The
 * other two functions make loopback connections and pick ports.
 */
#include "tests/support/ServerProcess.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/DemoDatabase.h"
#include "tests/support/Spawn.h"

namespace clientpick::testing {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(30);

} // namespace

StartedServer startServer(const std::vector<std::string>& arguments, const ServerLaunch& launch)
{
    std::vector<std::string> args { launch.binary.empty() ? buildArtifact("bin/clientpick-server") : launch.binary };
    args.insert(args.end(), arguments.begin(), arguments.end());
    StartedServer started;
    Pipe out;
    try {
        out = closeOnExecPipe();
        // A test process that dies without stopping it takes the server with it.
        started.pid = spawnProgram(
            { .argv = args, .outputDescriptor = out.write, .errorFile = launch.errorFile, .endsWithStarter = true });
    } catch (const std::exception&) {
        started.pid = -1;
    }
    // The child has its own copy of the write end. If this one stayed open, a child that exits
    // early would never show as end of file, and the loop below would wait out the whole limit.
    if (out.write >= 0)
        ::close(out.write);
    // The child begins as setpriv, so a missing server binary does not show here: the pid is valid
    // then, and the port stays 0.
    if (started.pid < 0) {
        if (out.read >= 0)
            ::close(out.read);
        return started;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
        pollfd p { out.read, POLLIN, 0 };
        // Waits in slices of 100 ms so that the deadline is checked even when the server prints
        // nothing.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c[256];
        const ssize_t n = ::read(out.read, c, sizeof c);
        if (n <= 0)
            break;
        line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out.read);
    const std::string address = line.substr(0, line.find('\n'));
    const std::size_t colon = address.rfind(':');
    started.address = address;
    if (address.starts_with("http://") && colon != std::string::npos)
        started.port = std::stoi(address.substr(colon + 1));
    return started;
}

int connectToLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int unusedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0, which lets the system choose a free port; getsockname then tells which
    // one.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!bound)
        throw std::runtime_error("no free loopback port");
    return ntohs(address.sin_port);
}

int stopServer(pid_t pid)
{
    // kill() takes 0 as the caller's process group and -1 as every process it may signal, so
    // neither may reach it.
    if (pid <= 0)
        return -1;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    // waitpid gives 0 while the child still runs; any other result ends the wait.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

ServerProcess::ServerProcess(const std::string& databasePath, const std::vector<std::string>& arguments)
{
    // Port 0 lets the system choose, so servers of tests running side by side do not collide.
    std::vector<std::string> args { "--listen", "127.0.0.1:0", "--database", databasePath, "--threads", "2" };
    args.insert(args.end(), arguments.begin(), arguments.end());
    const StartedServer started = startServer(args);
    m_pid = started.pid;
    m_address = started.address;
    m_port = started.port;
}

ServerProcess::~ServerProcess()
{
    stop();
}

int ServerProcess::stop()
{
    const int status = stopServer(m_pid);
    // Forgotten once reaped, because the system may reuse the id. The destructor's stop() after an
    // explicit one then does nothing.
    m_pid = -1;
    return status;
}

} // namespace clientpick::testing
