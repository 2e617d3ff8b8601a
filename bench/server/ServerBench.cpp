// The server's cost against the engine's own: each dialog statement fetched by the raw Firebird
// interface, through the provider module (dlopen, get_records, decode) and through clientpick-server
// over loopback HTTP (request, packet, decode), side by side; and 16 or 64 clients at once on member
// statements, the 64 also with the server and the clients on disjoint halves of the processors, each
// run printing the processors the server and the clients kept busy. Databases are made once by clientpick-demo-db and
// kept under build/bench-data. CLIENTPICK_BENCH_LARGE=1 adds the 1,000,000-customer database.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <httplib.h>
#include <msgpack.hpp>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/BenchDatabase.h"
#include "protocol/GetRecordsRequest.h"
#include "protocol/ProviderModuleApi.h"
#include "server/ChangeEvents.h"
#include "server/FirebirdClient.h"
#include "tests/support/FirebirdAttachment.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/ServerProcess.h"

namespace {

const std::string kBinaryDir = CLIENTPICK_BINARY_DIR;

struct Statement {
    const char* name;
    const char* provider;
    const char* text;
    // The engine's floor for the same rows, fetched raw: the built-in SUBSTRING written by hand with
    // the best plan (a natural scan and a sort, docs/performance.md) for the group statement,
    // STARTING WITH on the plain index for the member statements.
    const char* floor;
    // The goal: the whole path over HTTP at most this many times the floor.
    double goal = 0;
};

const Statement kStatements[] = {
    { "group", "DataSetProvider2",
        "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) Order by 1",
        "SELECT SUBSTRING(CUST_NAME FROM 1 FOR 2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTRING(CUST_NAME FROM 1 FOR "
        "2) PLAN SORT (CUSTOMER NATURAL) Order by 1",
        1.1 },
    { "member", "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME",
        "SELECT * FROM CUSTOMER WHERE CUST_NAME STARTING WITH '台北' ORDER BY CUST_NAME", 1.3 },
    // One of the forty small CUST_NAME groups (273 customers at 100,000), the common move in the grid.
    { "member-small", "DataSetProvider1",
        "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '三商' ORDER BY CUST_NAME",
        "SELECT * FROM CUSTOMER WHERE CUST_NAME STARTING WITH '三商' ORDER BY CUST_NAME", 1.3 },
    { "all", "DataSetProvider1", "SELECT * FROM CUSTOMER", "SELECT * FROM CUSTOMER", 1.3 },
};

const char* const kCities[]
    = { "台北", "新北", "基隆", "桃園", "新竹", "台中", "彰化", "嘉義", "台南", "高雄", "屏東", "宜蘭", "花蓮" };

std::string database(std::uint64_t customers)
{
    return clientpick::bench::benchDatabase("customers", customers);
}

// Reads a packet the way a client must: every cell visited, every text's bytes touched.
struct CountingVisitor : msgpack::null_visitor {
    std::size_t cells = 0;
    std::size_t bytes = 0;
    bool visit_nil()
    {
        ++cells;
        return true;
    }
    bool visit_boolean(bool)
    {
        ++cells;
        return true;
    }
    bool visit_positive_integer(std::uint64_t)
    {
        ++cells;
        return true;
    }
    bool visit_negative_integer(std::int64_t)
    {
        ++cells;
        return true;
    }
    bool visit_float64(double)
    {
        ++cells;
        return true;
    }
    bool visit_str(const char* p, std::uint32_t size)
    {
        ++cells;
        bytes += size ? static_cast<unsigned char>(p[size - 1]) + size : 0;
        return true;
    }
    bool visit_bin(const char*, std::uint32_t size)
    {
        ++cells;
        bytes += size;
        return true;
    }
};

// How long the last decode took, so that a path's time splits into getting the packet and
// decoding it.
double g_lastDecodeMs = 0;

std::size_t decode(const std::string& packet)
{
    const auto start = std::chrono::steady_clock::now();
    struct Stopwatch {
        std::chrono::steady_clock::time_point start;
        ~Stopwatch()
        {
            g_lastDecodeMs
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    } stopwatch { start };
    CountingVisitor visitor;
    std::size_t offset = 0;
    if (!msgpack::parse(packet.data(), packet.size(), offset, visitor))
        std::abort();
    return visitor.cells + visitor.bytes;
}

// The medians of one run in milliseconds, printed as a table at the end.
std::map<std::string, double> g_seconds;
std::mutex g_secondsMutex;

// Each goal of the run beside its figure, printed at the end: a ratio to a floor (target the most
// times the floor) or a figure of its own (target its bound; atLeast for a least rate).
struct Goal {
    std::string name;
    double figure;
    double floor; // 0: none
    double target;
    const char* unit;
    bool atLeast = false;
};
std::vector<Goal> g_goals;

// ---- provider module -------------------------------------------------------------------------

class Module {
public:
    explicit Module(const std::string& path)
    {
        m_library = ::dlopen((kBinaryDir + "/lib/libClientPickProvider.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto getApi = reinterpret_cast<ClientPickProviderGetApiFn>(::dlsym(m_library, CLIENTPICK_PROVIDER_ENTRY_POINT));
        m_api = getApi();
        const ClientPickSetting settings[] = { { "Database", path.c_str() }, { "MaxRows", "0" }, { "MaxBytes", "0" } };
        ClientPickBuffer error {};
        m_server = m_api->create(settings, 3, &error);
        if (!m_server) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(error.size), error.data);
            std::exit(1);
        }
    }
    ~Module()
    {
        m_api->destroy(m_server);
        ::dlclose(m_library);
    }

    std::size_t open(const Statement& s)
    {
        ClientPickBuffer packet {}, owner {}, error {};
        std::int32_t recsOut = 0;
        const std::string text = s.text;
        if (m_api->get_records(m_server, s.provider, -1, 1, text.data(), text.size(), nullptr, 0, nullptr, 0, &recsOut,
                &packet, &owner, &error)
            != 0) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(error.size), error.data);
            std::exit(1);
        }
        // A client keeps the packet it decodes: take it as a string, as the connection does.
        const std::string bytes(packet.data, packet.size);
        m_api->release_buffer(&packet);
        m_api->release_buffer(&owner);
        return decode(bytes);
    }

private:
    void* m_library = nullptr;
    const ClientPickProviderApi* m_api = nullptr;
    void* m_server = nullptr;
};

