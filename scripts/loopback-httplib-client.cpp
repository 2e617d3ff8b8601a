// One cpp-httplib client for scripts/loopback-read-sizes.py: for each line on standard input it
// POSTs the body once and prints the milliseconds the answer took. Arguments: HOST PORT BODYFILE
// and the connection's kind: keep (kept alive, TCP_NODELAY as the data layer sets it), nagle (kept
// alive without TCP_NODELAY, the library's default) or new (a connection per request); or poll4k /
// poll256k: the library's read loop by hand on a kept socket (poll, then recv of 4 KiB or 256 KiB,
// appended to a string reserved for the Content-Length), to show what the read size costs.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

static int byHand(const char* host, int port, const std::string& body, std::size_t chunk)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string request = "POST /v1/providers/DataSetProvider1/records HTTP/1.1\r\nHost: " + std::string(host)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<char> buffer(chunk);
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto start = std::chrono::steady_clock::now();
        if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            return 1;
        std::string got, answer;
        std::size_t length = 0, headEnd = std::string::npos;
        bool closing = false;
        for (;;) {
            pollfd p { fd, POLLIN, 0 };
            ::poll(&p, 1, 60000);
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return 1;
            if (headEnd == std::string::npos) {
                got.append(buffer.data(), static_cast<std::size_t>(n));
                headEnd = got.find("\r\n\r\n");
                if (headEnd == std::string::npos)
                    continue;
                const std::size_t at = got.find("Content-Length: ");
                length = std::stoull(got.substr(at + 16));
                closing = got.find("Connection: close") < headEnd;
                answer.reserve(length);
                answer.append(got, headEnd + 4);
            } else {
                answer.append(buffer.data(), static_cast<std::size_t>(n));
            }
            if (answer.size() >= length)
                break;
        }
        const auto end = std::chrono::steady_clock::now();
        std::printf("%.4f %zu\n", std::chrono::duration<double, std::milli>(end - start).count(), answer.size());
        std::fflush(stdout);
        if (closing) {
            ::close(fd);
            return byHand(host, port, body, chunk);
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOST PORT BODYFILE keep|nagle|new\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    const std::string kind = argv[4];
    if (kind == "poll4k" || kind == "poll256k")
        return byHand(argv[1], std::stoi(argv[2]), body, kind == "poll4k" ? 4096 : 262144);
    httplib::Client client(argv[1], std::stoi(argv[2]));
    client.set_read_timeout(60);
    client.set_keep_alive(kind != "new");
    client.set_tcp_nodelay(kind == "keep");
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto start = std::chrono::steady_clock::now();
        const httplib::Result answer = client.Post("/v1/providers/DataSetProvider1/records", body, "application/json");
        const auto end = std::chrono::steady_clock::now();
        if (!answer || answer->status != 200) {
            std::printf("failed\n");
            return 1;
        }
        std::printf("%.4f %zu\n", std::chrono::duration<double, std::milli>(end - start).count(), answer->body.size());
        std::fflush(stdout);
    }
}
