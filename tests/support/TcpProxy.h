#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace clientpick::testing {

// A TCP relay of the test's own: listens on an address and port and relays every connection to a
// port of 127.0.0.1, byte for byte, until it is told to go silent. Silent, it stands for a firewall or
// NAT box that has forgotten the connections it relays: they stay open at both ends and carry nothing
// more either way (what arrives is read and thrown away, so no sender ever blocks), and nobody is told.
// Connections made later are relayed again.
class TcpProxy {
public:
    // listenPort 0 picks a free port. Throws std::runtime_error when the address cannot be bound.
    TcpProxy(const std::string& listenAddress, int listenPort, int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return m_port; }
    // Connections accepted so far.
    unsigned accepted() const { return m_accepted; }
    // Makes every connection relayed so far silent.
    void silenceConnections();

private:
    void run();

    int m_listener = -1;
    int m_port = 0;
    int m_target = 0;
    int m_wake[2] = { -1, -1 };
    std::atomic<unsigned> m_accepted { 0 };
    std::thread m_thread;
};

} // namespace clientpick::testing