// ---- clientpick-server -----------------------------------------------------------------------

// clientpick-server on a free loopback port, without ceilings: a bench fetches whole tables.
class ServerProcess : public clientpick::testing::ServerProcess {
public:
    // cold: without the one-second reuse, so that every request of a round runs its statement.
    ServerProcess(const std::string& path, unsigned threads, bool cold = false)
        : clientpick::testing::ServerProcess(path,
            { "--threads", std::to_string(threads), "--max-rows", "0", "--max-bytes", "0", "--result-reuse",
                cold ? "0" : "1000" })
    {
        if (port() == 0) {
            std::fprintf(stderr, "clientpick-server did not start\n");
            std::exit(1);
        }
    }

    // The most resident memory the server has had, in MiB.
    double peakMiB() const
    {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:"))
                return std::stod(line.substr(6)) / 1024;
        return -1;
    }
};

std::string requestBody(const char* text)
{
    clientpick::packet::GetRecordsRequest request;
    request.count = -1;
    request.options = 1;
    request.commandText = text;
    return clientpick::packet::encodeRequest(request);
}

// Posts the request and takes the answer as the data layer's connection does: into one buffer of
// the announced Content-Length, then decoded (or, with decodeIt false, only received).
std::size_t post(httplib::Client& client, const char* provider, const std::string& body, bool decodeIt = true)
{
    httplib::Request request;
    request.method = "POST";
    request.path = std::string("/v1/providers/") + provider + "/records";
    request.headers.emplace("Accept", "application/x-msgpack");
    request.headers.emplace("Content-Type", "application/x-msgpack");
    request.body = body;
    std::string answer;
    request.response_handler = [&](const httplib::Response& response) {
        const std::string length = response.get_header_value("Content-Length");
        if (!length.empty())
            answer.reserve(std::stoull(length));
        return true;
    };
    request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        answer.append(data, size);
        return true;
    };
    const httplib::Result response = client.send(request);
    if (!response || response->status != 200) {
        std::fprintf(stderr, "request failed: %s\n", response ? answer.c_str() : "no answer");
        std::exit(1);
    }
    return decodeIt ? decode(answer) : answer.size();
}

