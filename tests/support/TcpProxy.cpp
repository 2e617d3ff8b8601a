#include "tests/support/TcpProxy.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace clientpick::testing {

namespace {

sockaddr_in addressOf(const std::string& host, int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + host);
    return address;
}

// Two ends of one relayed connection.
struct Pair {
    // An end that has been closed is -1, and poll skips negative descriptors.
    int client = -1;
    int server = -1;
    bool silent = false;
};

} // namespace

TcpProxy::TcpProxy(const std::string& listenAddress, int listenPort, int targetPort)
    : m_target(targetPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a proxy listen again on a port whose earlier connections are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = addressOf(listenAddress, listenPort);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0) {
        ::close(m_listener);
        throw std::runtime_error(
            "cannot listen on " + listenAddress + ":" + std::to_string(listenPort) + ": " + std::strerror(errno));
    }
    // With listenPort 0 the system chooses the port, and this reads back which one.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Started last, because run() uses the listener and the pipe at once.
    m_thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    const char stop = 's';
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
    // The thread must have ended before the descriptors it polls are closed.
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void TcpProxy::silenceConnections()
{
    // Only asks for silence: the thread acts on it when it next reads the pipe. Pairs accepted
    // after that relay normally.
    const char silence = 'q';
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &silence, 1);
}

void TcpProxy::run()
{
    std::vector<Pair> pairs;
    const auto close = [](Pair& p) {
        for (int* fd : { &p.client, &p.server }) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    };
    for (;;) {
        // Rebuilt each round, as pairs come and go: the pipe is entry 0, the listener entry 1, and
        // two entries follow for each pair in the order of pairs.
        std::vector<pollfd> fds { { m_wake[0], POLLIN, 0 }, { m_listener, POLLIN, 0 } };
        for (const Pair& p : pairs) {
            fds.push_back({ p.client, POLLIN, 0 });
            fds.push_back({ p.server, POLLIN, 0 });
        }
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char what = 0;
            if (::read(m_wake[0], &what, 1) == 1 && what == 's')
                break;
            for (Pair& p : pairs)
                p.silent = true;
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in target = addressOf("127.0.0.1", m_target);
                // If the target refuses, the client sees its connection accepted and then closed,
                // and it is not counted.
                if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
                    // Sends small pieces on at once instead of letting the kernel hold them back
                    // to join them.
                    const int on = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    pairs.push_back({ client, server, false });
                    ++m_accepted;
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
        }
        // Only the pairs that were polled: one accepted just now has no entry in fds yet.
        const std::size_t polled = (fds.size() - 2) / 2;
        for (std::size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            for (const bool fromClient : { true, false }) {
                // Pair 0 has entries 2 (client) and 3 (server), pair 1 has entries 4 and 5.
                const short revents = fds[2 + 2 * i + (fromClient ? 0 : 1)].revents;
                // The descriptor is checked again because handling the client's side may just have
                // closed both ends. Any event leads to a read, so a hang-up or error shows as a
                // result of 0 or less.
                if (!revents || (fromClient ? p.client : p.server) < 0)
                    continue;
                char buffer[65536];
                const ssize_t n = ::read(fromClient ? p.client : p.server, buffer, sizeof buffer);
                if (n <= 0) {
                    // A silent relay tells nobody, also not that the other end went away: only the end
                    // that is gone is let go of.
                    if (p.silent) {
                        int& gone = fromClient ? p.client : p.server;
                        ::close(gone);
                        gone = -1;
                        continue;
                    }
                    // One side's end of file closes both, so a half-closed connection is not
                    // passed on.
                    close(p);
                    continue;
                }
                // The bytes have been read and are dropped here, so a sender on a silent
                // connection can keep writing but gets no answer.
                if (p.silent || (fromClient ? p.server : p.client) < 0)
                    continue;
                const int to = fromClient ? p.server : p.client;
                // A write may take only part of the buffer, so it goes on from where the last one
                // stopped.
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = ::write(to, buffer + sent, static_cast<std::size_t>(n - sent));
                    if (w <= 0)
                        break;
                    sent += w;
                }
            }
        }
        // poll() passes over the ends let go of (-1); a pair goes once both are.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0 && p.server < 0; });
    }
    // Reached only after 's': the thread closes the remaining pairs itself before it ends.
    for (Pair& p : pairs)
        close(p);
}

} // namespace clientpick::testing
