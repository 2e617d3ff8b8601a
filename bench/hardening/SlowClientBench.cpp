// Slow clients beside real ones: 64 connections on loopback that each send one header line a second
// and never finish (opened again whenever the server ends one), against one clientpick-server with
// its token and 8 workers. Measures, alone and then beside them, the latency of GET /healthz and of
// one dialog request (a group's member statement), sequentially for CLIENTPICK_SLOW_SECONDS (20 by
// default). A request that fails or takes over 30 s ends the run with an error. Run by make bench;
// `slow_client_bench PATH` runs another clientpick-server binary instead of the build's.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/BenchDatabase.h"
#include "protocol/GetRecordsRequest.h"

extern char** environ;

namespace {

const std::string kBinaryDir = CLIENTPICK_BINARY_DIR;
constexpr int kSlowClients = 64;

using Clock = std::chrono::steady_clock;

// The server under measure, killed when a run fails so that it does not outlive the bench.
pid_t g_server = -1;

[[noreturn]] void fail()
{
    if (g_server > 0)
        ::kill(g_server, SIGKILL);
    std::exit(1);
}

// Starts the server and reads its first line; the port, 0 when it did not start.
int startServer(const std::string& binary, const std::vector<std::string>& arguments, pid_t& pid)
{
    int out[2];
    if (::pipe(out) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args { binary };
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        return 0;
    ::close(out[1]);
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && line.find('\n') == std::string::npos) {
        pollfd p { out[0], POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c[256];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0)
            break;
        line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::size_t colon = line.rfind(':');
    return line.rfind("http://", 0) == 0 && colon != std::string::npos ? std::atoi(line.c_str() + colon + 1) : 0;
}

int connectTo(int port)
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

struct Figures {
    std::vector<double> health;
    std::vector<double> dialog;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

Figures measure(int port, double seconds)
{
    clientpick::packet::GetRecordsRequest request;
    request.count = -1;
    request.options = 1;
    request.commandText = "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME";
    const std::string body = clientpick::packet::encodeRequest(request);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    client.set_keep_alive(true);
    // As the dialog's connection does: the body would otherwise wait for the delayed ACK of the head.
    client.set_tcp_nodelay(true);
    Figures figures;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        auto started = Clock::now();
        auto health = client.Get("/healthz");
        figures.health.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        started = Clock::now();
        auto records = client.Post("/v1/providers/DataSetProvider1/records",
            { { "Authorization", "Bearer bench-token" } }, body, "application/x-msgpack");
        figures.dialog.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!health || health->status != 200 || !records || records->status != 200) {
            std::fprintf(stderr, "slow_client_bench: a request failed (health %d, records %d) after %zu rounds\n",
                health ? health->status : -1, records ? records->status : -1, figures.health.size());
            fail();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return figures;
}

void report(const char* what, const Figures& f)
{
    std::printf("%-28s /healthz p50 %7.2f ms  p99 %8.2f ms  max %8.2f ms | dialog request p50 %7.2f ms  p99 %8.2f "
                "ms  max %8.2f ms  (%zu each)\n",
        what, percentile(f.health, 0.5), percentile(f.health, 0.99), percentile(f.health, 1.0),
        percentile(f.dialog, 0.5), percentile(f.dialog, 0.99), percentile(f.dialog, 1.0), f.health.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string binary = argc > 1 ? argv[1] : kBinaryDir + "/bin/clientpick-server";
    const char* secondsText = std::getenv("CLIENTPICK_SLOW_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 20;
    const std::string tokenFile = kBinaryDir + "/bench-data/bench-token";
    const std::string path = clientpick::bench::benchDatabase("slow-clients", 10000);
    std::ofstream(tokenFile) << "bench-token\n";
    pid_t pid = -1;
    const int port = startServer(
        binary, { "--database", path, "--listen", "127.0.0.1:0", "--threads", "8", "--token-file", tokenFile }, pid);
    g_server = pid;
    if (port == 0) {
        std::fprintf(stderr, "slow_client_bench: the server did not start\n");
        fail();
    }
    report("alone", measure(port, seconds / 2));

    std::atomic<bool> running { true };
    std::atomic<long> cutOff { 0 };
    std::vector<std::thread> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.emplace_back([&, i] {
            int fd = -1;
            for (int line = 0; running; ++line) {
                if (fd < 0) {
                    fd = connectTo(port);
                    const std::string start = "POST /v1/providers/DataSetProvider1/records HTTP/1.1\r\n";
                    if (fd < 0 || ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        continue;
                    }
                }
                const std::string header = "X-Slow-" + std::to_string(i) + "-" + std::to_string(line) + ": 1\r\n";
                pollfd p { fd, POLLIN, 0 };
                if (::poll(&p, 1, 0) > 0 || ::send(fd, header.data(), header.size(), MSG_NOSIGNAL) < 0) {
                    ::close(fd);
                    fd = -1;
                    ++cutOff;
                    continue;
                }
                for (int tick = 0; running && tick < 10; ++tick)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    report("beside 64 slow clients", measure(port, seconds));
    running = false;
    for (std::thread& t : slow)
        t.join();
    std::printf("slow connections the server ended: %ld\n", cutOff.load());
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return 0;
}
