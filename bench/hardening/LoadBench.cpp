// The load run: 64 clients at once on loopback against one clientpick-server, for 60 seconds
// (CLIENTPICK_LOAD_SECONDS to change it), each sending the dialog's statements in turn: the group list,
// a group's members and a free query. Every answer is checked (status and row count against the same
// statement answered alone), so an error or a lost request fails the run; the server's resident memory
// is sampled from /proc throughout. Reports requests per second, p50 and p99 latency, and the growth of
// the server's memory after the first tenth of the run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "data/protocol/GetRecordsRequest.h"
#include "tests/support/ServerProcess.h"

namespace {

const std::string kBinaryDir = CLIENTPICK_BINARY_DIR;
constexpr int kClients = 64;
constexpr std::uint64_t kCustomers = 10000;

struct Statement {
    const char* provider;
    std::string text;
    std::string body;
    long rows = -1; // as answered alone
};

const char* const kCities[]
    = { "台北", "新北", "基隆", "桃園", "新竹", "台中", "彰化", "嘉義", "台南", "高雄", "屏東", "宜蘭", "花蓮" };

std::vector<Statement> statements()
{
    std::vector<Statement> all;
    all.push_back({ "DataSetProvider2",
        "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) Order by 1", {},
        -1 });
    for (const char* city : kCities)
        all.push_back({ "DataSetProvider1",
            std::string("SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '") + city + "' ORDER BY CUST_NAME", {},
            -1 });
    all.push_back(
        { "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE CUST_ID STARTING WITH 'C0001' ORDER BY CUST_ID", {}, -1 });
    all.push_back({ "DataSetProvider1", "SELECT FIRST 100 * FROM CUSTOMER ORDER BY CUST_NAME DESC", {}, -1 });
    for (Statement& s : all) {
        clientpick::packet::GetRecordsRequest request;
        request.count = -1;
        request.options = 1;
        request.commandText = s.text;
        s.body = clientpick::packet::encodeRequest(request);
    }
    return all;
}

std::string database()
{
    const std::string folder = kBinaryDir + "/bench-data";
    const std::string path = folder + "/load-" + std::to_string(kCustomers) + ".fdb";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(folder);
        const std::string command = kBinaryDir + "/bin/clientpick-demo-db " + path + " --customers "
            + std::to_string(kCustomers) + " --seed 1 >&2";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "cannot create %s\n", path.c_str());
            std::exit(1);
        }
    }
    return path;
}

// clientpick-server on a free loopback port with that many workers.
class Server : public clientpick::testing::ServerProcess {
public:
    Server(const std::string& path, unsigned threads)
        : clientpick::testing::ServerProcess(path, { "--threads", std::to_string(threads) })
    {
        if (port() == 0) {
            std::fprintf(stderr, "clientpick-server did not start\n");
            std::exit(1);
        }
    }

    // Resident memory in KiB.
    long rss() const
    {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmRSS:"))
                return std::stol(line.substr(6));
        return -1;
    }
};

// The row count of an answer, or -1 for anything but a packet.
long ask(httplib::Client& client, const Statement& s)
{
    auto response = client.Post(
        (std::string("/v1/providers/") + s.provider + "/records").c_str(), s.body, "application/x-msgpack");
    if (!response || response->status != 200)
        return -1;
    return response->has_header("X-Recs-Out") ? std::stol(response->get_header_value("X-Recs-Out")) : -1;
}

void LoadRun(benchmark::State& state)
{
    const char* secondsText = std::getenv("CLIENTPICK_LOAD_SECONDS");
    const auto runFor = std::chrono::seconds(secondsText ? std::atoi(secondsText) : 60);
    Server server(database(), 16);
    std::vector<Statement> all = statements();
    {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(60);
        for (Statement& s : all)
            if ((s.rows = ask(client, s)) < 0) {
                state.SkipWithError("a statement fails when sent alone");
                return;
            }
    }

    for (auto _ : state) {
        std::atomic<long> sent { 0 }, answered { 0 }, failed { 0 };
        std::mutex latencyLock;
        std::vector<double> latencies;
        std::vector<long> rssSamples;
        std::atomic<bool> stop { false };
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", server.port());
                client.set_read_timeout(30);
                client.set_connection_timeout(10);
                std::vector<double> mine;
                for (std::size_t i = static_cast<std::size_t>(c); !stop; ++i) {
                    // Group, member and free statements in turn.
                    const Statement& s = i % 3 == 0 ? all[0] : i % 3 == 1 ? all[1 + i / 3 % 13] : all[14 + i / 3 % 2];
                    ++sent;
                    const auto t0 = std::chrono::steady_clock::now();
                    const long rows = ask(client, s);
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                    if (rows == s.rows)
                        ++answered;
                    else
                        ++failed;
                }
                std::lock_guard lock(latencyLock);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        while (std::chrono::steady_clock::now() - start < runFor) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            rssSamples.push_back(server.rss());
        }
        stop = true;
        for (std::thread& t : clients)
            t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        std::sort(latencies.begin(), latencies.end());
        const auto quantile = [&](double q) {
            return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * double(latencies.size() - 1))];
        };
        // Memory after the first tenth of the run (pools and caches filled) against the end.
        const std::size_t settled = rssSamples.size() / 10;
        const long rssSettled = rssSamples.empty() ? 0 : rssSamples[settled];
        const long rssMax
            = rssSamples.empty() ? 0 : *std::max_element(rssSamples.begin() + long(settled), rssSamples.end());
        state.counters["requests_per_s"] = double(answered) / seconds;
        state.counters["p50_ms"] = quantile(0.50);
        state.counters["p99_ms"] = quantile(0.99);
        state.counters["requests"] = double(sent.load());
        state.counters["errors"] = double(failed.load());
        state.counters["lost"] = double(sent - answered - failed);
        state.counters["rss_settled_MiB"] = double(rssSettled) / 1024;
        state.counters["rss_growth_MiB"] = double(rssMax - rssSettled) / 1024;
        state.counters["rss_end_MiB"] = rssSamples.empty() ? 0 : double(rssSamples.back()) / 1024;
        if (failed != 0 || sent != answered + failed)
            state.SkipWithError("requests failed or were lost under load");
    }
}

BENCHMARK(LoadRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
