#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace clientpick::testing {

// A clientpick-server process that has been started, and the address its first line of output told.
struct StartedServer {
    pid_t pid = -1; // -1 when it could not be started
    std::string address; // its first line of output: "http://127.0.0.1:PORT" once it listens
    int port = 0; // 0 when that line is no address
};

// Where a started server comes from and where its standard error goes.
struct ServerLaunch {
    std::string binary; // empty: the build's bin/clientpick-server
    std::string errorFile; // empty: the server writes to this process's standard error
};

// Runs clientpick-server with those arguments and waits up to 30 s for its address. The server goes
// with the test process when that ends without stopping it.
StartedServer startServer(const std::vector<std::string>& arguments, const ServerLaunch& launch = {});

// A blocking TCP connection to 127.0.0.1:port; -1 when nothing there accepts it.
int connectToLoopback(int port);

// A loopback port that nothing listens on: bound once to find it free, then closed. Throws
// std::runtime_error when none can be bound.
int unusedLoopbackPort();

// Sends SIGTERM and waits up to 30 s, then SIGKILL; returns the exit status as waitpid reports it,
// -1 when it had to be killed or there was no process.
int stopServer(pid_t pid);

// clientpick-server started as a real process on a free loopback port (--listen 127.0.0.1:0); the
// first line of its output tells the address. Stopped with SIGTERM at the latest when destroyed, or
// when the test process ends without destroying it.
class ServerProcess {
public:
    // Starts the server on that database file with the extra arguments.
    ServerProcess(const std::string& databasePath, const std::vector<std::string>& arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The port it listens on; 0 when it did not start.
    int port() const { return m_port; }
    // The first line of its output.
    const std::string& address() const { return m_address; }
    // Its process id; -1 when it did not start or has been stopped.
    pid_t pid() const { return m_pid; }
    // Sends SIGTERM and waits; returns the exit status as waitpid reports it, -1 when it had to be killed.
    int stop();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_address;
};

} // namespace clientpick::testing
