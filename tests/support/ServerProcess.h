#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace clientpick::testing {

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
    // Sends SIGTERM and waits; returns the exit status as waitpid reports it, -1 when it had to be killed.
    int stop();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_address;
};

} // namespace clientpick::testing