// ---- benchmarks ------------------------------------------------------------------------------

// The server process gets a copy of the database of its own: the embedded engine holds a database
// file for one process, and the raw fetch runs in this one. Interleaving the three paths round by
// round keeps the noise of a shared machine out of the ratios.
std::string serverCopy(const std::string& path)
{
    const std::string copy = path.substr(0, path.size() - 4) + "-server.fdb";
    if (!std::filesystem::exists(copy)
        || std::filesystem::last_write_time(copy) < std::filesystem::last_write_time(path))
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

template <class Run> double milliseconds(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One dialog statement, fetched in each round by the raw engine, the provider module and
// clientpick-server; the counters are the medians and the ratios to the raw engine.
void sideBySide(benchmark::State& state, std::uint64_t customers, const Statement& s)
{
    const std::string path = database(customers);
    ServerProcess server(serverCopy(path), 2, true);
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(600);
    client.set_keep_alive(true); // as the data layer's connection does
    client.set_tcp_nodelay(true);
    const std::string body = requestBody(s.text);
    clientpick::testing::FirebirdAttachment raw(path);
    Module module(path);
    // Warm every cache once.
    raw.fetchAll(s.text);
    module.open(s);
    post(client, s.provider, body);

    raw.fetchAll(s.floor);
    // The dialog's own statements once more from a server whose results are kept for every client.
    const bool dialogStatement = std::string(s.name) != "all";
    std::optional<ServerProcess> warmServer;
    std::optional<httplib::Client> warmClient;
    if (dialogStatement) {
        warmServer.emplace(clientpick::bench::warmCopy(path), 2);
        warmClient.emplace("127.0.0.1", warmServer->port());
        warmClient->set_read_timeout(600);
        warmClient->set_keep_alive(true);
        warmClient->set_tcp_nodelay(true); // as the data layer's connection does
        post(*warmClient, s.provider, body);
    }
    std::vector<double> warmTimes;

    std::vector<double> rawTimes, floorTimes, moduleTimes, httpTimes, moduleDecodes, httpDecodes;
    // The order turns every round, so no path always runs right after another one's large result.
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            switch ((round + i) % 4) {
            case 0:
                rawTimes.push_back(milliseconds([&] { return raw.fetchAll(s.text); }));
                break;
            case 3:
                floorTimes.push_back(milliseconds([&] { return raw.fetchAll(s.floor); }));
                break;
            case 1:
                moduleTimes.push_back(milliseconds([&] { return module.open(s); }));
                moduleDecodes.push_back(g_lastDecodeMs);
                break;
            default:
                httpTimes.push_back(milliseconds([&] { return post(client, s.provider, body); }));
                httpDecodes.push_back(g_lastDecodeMs);
                break;
            }
        }
        ++round;
        state.SetIterationTime(httpTimes.back() / 1000.0);
        if (warmClient)
            warmTimes.push_back(milliseconds([&] { return post(*warmClient, s.provider, body); }));
    }
    const double r = median(rawTimes), f = median(floorTimes), m = median(moduleTimes), h = median(httpTimes);
    state.counters["raw_ms"] = r;
    state.counters["module_ms"] = m;
    state.counters["http_ms"] = h;
    state.counters["module_x"] = m / r;
    state.counters["http_x"] = h / r;
    state.counters["floor_ms"] = f;
    // Each path without its decode: the packet in hand, in process and over HTTP.
    state.counters["module_packet_ms"] = m - median(moduleDecodes);
    state.counters["http_packet_ms"] = h - median(httpDecodes);
    state.counters["decode_ms"] = median(moduleDecodes);
    state.counters["server_peak_MiB"] = server.peakMiB();
    state.counters["http_x_floor"] = h / f;
    std::lock_guard lock(g_secondsMutex);
    const std::string n = std::to_string(customers);
    g_goals.push_back({ n + "/" + s.name + " cold: HTTP vs floor", h, f, s.goal, "ms" });
    if (!warmTimes.empty()) {
        state.counters["http_warm_ms"] = median(warmTimes);
        g_goals.push_back({ n + "/" + s.name + " warm: HTTP, kept result", median(warmTimes), f, 0, "ms" });
    }
    g_seconds[std::to_string(customers) + "/" + s.name + "/raw"] = r;
    g_seconds[std::to_string(customers) + "/" + s.name + "/module"] = m;
    g_seconds[std::to_string(customers) + "/" + s.name + "/http"] = h;
    g_seconds[std::to_string(customers) + "/" + s.name + "/floor"] = f;
}

