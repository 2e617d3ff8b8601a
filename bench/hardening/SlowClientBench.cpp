// Slow clients beside real ones: 64 connections on loopback that each send one header line a second
// and never finish (opened again whenever the server ends one), against one clientpick-server with
// its token and 8 workers. Measures, alone and then beside them, the latency of GET /healthz and of
// one dialog request (a group's member statement), sequentially for CLIENTPICK_SLOW_SECONDS (20 by
// default). A request that fails or takes over 30 s ends the run with an error. Run by make bench;
// `slow_client_bench PATH` runs another clientpick-server binary instead of the build's.

#include <poll.h>
#include <sys/socket.h>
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
#include "tests/support/ServerProcess.h"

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
    clientpick::testing::ServerLaunch launch;
    launch.binary = binary;
    const clientpick::testing::StartedServer started = clientpick::testing::startServer(
        { "--database", path, "--listen", "127.0.0.1:0", "--threads", "8", "--token-file", tokenFile }, launch);
    const pid_t pid = started.pid;
    const int port = started.port;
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
                    fd = clientpick::testing::connectToLoopback(port);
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
    clientpick::testing::stopServer(pid);
    return 0;
}
