// Small requests first against arrival order: clientpick-server on the 100,000-customer bench
// database with five workers that take every request in arrival order (--small-workers 0), with four
// general ones and one for small requests (the same five workers), and with five general ones and
// one for small requests beside them (the default's shape: the small-request workers come on top of
// --threads). 16 operators move to the largest group of the first grouping (CUST_ID, prefix 1: half
// the table) or open the group list, one after another, so that requests always wait for a worker;
// 4 operators meanwhile look up one customer by its identifier or open the dialog's sample page,
// 50 ms after their last answer.
// Every answer is checked against the same statement answered alone. Reports p50, p99 and the
// longest wait of each kind, and the requests per second. The one-second reuse is off, so a
// repeated statement runs every time, as it does for operators who move between groups; the shared
// results need the change triggers, which the bench database has not. CLIENTPICK_LANE_SECONDS (30)
// sets the length of each run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/BenchDatabase.h"
#include "protocol/GetRecordsRequest.h"
#include "tests/support/ServerProcess.h"

namespace {

constexpr std::uint64_t kCustomers = 100'000;
constexpr int kLargeOperators = 16;
constexpr int kSmallOperators = 4;
constexpr auto kSmallPause = std::chrono::milliseconds(50);

struct Statement {
    std::string provider;
    std::string body;
    long rows = -1; // as answered alone
};

Statement statement(const std::string& provider, const std::string& text)
{
    clientpick::packet::GetRecordsRequest request;
    request.count = -1;
    request.options = 1;
    request.commandText = text;
    return { provider, clientpick::packet::encodeRequest(request), -1 };
}

// The rows of the answer, or -1 for anything but a packet.
long ask(httplib::Client& client, const Statement& s)
{
    auto response = client.Post(("/v1/providers/" + s.provider + "/records").c_str(), s.body, "application/x-msgpack");
    if (!response || response->status != 200 || !response->has_header("X-Recs-Out"))
        return -1;
    return std::stol(response->get_header_value("X-Recs-Out"));
}

struct Latencies {
    std::vector<double> ms;
    void sort() { std::sort(ms.begin(), ms.end()); }
    double at(double q) const { return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(q * double(ms.size() - 1))]; }
};

void Lanes(benchmark::State& state, int threads, int smallWorkers)
{
    const char* secondsText = std::getenv("CLIENTPICK_LANE_SECONDS");
    const auto runFor = std::chrono::seconds(secondsText ? std::atoi(secondsText) : 30);
    const std::string path = clientpick::bench::benchDatabase("customers", kCustomers);
    clientpick::testing::ServerProcess server(path,
        { "--threads", std::to_string(threads), "--small-workers", std::to_string(smallWorkers), "--result-reuse", "0",
            "--statement-timeout", "120" });
    if (server.port() == 0) {
        state.SkipWithError("clientpick-server did not start");
        return;
    }

    std::vector<Statement> large {
        statement("DataSetProvider1", "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = 'T' ORDER BY CUST_ID"),
        statement("DataSetProvider2",
            "SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1) ORDER BY 1"),
    };
    std::vector<Statement> small { statement("DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER") };
    {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(120);
        for (std::vector<Statement>* kind : { &large, &small })
            for (Statement& s : *kind)
                if ((s.rows = ask(client, s)) < 0) {
                    state.SkipWithError("a statement fails when sent alone");
                    return;
                }
        // Identifiers that exist: the city code comes from the generator's draw, so try each.
        for (int n = 1; small.size() < 51 && n < 500; n += 7) {
            for (const char* code : { "TP", "NT", "KL", "TY", "HC", "TC", "CH", "CY", "TN", "KH", "PT", "IL", "HL" }) {
                char id[16];
                std::snprintf(id, sizeof id, "%s%07d", code, n);
                Statement lookup
                    = statement("DataSetProvider1", std::string("SELECT * FROM CUSTOMER WHERE CUST_ID = '") + id + "'");
                if ((lookup.rows = ask(client, lookup)) == 1) {
                    small.push_back(std::move(lookup));
                    break;
                }
            }
        }
    }

    for (auto _ : state) {
        std::atomic<bool> stop { false };
        std::atomic<long> failed { 0 };
        std::mutex lock;
        Latencies smallMs, largeMs;
        const auto start = std::chrono::steady_clock::now();
        auto operatorLoop = [&](int who, const std::vector<Statement>& mix, Latencies& into) {
            httplib::Client client("127.0.0.1", server.port());
            client.set_read_timeout(300);
            client.set_keep_alive(true);
            std::minstd_rand pick(static_cast<unsigned>(who + 1));
            std::vector<double> mine;
            while (!stop) {
                // Half of the small operators' requests are the sample page, half a lookup.
                const std::size_t i = &mix == &small && pick() % 2 ? 0 : pick() % mix.size();
                const auto t0 = std::chrono::steady_clock::now();
                const long rows = ask(client, mix[i]);
                mine.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                if (rows != mix[i].rows)
                    ++failed;
                // An operator who looks something up reads it before the next: without that pause
                // the quick answers would outnumber the waits only because they are quick.
                if (&mix == &small)
                    std::this_thread::sleep_for(kSmallPause);
            }
            std::lock_guard guard(lock);
            into.ms.insert(into.ms.end(), mine.begin(), mine.end());
        };
        std::vector<std::thread> operators;
        for (int i = 0; i < kLargeOperators; ++i)
            operators.emplace_back(operatorLoop, i, std::cref(large), std::ref(largeMs));
        for (int i = 0; i < kSmallOperators; ++i)
            operators.emplace_back(operatorLoop, 100 + i, std::cref(small), std::ref(smallMs));
        std::this_thread::sleep_for(runFor);
        stop = true;
        for (std::thread& t : operators)
            t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        smallMs.sort();
        largeMs.sort();
        state.counters["small_p50_ms"] = smallMs.at(0.5);
        state.counters["small_p99_ms"] = smallMs.at(0.99);
        state.counters["small_max_ms"] = smallMs.at(1.0);
        state.counters["small_per_s"] = double(smallMs.ms.size()) / seconds;
        state.counters["large_p50_ms"] = largeMs.at(0.5);
        state.counters["large_p99_ms"] = largeMs.at(0.99);
        state.counters["large_max_ms"] = largeMs.at(1.0);
        state.counters["large_per_s"] = double(largeMs.ms.size()) / seconds;
        state.counters["errors"] = double(failed.load());
        if (failed != 0)
            state.SkipWithError("answers were not the expected ones");
    }
}

BENCHMARK_CAPTURE(Lanes, arrival_order_5, 5, 0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(Lanes, small_first_4_and_1, 4, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(Lanes, small_first_5_and_1, 5, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