// An opening of a group list as the dialog makes it: the same member statement twice in a row on one
// connection. The second gets the server's kept result; the ratio is the opening against one.
void opening(benchmark::State& state, std::uint64_t customers)
{
    ServerProcess server(serverCopy(database(customers)), 2);
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(600);
    client.set_keep_alive(true); // as the data layer's connection does
    client.set_tcp_nodelay(true);
    std::vector<double> ones, twos;
    std::size_t city = 0;
    for (auto _ : state) {
        const std::string body = requestBody((std::string("SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '")
            + kCities[city++ % 13] + "' ORDER BY CUST_NAME")
                                                 .c_str());
        const double first = milliseconds([&] { return post(client, "DataSetProvider1", body); });
        const double second = milliseconds([&] { return post(client, "DataSetProvider1", body); });
        ones.push_back(first);
        twos.push_back(first + second);
        state.SetIterationTime((first + second) / 1000.0);
    }
    state.counters["one_ms"] = median(ones);
    state.counters["opening_ms"] = median(twos);
    state.counters["opening_x_one"] = median(twos) / median(ones);
}

// ---- processors and CPU time ------------------------------------------------------------------

// The processors this thread may run on.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// Keeps the calling thread, and every thread or process it starts from now on, on those processors.
void runOn(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

std::string cpuList(const std::vector<int>& cpus)
{
    std::string list;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        list += (list.empty() ? "" : ",") + std::to_string(cpus[i]) + (j > i ? "-" + std::to_string(cpus[j]) : "");
        i = j + 1;
    }
    return list;
}

// The CPU seconds a process or thread has used (/proc/.../stat, user and system).
double cpuSeconds(const std::string& statPath)
{
    std::ifstream in(statPath);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Every thread's CPU seconds of a process, by thread id.
std::map<int, double> threadSeconds(pid_t pid)
{
    std::map<int, double> seconds;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            seconds[std::atoi(entry->d_name)] = cpuSeconds(tasks + "/" + entry->d_name + "/stat");
        }
        ::closedir(dir);
    }
    return seconds;
}

double ownCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Clients at once, each with its own kept-alive connection, sending member statements for the city
// groups; warm: the server keeps the dialog's results for every client (the change events installed).
// The CUST_NAME groups of two characters with at most limit customers, as the group list shows them.
std::vector<std::string> smallGroups(int port, long limit)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600);
    const httplib::Result answer
        = client.Post("/v1/providers/DataSetProvider2/records", httplib::Headers { { "Accept", "application/json" } },
            "{\"count\":-1,\"options\":1,\"commandText\":\"SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER "
            "GROUP BY SUBSTR(CUST_NAME,1,2) ORDER BY 1\"}",
            "application/json");
    std::vector<std::string> groups;
    if (!answer || answer->status != 200)
        return groups;
    // "rows":[["三商",273],...]: the group names hold no quote.
    const std::string& body = answer->body;
    for (std::size_t at = body.find("\"rows\":[") + 8; (at = body.find("[\"", at)) != std::string::npos;) {
        const std::size_t end = body.find('"', at + 2);
        const std::string name = body.substr(at + 2, end - at - 2);
        const long count = std::strtol(body.c_str() + end + 2, nullptr, 10);
        if (count <= limit)
            groups.push_back(name);
        at = end;
    }
    return groups;
}

