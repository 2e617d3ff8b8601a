#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace clientpick::testing {

// clientpick-server as a real process on a database of the test's own, bound to 127.0.0.1: on a free
// port the first time, on the same port again after a restart, so a dialog that stays open finds it
// back. The process can be killed, paused and resumed to play a lost or stuck server; it is stopped at
// the latest when this object goes.
class ServerUnderTest {
public:
    // Starts the server on the database with the extra arguments (--max-rows 100, ...).
    ServerUnderTest(std::string databasePath, std::vector<std::string> arguments);
    ~ServerUnderTest();
    ServerUnderTest(const ServerUnderTest&) = delete;
    ServerUnderTest& operator=(const ServerUnderTest&) = delete;

    // "http://127.0.0.1:PORT"; empty when it did not start.
    const std::string& address() const { return m_address; }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // SIGKILL and reaping: the server is gone without a word to its peers.
    void kill();
    // Starts it again on the same port; true when it listens.
    bool restart();
    // SIGSTOP and SIGCONT: the server keeps its connections but answers nothing until resumed.
    void pause();
    void resume();
    // SIGTERM and waiting: the server ends as it would in production, releasing the database.
    void stop();

private:
    bool start(int port);

    std::string m_databasePath;
    std::vector<std::string> m_arguments;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_address;
};

} // namespace clientpick::testing
