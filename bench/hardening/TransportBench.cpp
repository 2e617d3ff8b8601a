// The HTTP front under abuse, beside an operator: one client that sends the dialog's member
// statement, then /healthz, every 50 ms on a kept-alive connection (a new one when the server ends
// it), for CLIENTPICK_TRANSPORT_SECONDS (30 by default) in each of three runs against a server of
// its own:
//   heads        512 connections from another address (127.0.0.2) that each send one byte of a head
//                and open again whenever the server ends them, or every 10 s;
//   reconnecting 600 such connections from the operator's own address;
//   slow readers three clients that ask for a 48 MB answer and read 3 MB of it every 40 s, against
//                --threads 2 --max-bytes 64 MiB (answers of 144 MB against 128 MiB of two workers).
// Reports for each the operator's requests answered 200, the refused or failed ones, their p50, p99
// and max, and /healthz's statuses. `transport_bench PATH` runs another clientpick-server binary;
// without it the run checks what the server promises (at least 99 % answered and a p99 under 1 s
// beside the heads; every request answered within 2 s beside the slow readers) and exits 1 when it
// does not hold.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/BenchDatabase.h"
#include "protocol/GetRecordsRequest.h"
#include "tests/support/ServerProcess.h"

namespace {

const std::string kBinaryDir = CLIENTPICK_BINARY_DIR;
using Clock = std::chrono::steady_clock;

std::string recordsBody(const std::string& commandText)
{
    clientpick::packet::GetRecordsRequest request;
    request.count = -1;
    request.options = 1;
    request.commandText = commandText;
    return clientpick::packet::encodeRequest(request);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

struct Figures {
    std::vector<double> answeredMs; // the operator's requests answered 200
    long refused = 0; // answered otherwise, or not at all
    double worstMs = 0; // of every request, answered or not
    std::map<int, long> health; // /healthz status (-1: no answer) and how often
};

// The operator: the dialog's member statement and /healthz in turn until end.
Figures operatorRequests(int port, Clock::time_point end)
{
    const std::string body
        = recordsBody("SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME");
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(30);
    client.set_read_timeout(30);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    Figures figures;
    while (Clock::now() < end) {
        const auto started = Clock::now();
        auto records = client.Post("/v1/providers/DataSetProvider1/records", body, "application/x-msgpack");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        figures.worstMs = std::max(figures.worstMs, ms);
        if (records && records->status == 200)
            figures.answeredMs.push_back(ms);
        else
            ++figures.refused;
        auto health = client.Get("/healthz");
        ++figures.health[health ? health->status : -1];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return figures;
}

// A connection from that loopback address to the server; -1 when none is made.
int connectFrom(const char* address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &from.sin_addr);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// count connections from address that send "G" and no more, each opened again when the server ends
// it or after 10 s, until running ends; returns how many times they were opened.
long oneByteHeads(const char* address, int port, int count, const std::atomic<bool>& running)
{
    struct Head {
        int fd = -1;
        Clock::time_point opened;
    };
    std::vector<Head> heads(static_cast<std::size_t>(count));
    long opened = 0;
    while (running) {
        const auto now = Clock::now();
        std::vector<pollfd> watched;
        for (Head& h : heads) {
            if (h.fd >= 0 && now - h.opened >= std::chrono::seconds(10)) {
                ::close(h.fd);
                h.fd = -1;
            }
            if (h.fd < 0) {
                h.fd = connectFrom(address, port);
                h.opened = now;
                if (h.fd >= 0 && ::send(h.fd, "G", 1, MSG_NOSIGNAL) == 1)
                    ++opened;
            }
            watched.push_back({ h.fd, POLLIN, 0 });
        }
        ::poll(watched.data(), watched.size(), 100);
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].revents && heads[i].fd >= 0) {
                // Anything from the server here is its refusal or the end of the connection.
                ::close(heads[i].fd);
                heads[i].fd = -1;
            }
        }
    }
    for (Head& h : heads)
        if (h.fd >= 0)
            ::close(h.fd);
    return opened;
}