// pinned: clientpick-server runs on the first half of the processors this bench may use and the
// clients on the other half, so that the clients' receiving and decoding takes nothing from the
// server and the rate is the server's (what it sustains on that half), not the machine's.
void concurrentMembers(benchmark::State& state, std::uint64_t customers, unsigned clientCount,
    unsigned requestsPerClient, unsigned threads, bool warm, bool small, bool decodeAnswers, bool pinned)
{
    const std::string path = database(customers);
    const std::vector<int> allCpus = allowedCpus();
    if (pinned && allCpus.size() < 4) {
        state.SkipWithError("fewer than 4 processors to split");
        return;
    }
    const std::vector<int> serverCpus(allCpus.begin(), allCpus.begin() + static_cast<long>(allCpus.size() / 2));
    const std::vector<int> clientCpus(allCpus.begin() + static_cast<long>(allCpus.size() / 2), allCpus.end());
    struct Restore {
        const std::vector<int>& cpus;
        ~Restore() { runOn(cpus); }
    } restore { allCpus };
    if (pinned)
        runOn(serverCpus); // the server process inherits it
    ServerProcess server(warm ? clientpick::bench::warmCopy(path) : serverCopy(path), threads, !warm);
    if (pinned)
        runOn(clientCpus); // this thread and the client threads it starts
    std::vector<std::string> bodies;
    for (const std::string& group :
        small ? smallGroups(server.port(), 1000) : std::vector<std::string>(std::begin(kCities), std::end(kCities)))
        bodies.push_back(requestBody(
            (std::string("SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '") + group + "' ORDER BY CUST_NAME")
                .c_str()));
    if (bodies.empty()) {
        state.SkipWithError("no groups");
        return;
    }
    state.counters["groups"] = static_cast<double>(bodies.size());
    if (warm) {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(600);
        for (const std::string& body : bodies)
            post(client, "DataSetProvider1", body);
    }
    for (auto _ : state) {
        std::vector<double> latencies;
        std::mutex latencyMutex;
        const std::map<int, double> serverThreadsBefore = threadSeconds(server.pid());
        const double serverBefore = cpuSeconds("/proc/" + std::to_string(server.pid()) + "/stat");
        const double clientsBefore = ownCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (unsigned c = 0; c < clientCount; ++c) {
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", server.port());
                client.set_read_timeout(600);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                std::vector<double> mine;
                for (unsigned r = 0; r < requestsPerClient; ++r)
                    mine.push_back(milliseconds([&] {
                        return post(client, "DataSetProvider1", bodies[(c + r) % bodies.size()], decodeAnswers);
                    }));
                std::lock_guard lock(latencyMutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        }
        for (std::thread& t : clients)
            t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        // Where the time went: the server's processors in use, its connection thread's (the main
        // thread, which runs the event loop) and busiest thread's share of the wall time, and the
        // clients' processors in use (this process).
        const double serverCores
            = (cpuSeconds("/proc/" + std::to_string(server.pid()) + "/stat") - serverBefore) / seconds;
        const double clientCores = (ownCpuSeconds() - clientsBefore) / seconds;
        double connectionThread = 0, busiestThread = 0;
        for (const auto& [tid, used] : threadSeconds(server.pid())) {
            const auto before = serverThreadsBefore.find(tid);
            const double share = (used - (before == serverThreadsBefore.end() ? 0 : before->second)) / seconds * 100;
            if (tid == server.pid())
                connectionThread = share;
            busiestThread = std::max(busiestThread, share);
        }
        state.counters["server_cores"] = serverCores;
        state.counters["conn_thread_pct"] = connectionThread;
        state.counters["busiest_thread_pct"] = busiestThread;
        state.counters["client_cores"] = clientCores;
        std::sort(latencies.begin(), latencies.end());
        const double rate = static_cast<double>(latencies.size()) / seconds;
        const double p50 = latencies[latencies.size() / 2];
        const double p99 = latencies[latencies.size() * 99 / 100];
        state.counters["req_per_s"] = rate;
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["max_ms"] = latencies.back();
        state.counters["server_peak_MiB"] = server.peakMiB();
        if (clientCount == 64) {
            std::lock_guard lock(g_secondsMutex);
            const std::string name = std::to_string(customers) + "/64 clients " + (warm ? "warm" : "cold")
                + (small ? ", small groups" : "") + (decodeAnswers ? "" : ", received only")
                + (pinned ? ", pinned (server CPUs " + cpuList(serverCpus) + ", clients " + cpuList(clientCpus) + ")"
                          : "");
            g_goals.push_back({ name + ": p99 vs p50", p99, p50, 3, "ms" });
            g_goals.push_back({ name + ": p99", p99, 0, 1000, "ms" });
            g_goals.push_back({ name + ": requests/s", rate, 0, warm && !small ? 1000.0 : 0.0, "/s", true });
            g_goals.push_back({ name + ": server peak resident", server.peakMiB(), 0, 0, "MiB" });
            g_goals.push_back({ name + ": server CPUs busy", serverCores, 0, 0, "cpu" });
            g_goals.push_back({ name + ": server connection thread busy", connectionThread, 0, 0, "%" });
            g_goals.push_back({ name + ": clients' CPUs busy", clientCores, 0, 0, "cpu" });
        }
    }
}

// How long after a commit by another attachment the server's answer shows it: a Firebird server of
// the bench's own on loopback, clientpick-server on it with the change events installed, a member
// statement asked again and again on one connection until it carries the new name.
void staleness(benchmark::State& state)
{
    clientpick::testing::FirebirdServer firebird(2000);
    if (!firebird.running()) {
        state.SkipWithError(firebird.why().c_str());
        return;
    }
    clientpick::testing::FirebirdAttachment admin(firebird.database(), firebird.password());
    for (const std::string& statement : clientpick::server::changeEventStatements())
        admin.execute(statement);
    clientpick::testing::ServerProcess server(
        firebird.database(), { "--user", "SYSDBA", "--password-file", firebird.passwordFile(), "--threads", "2" });
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const char* member = "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'TP' ORDER BY CUST_ID";
    const auto firstName = [&] {
        const std::string body = std::string("{\"count\":1,\"options\":1,\"commandText\":\"") + member + "\"}";
        const httplib::Result answer = client.Post("/v1/providers/DataSetProvider1/records",
            httplib::Headers { { "Accept", "application/json" } }, body, "application/json");
        return answer && answer->status == 200 ? answer->body : std::string();
    };
    std::vector<double> delays;
    int round = 0;
    for (auto _ : state) {
        const std::string name = "stale" + std::to_string(round++);
        firstName();
        admin.execute("UPDATE CUSTOMER SET CUST_NAME = '" + name
            + "' WHERE CUST_ID = (SELECT MIN(CUST_ID) FROM CUSTOMER WHERE CUST_ID STARTING WITH 'TP')");
        const auto committed = std::chrono::steady_clock::now();
        while (firstName().find(name) == std::string::npos) {
            if (std::chrono::steady_clock::now() - committed > std::chrono::seconds(30)) {
                state.SkipWithError("the change was not seen within 30 s");
                return;
            }
        }
        delays.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - committed).count());
        state.SetIterationTime(delays.back() / 1000.0);
    }
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["max_ms"] = delays.back();
    std::lock_guard lock(g_secondsMutex);
    g_goals.push_back({ "commit to answer (event staleness), median", delays[delays.size() / 2], 0, 0, "ms" });
    g_goals.push_back({ "commit to answer (event staleness), max", delays.back(), 0, 0, "ms" });
}

