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

#include "bench/BenchDatabase.h"
#include "protocol/GetRecordsRequest.h"
#include "tests/support/ServerProcess.h"

namespace {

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
    return clientpick::bench::benchDatabase("load", kCustomers);
}

std::vector<std::string> withThreads(unsigned threads, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "--threads", std::to_string(threads) });
    return arguments;
}

// clientpick-server on a free loopback port with that many workers.
class Server : public clientpick::testing::ServerProcess {
public:
    Server(const std::string& path, unsigned threads, std::vector<std::string> more = {})
        : clientpick::testing::ServerProcess(path, withThreads(threads, std::move(more)))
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

// What the server answers to one request of the memory run: its status, and for a packet the rows
// counted when it was sent alone.
struct Expected {
    int status = 200;
    long rows = -1;
};

// One request and whether the answer is the expected one.
bool answersAsExpected(httplib::Client& client, const std::string& provider, const std::string& body, Expected expected)
{
    auto response = client.Post(("/v1/providers/" + provider + "/records").c_str(), body, "application/x-msgpack");
    if (!response || response->status != expected.status)
        return false;
    return expected.status != 200
        || (response->has_header("X-Recs-Out") && std::stol(response->get_header_value("X-Recs-Out")) == expected.rows);
}

// 10,000 requests from 4 clients, each on a connection it keeps as the data layer does: the group
// list, members, free queries and refused ones (a statement that writes, one that does not parse,
// an unknown provider, a body that is no request, a result over the byte ceiling, cut off while it
// is fetched). The server's resident memory is printed at the start, after every 1,000 answers and
// at the end; every answer is checked.
void MemoryAcross10000Requests(benchmark::State& state)
{
    constexpr int kRequests = 10'000;
    constexpr int kMemoryClients = 4;
    // Below the whole table's packet (about 5.4 MB), above any member list.
    Server server(database(), kMemoryClients, { "--max-bytes", "4000000" });
    const long rssStart = server.rss();
    std::vector<Statement> all = statements();
    struct Request {
        std::string provider;
        std::string body;
        Expected expected;
    };
    std::vector<Request> mix;
    for (const Statement& s : all)
        mix.push_back({ s.provider, s.body, {} });
    auto refused = [&](const char* provider, const std::string& text, int status) {
        clientpick::packet::GetRecordsRequest request;
        request.count = -1;
        request.options = 1;
        request.commandText = text;
        mix.push_back({ provider, clientpick::packet::encodeRequest(request), { status, -1 } });
    };
    refused("DataSetProvider1", "UPDATE CUSTOMER SET CUST_NAME = 'x'", 422);
    refused("DataSetProvider1", "SELECT FROM WHERE", 422);
    refused("DataSetProvider9", "SELECT * FROM CUSTOMER", 404);
    refused("DataSetProvider1", "SELECT * FROM CUSTOMER", 422);
    mix.push_back({ "DataSetProvider1", "not a request", { 400, -1 } });
    {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(60);
        for (Request& r : mix) {
            if (r.expected.status != 200)
                continue;
            auto response
                = client.Post(("/v1/providers/" + r.provider + "/records").c_str(), r.body, "application/x-msgpack");
            if (!response || response->status != 200) {
                state.SkipWithError("a statement fails when sent alone");
                return;
            }
            r.expected.rows = std::stol(response->get_header_value("X-Recs-Out"));
        }
    }

    for (auto _ : state) {
        std::atomic<int> next { 0 }, done { 0 }, failed { 0 };
        std::mutex samplesLock;
        std::vector<std::pair<int, long>> samples { { 0, server.rss() } };
        std::vector<std::thread> clients;
        for (int c = 0; c < kMemoryClients; ++c)
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", server.port());
                client.set_read_timeout(60);
                client.set_keep_alive(true);
                for (int i = next++; i < kRequests; i = next++) {
                    // Mostly the dialog's own statements; every fifth request a refused one.
                    const Request& r = i % 5 == 4 ? mix[all.size() + i / 5 % (mix.size() - all.size())]
                                                  : mix[static_cast<std::size_t>(i) % all.size()];
                    if (!answersAsExpected(client, r.provider, r.body, r.expected))
                        ++failed;
                    if (const int n = ++done; n % 1000 == 0) {
                        const long rss = server.rss();
                        std::lock_guard lock(samplesLock);
                        samples.emplace_back(n, rss);
                    }
                }
            });
        for (std::thread& t : clients)
            t.join();
        std::sort(samples.begin(), samples.end());
        std::printf("clientpick-server resident memory: %.1f MiB before the first request\n", double(rssStart) / 1024);
        for (const auto& [n, rss] : samples)
            std::printf("  after %5d requests: %.1f MiB\n", n, double(rss) / 1024);
        std::fflush(stdout);
        const long rssEnd = server.rss();
        const long rssFirst = samples.size() > 1 ? samples[1].second : rssEnd;
        state.counters["rss_start_MiB"] = double(rssStart) / 1024;
        state.counters["rss_after_1000_MiB"] = double(rssFirst) / 1024;
        state.counters["rss_end_MiB"] = double(rssEnd) / 1024;
        state.counters["growth_after_1000_MiB"] = double(rssEnd - rssFirst) / 1024;
        state.counters["errors"] = double(failed.load());
        if (failed != 0)
            state.SkipWithError("answers were not the expected ones");
    }
}

BENCHMARK(LoadRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(MemoryAcross10000Requests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