// A client that asks for a large answer and takes 3 MB of it every 40 s until running ends; returns
// true when the server gave it up.
bool slowReader(int port, const std::string& body, const std::atomic<bool>& running, std::atomic<int>& started)
{
    const int fd = clientpick::testing::connectToLoopback(port);
    if (fd < 0)
        return false;
    const int buffer = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const std::string request = "POST /v1/providers/DataSetProvider1/records HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/x-msgpack\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    bool first = true;
    bool gaveUp = false;
    while (running && !gaveUp) {
        std::size_t taken = 0;
        char chunk[65536];
        while (taken < 3 * 1024 * 1024) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 1000) <= 0)
                break;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                gaveUp = true;
                break;
            }
            taken += static_cast<std::size_t>(n);
            if (first) {
                first = false;
                ++started;
            }
        }
        for (int tick = 0; running && !gaveUp && tick < 400; ++tick)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
    return gaveUp;
}

void report(const char* what, const Figures& f, const std::string& more)
{
    const long total = static_cast<long>(f.answeredMs.size()) + f.refused;
    std::printf("%-13s operator: %ld requests, %.1f %% answered, %ld refused or failed; p50 %.1f ms, p99 %.1f ms, "
                "max %.1f ms | /healthz",
        what, total, total ? 100.0 * static_cast<double>(f.answeredMs.size()) / static_cast<double>(total) : 0.0,
        f.refused, percentile(f.answeredMs, 0.5), percentile(f.answeredMs, 0.99), f.worstMs);
    for (const auto& [status, count] : f.health)
        std::printf(" %d x%ld", status, count);
    std::printf(" | %s\n", more.c_str());
    std::fflush(stdout);
}

struct Server {
    pid_t pid = -1;
    int port = 0;
};

Server start(const std::string& binary, const std::string& path, std::vector<std::string> more)
{
    clientpick::testing::ServerLaunch launch;
    launch.binary = binary;
    launch.errorFile = kBinaryDir + "/bench-data/transport-bench-server.log";
    more.insert(more.begin(), { "--database", path, "--listen", "127.0.0.1:0" });
    const clientpick::testing::StartedServer started = clientpick::testing::startServer(more, launch);
    if (started.port == 0) {
        std::fprintf(stderr, "transport_bench: the server did not start\n");
        std::exit(1);
    }
    return { started.pid, started.port };
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const bool check = argc < 2;
    const std::string binary = check ? kBinaryDir + "/bin/clientpick-server" : argv[1];
    const char* secondsText = std::getenv("CLIENTPICK_TRANSPORT_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 30;
    const auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const std::string path = clientpick::bench::benchDatabase("transport", 10000);
    bool holds = true;

    for (const auto& [what, address, count] :
        { std::tuple("heads", "127.0.0.2", 512), std::tuple("reconnecting", "127.0.0.1", 600) }) {
        const Server server = start(binary, path, {});
        std::atomic<bool> running { true };
        long opened = 0;
        std::thread crowd(
            [&, address = address, count = count] { opened = oneByteHeads(address, server.port, count, running); });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Figures f = operatorRequests(server.port, Clock::now() + span);
        running = false;
        crowd.join();
        report(what, f,
            std::to_string(count) + " one-byte heads from " + address + ", opened " + std::to_string(opened)
                + " times");
        const double answered = static_cast<double>(f.answeredMs.size());
        if (answered < 0.99 * (answered + static_cast<double>(f.refused)) || percentile(f.answeredMs, 0.99) >= 1000)
            holds = false;
        clientpick::testing::stopServer(server.pid);
    }

    {
        const Server server = start(binary, path, { "--threads", "2", "--max-bytes", std::to_string(64 << 20) });
        const std::string large = recordsBody(
            "SELECT CAST(LPAD('', 8000, 'x') AS VARCHAR(8000)) AS WIDE FROM CUSTOMER A, CUSTOMER B ROWS 6000");
        std::atomic<bool> running { true };
        std::atomic<int> started { 0 };
        std::atomic<int> gaveUp { 0 };
        std::vector<std::thread> readers;
        for (int i = 0; i < 3; ++i)
            readers.emplace_back([&] { gaveUp += slowReader(server.port, large, running, started) ? 1 : 0; });
        for (int waited = 0; started < 3 && waited < 300; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Figures f = operatorRequests(server.port, Clock::now() + span);
        running = false;
        for (std::thread& t : readers)
            t.join();
        report("slow readers", f,
            "3 readers of 48 MB at 3 MB / 40 s, " + std::to_string(started.load()) + " got a first byte, "
                + std::to_string(gaveUp.load()) + " given up, --threads 2");
        if (f.refused > 0 || f.worstMs >= 2000)
            holds = false;
        clientpick::testing::stopServer(server.pid);
    }
    if (check && !holds) {
        std::printf("transport_bench: the server does not keep its promise beside these clients\n");
        return 1;
    }
    return 0;
}