void registerAll(std::uint64_t customers, int rounds, bool concurrent)
{
    for (const Statement& s : kStatements)
        benchmark::RegisterBenchmark((std::to_string(customers) + "/" + s.name).c_str(), sideBySide, customers, s)
            ->UseManualTime()
            ->Iterations(rounds)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::to_string(customers) + "/member/opening").c_str(), opening, customers)
        ->UseManualTime()
        ->Iterations(rounds * 2)
        ->Unit(benchmark::kMillisecond);
    if (!concurrent)
        return;
    benchmark::RegisterBenchmark((std::to_string(customers) + "/member/16-clients").c_str(), concurrentMembers,
        customers, 16u, 20u, 16u, false, false, true, false)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // 64 clients on the default 8 workers: cold (every statement runs) and warm (results kept).
    for (const bool warm : { false, true })
        benchmark::RegisterBenchmark(
            (std::to_string(customers) + "/member/64-clients-" + (warm ? "warm" : "cold")).c_str(), concurrentMembers,
            customers, 64u, warm ? 60u : 10u, 8u, warm, false, true, false)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    // The same 64 clients that only receive the answers: what the server and the transport sustain,
    // without the clients' decoding on the same machine.
    benchmark::RegisterBenchmark((std::to_string(customers) + "/member/64-clients-warm-received").c_str(),
        concurrentMembers, customers, 64u, 60u, 8u, true, false, false, false)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // The same warm 64 clients with the server and the clients on disjoint halves of the processors:
    // the server's own rate over the city groups, decoding and only receiving.
    for (const bool decodeAnswers : { true, false })
        benchmark::RegisterBenchmark(
            (std::to_string(customers) + "/member/64-clients-warm-pinned" + (decodeAnswers ? "" : "-received")).c_str(),
            concurrentMembers, customers, 64u, 60u, 8u, true, false, decodeAnswers, true)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    // The server's own rate from memory: the groups of at most 1,000 customers (40 of 53 at 100,000).
    benchmark::RegisterBenchmark((std::to_string(customers) + "/member/64-clients-warm-small").c_str(),
        concurrentMembers, customers, 64u, 200u, 8u, true, true, true, false)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

