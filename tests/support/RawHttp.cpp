/*
 * Speaks HTTP over a plain blocking socket: bytes go out as given, and the answer is cut by hand
 * into status, head and body. exchange() runs connectRaw, sendAll and readAnswer on one
 * connection; a caller that uses connectRaw itself must close the descriptor. peerClosed finds out
 * by reading, peerGaveUp by asking the kernel for the connection's state.
 */
#include "tests/support/RawHttp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/ServerProcess.h"

namespace clientpick::testing {

int connectRaw(int port, int readSeconds)
{
    const int fd = connectToLoopback(port);
    if (fd < 0)
        return -1;
    // With readSeconds 0 the reads have no time limit at all.
    timeval limit { readSeconds, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the
        // test process. A send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string RawAnswer::header(std::string_view name) const
{
    // The leading line break ties the name to the start of a line, so "Length" does not match
    // inside "Content-Length". The match is case-sensitive.
    const std::string key = "\r\n" + std::string(name) + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size();
    // The last field has no line break after it, since the head is cut before the blank line; find
    // then gives npos and substr takes the rest.
    return head.substr(start, head.find("\r\n", start) - start);
}

RawAnswer readAnswer(int fd)
{
    RawAnswer answer;
    std::string bytes;
    char buffer[65536];
    std::size_t headEnd = std::string::npos;
    std::size_t length = std::string::npos;
    for (;;) {
        if (headEnd == std::string::npos && (headEnd = bytes.find("\r\n\r\n")) != std::string::npos) {
            answer.head = bytes.substr(0, headEnd);
            bytes.erase(0, headEnd + 4);
            // In "HTTP/1.1 200 OK" the first 9 characters are "HTTP/1.1 ", so the number read is
            // 200.
            answer.status = std::atoi(answer.head.c_str() + 9);
            const std::string announced = answer.header("Content-Length");
            if (!announced.empty())
                length = std::stoull(announced);
        }
        if (headEnd != std::string::npos && length != std::string::npos && bytes.size() >= length)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // Bytes beyond the announced length are dropped. If the head never completed, status stays 0
    // and head and body stay empty.
    if (headEnd != std::string::npos)
        answer.body = length == std::string::npos ? bytes : bytes.substr(0, length);
    return answer;
}

RawAnswer exchange(int port, std::string_view bytes)
{
    const int fd = connectRaw(port);
    if (fd < 0)
        return {};
    sendAll(fd, bytes);
    RawAnswer answer = readAnswer(fd);
    ::close(fd);
    return answer;
}

bool peerClosed(int fd, int waitMs)
{
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return true;
    }
}

bool peerGaveUp(int fd, int waitMs)
{
    // With waitMs 250 the state is looked at after 0, 100, 200 and 300 ms, and the last look
    // returns false.
    for (int waited = 0;; waited += 100) {
        // The connection's state, not its bytes: what is queued for this end stays unread.
        tcp_info info {};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_state == TCP_CLOSE
            || info.tcpi_state == TCP_CLOSE_WAIT)
            return true;
        if (waited >= waitMs)
            return false;
        ::poll(nullptr, 0, 100);
    }
}

} // namespace clientpick::testing
