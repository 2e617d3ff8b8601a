#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

namespace clientpick::testing {

// A Firebird server of the test's own on a free loopback port, as scripts/balancer-check.sh starts
// one: a root folder of its own (configuration, security database with a SYSDBA password, locks)
// in a temporary folder, the engine's plugins of the installed client, and the server program from
// Debian's firebird3.0-server package, fetched with apt-get download and unpacked under
// build/deploy-packages when it is not there yet (nothing is installed). A demo database is made
// there before the server starts. Stopped and removed when destroyed.
class FirebirdServer {
public:
    // configuration: more lines for its firebird.conf.
    explicit FirebirdServer(unsigned customers = 300, const std::string& configuration = {});
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // False when the server program could not be had or did not start; why() says why.
    bool running() const { return m_pid > 0; }
    const std::string& why() const { return m_why; }

    // The demo database as a client names it: "127.0.0.1/PORT:PATH".
    std::string database() const;
    // The port the server listens on and the demo database's path on it.
    int port() const { return m_port; }
    const std::string& path() const { return m_path; }
    // The file holding SYSDBA's password.
    const std::string& passwordFile() const { return m_passwordFile; }
    const std::string& password() const { return m_password; }

    // Stops the server as its service would (SIGTERM, waiting for it to end), waits pause and starts
    // it again on the same port and folder. False when it does not listen again; why() says why.
    bool restart(std::chrono::milliseconds pause);

private:
    // Starts the server program and waits until it listens; false when it does not.
    bool launch();
    void stop();

    std::string m_root;
    std::string m_folder;
    std::string m_path;
    std::string m_passwordFile;
    std::string m_password;
    std::string m_why;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace clientpick::testing