void printRatios()
{
    std::printf("\n%-22s %10s %11s %7s %9s %7s %9s %9s\n", "statement (medians)", "raw ms", "module ms", "x raw",
        "http ms", "x raw", "floor ms", "x floor");
    for (const auto& [key, raw] : g_seconds) {
        if (!key.ends_with("/raw"))
            continue;
        const std::string base = key.substr(0, key.size() - 4);
        const double module = g_seconds[base + "/module"];
        const double http = g_seconds[base + "/http"];
        const double floor = g_seconds[base + "/floor"];
        std::printf("%-22s %10.1f %11.1f %7.2f %9.1f %7.2f %9.1f %9.2f\n", base.c_str(), raw, module, module / raw,
            http, http / raw, floor, http / floor);
    }
}

// Every goal beside its figure and its floor.
void printGoals()
{
    int width = 52;
    for (const Goal& g : g_goals)
        width = std::max(width, static_cast<int>(g.name.size()));
    std::printf(
        "\n%-*s %11s %11s %8s %9s %5s\n", width, "goal (medians)", "figure", "floor", "x floor", "target", "met");
    for (const Goal& g : g_goals) {
        const bool ratio = g.floor > 0;
        const double value = ratio ? g.figure / g.floor : g.figure;
        const char* met = g.target <= 0 ? "" : (g.atLeast ? value >= g.target : value <= g.target) ? "yes" : "NO";
        char floor[32] = "", times[32] = "", target[32] = "";
        if (ratio) {
            std::snprintf(floor, sizeof floor, "%.1f %s", g.floor, g.unit);
            std::snprintf(times, sizeof times, "%.2f", value);
        }
        if (g.target > 0)
            std::snprintf(target, sizeof target, ratio ? "<= %.2fx" : g.atLeast ? ">= %.0f" : "<= %.0f", g.target);
        std::printf(
            "%-*s %8.1f %-3s %10s %8s %9s %5s\n", width, g.name.c_str(), g.figure, g.unit, floor, times, target, met);
    }
}

} // namespace

int main(int argc, char** argv)
{
    clientpick::server::prepareEmbeddedFolders();
    registerAll(100'000, 5, true);
    benchmark::RegisterBenchmark("change-events/staleness", staleness)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    if (const char* large = std::getenv("CLIENTPICK_BENCH_LARGE"); large && std::string(large) == "1")
        registerAll(1'000'000, 3, false); // a member statement takes seconds here
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    printGoals();
    return 0;
}
