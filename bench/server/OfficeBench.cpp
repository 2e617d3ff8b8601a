// A whole office on one clientpick-server: operators, each on a kept-alive connection of its own, doing
// what operators do, in the mix that an office's statement logs show: 6 % dialog openings (a first
// dialog's start-up: the sample, the group list of CUST_ID by one character twice with its member
// statements, as Statements.cpp writes them), 10 % changes of the grouping field or the prefix length
// (a group statement and its two member statements), 4 % free queries (a customer looked up by its
// CUST_ID) and 80 % moves in the group grid (one member statement). Each request's time is taken on
// the operator's side, answer received whole (not decoded); p50, p99 and the longest are printed per
// kind against the goals, with and without the shared results, then one operator's warm opening.
//
//   office_bench [--customers N] [--operators 64,256] [--seconds S] [--warmup S] [--cache on|off|both]
//                [--threads N] [--log-statements FILE]
//
// Without arguments: 100,000 customers, 64 operators, 20 s after 5 s of warming up, both caches (make
// bench), on the server's default of 8 workers (the tests' server runs 2). make office-bench runs the office at
// 1,000,000 customers with 64 and 256 operators.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/BenchDatabase.h"
#include "protocol/GetRecordsRequest.h"
#include "protocol/PacketReader.h"
#include "server/ChangeEvents.h"
#include "tests/support/FirebirdAttachment.h"
#include "tests/support/ServerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::uint64_t customers = 100'000;
    std::vector<unsigned> operators { 64 };
    double seconds = 20;
    double warmup = 5;
    std::vector<bool> caches { false, true };
    unsigned threads = 8; // clientpick-server's default
    std::string statementLog; // the server's --log-statements, to see where the time goes; none when empty
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--customers") {
            o.customers = std::stoull(value);
        } else if (name == "--operators") {
            o.operators.clear();
            std::stringstream list(value);
            for (std::string n; std::getline(list, n, ',');)
                o.operators.push_back(static_cast<unsigned>(std::stoul(n)));
        } else if (name == "--seconds") {
            o.seconds = std::stod(value);
        } else if (name == "--warmup") {
            o.warmup = std::stod(value);
        } else if (name == "--threads") {
            o.threads = static_cast<unsigned>(std::stoul(value));
        } else if (name == "--log-statements") {
            o.statementLog = value;
        } else if (name == "--cache") {
            o.caches = value == "on" ? std::vector<bool> { true }
                : value == "off"     ? std::vector<bool> { false }
                                     : std::vector<bool> { false, true };
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
    return o;
}

// The kinds a request is counted under, and each one's goal for p99 in milliseconds.
enum Kind { Lookup, Repeat, Sample, Group, Member, Opening, kKinds };
const char* const kKindNames[kKinds]
    = { "lookup", "repeat (reuse/cache)", "sample", "group", "member", "dialog opening (whole)" };
const double kGoalP99[kKinds] = { 100, 100, 3000, 3000, 3000, 3000 };
constexpr double kGoalLongest = 10'000;

const char* const kFields[] = { "CUST_ID", "CUST_NAME", "SALES_ID" };

std::string literal(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    return out + "'";
}

std::string groupStatement(const std::string& field, int length, const char* ending)
{
    const std::string n = std::to_string(length);
    return "SELECT SUBSTR(" + field + ",1," + n + ") AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(" + field + ",1," + n
        + ending;
}

std::string memberStatement(const std::string& field, int length, std::string_view id)
{
    return "SELECT * FROM CUSTOMER WHERE substr(" + field + ",1," + std::to_string(length) + ") = " + literal(id)
        + " ORDER BY " + field;
}

// One operator's connection: posts a statement and takes its answer whole; a group list's answer is
// kept to read its groups.
class Desk {
public:
    explicit Desk(int port)
        : m_client("127.0.0.1", port)
    {
        m_client.set_read_timeout(300);
        m_client.set_keep_alive(true);
        m_client.set_tcp_nodelay(true);
    }

    // The answer's bytes (kept only when keep is set); false when the request failed.
    bool post(const char* provider, const std::string& text, bool keep, std::string& answer)
    {
        clientpick::packet::GetRecordsRequest body;
        body.count = -1;
        body.options = 1;
        body.commandText = text;
        httplib::Request request;
        request.method = "POST";
        request.path = std::string("/v1/providers/") + provider + "/records";
        request.headers.emplace("Content-Type", "application/x-msgpack");
        request.body = clientpick::packet::encodeRequest(body);
        answer.clear();
        request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
            if (keep)
                answer.append(data, size);
            return true;
        };
        const httplib::Result response = m_client.send(request);
        return response && response->status == 200;
    }

private:
    httplib::Client m_client;
};

std::vector<std::string> groupIds(const std::string& packet)
{
    std::vector<std::string> ids;
    try {
        clientpick::packet::PacketReader reader(packet);
        while (reader.nextRow()) {
            const clientpick::packet::Cell id = reader.readCell(0);
            reader.readCell(1);
            if (id.type == clientpick::packet::Cell::Type::Bytes && !id.bytes.empty())
                ids.emplace_back(id.bytes);
        }
    } catch (const std::exception&) {
    }
    return ids;
}

struct Times {
    std::vector<double> ms[kKinds];
    unsigned failures = 0;
    void merge(const Times& other)
    {
        for (int k = 0; k < kKinds; ++k)
            ms[k].insert(ms[k].end(), other.ms[k].begin(), other.ms[k].end());
        failures += other.failures;
    }
};

// What one operator does until the end; times are counted only after the warm-up.
class Operator {
public:
    Operator(int port, unsigned seed, const std::vector<std::string>& customerIds)
        : m_desk(port)
        , m_random(seed)
        , m_customerIds(customerIds)
    {
    }

    void run(Clock::time_point counted, Clock::time_point end)
    {
        open(counted);
        while (Clock::now() < end) {
            const int roll = std::uniform_int_distribution<int>(0, 99)(m_random);
            if (roll < 6)
                open(counted);
            else if (roll < 16)
                regroup(counted);
            else if (roll < 20)
                lookUp(counted);
            else
                move(counted);
        }
    }

    const Times& times() const { return m_times; }

private:
    // Runs one request, counted under kind when counting has begun.
    bool request(Kind kind, const char* provider, const std::string& text, bool keep, Clock::time_point counted)
    {
        const auto start = Clock::now();
        const bool ok = m_desk.post(provider, text, keep, m_answer);
        if (start >= counted) {
            m_times.ms[kind].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            m_times.failures += ok ? 0 : 1;
        }
        return ok;
    }

    // The group list opens: its statement, then the member statement twice (after-open, after-scroll).
    void openGroups(const char* ending, Kind groupKind, Clock::time_point counted)
    {
        if (!request(groupKind, "DataSetProvider2", groupStatement(m_field, m_length, ending), true, counted))
            return;
        m_groups = groupIds(m_answer);
        if (m_groups.empty())
            return;
        const std::string member = memberStatement(m_field, m_length, m_groups.front());
        request(Member, "DataSetProvider1", member, false, counted);
        request(Repeat, "DataSetProvider1", member, false, counted);
    }

    void open(Clock::time_point counted)
    {
        const auto start = Clock::now();
        m_field = kFields[0];
        m_length = 1;
        request(Sample, "DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER", false, counted);
        openGroups(") Order by 1", Group, counted);
        openGroups(") ORDER BY 1", Repeat, counted);
        if (start >= counted)
            m_times.ms[Opening].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    void regroup(Clock::time_point counted)
    {
        const bool field = std::uniform_int_distribution<int>(0, 1)(m_random) == 0;
        if (field)
            m_field = kFields[std::uniform_int_distribution<int>(0, 2)(m_random)];
        else
            m_length = std::uniform_int_distribution<int>(1, 3)(m_random);
        openGroups(field ? ") Order by 1" : ")", Group, counted);
    }

    void lookUp(Clock::time_point counted)
    {
        if (m_customerIds.empty())
            return;
        const std::string& id
            = m_customerIds[std::uniform_int_distribution<std::size_t>(0, m_customerIds.size() - 1)(m_random)];
        request(Lookup, "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE CUST_ID = " + literal(id), false, counted);
    }

    void move(Clock::time_point counted)
    {
        if (m_groups.empty())
            return open(counted);
        const std::string& id = m_groups[std::uniform_int_distribution<std::size_t>(0, m_groups.size() - 1)(m_random)];
        request(Member, "DataSetProvider1", memberStatement(m_field, m_length, id), false, counted);
    }

    Desk m_desk;
    std::mt19937 m_random;
    const std::vector<std::string>& m_customerIds;
    std::string m_field = kFields[0];
    int m_length = 1;
    std::vector<std::string> m_groups;
    std::string m_answer;
    Times m_times;
};

double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A copy of the database for the server (the engine holds a file for one process), with CUSTOMER's
// change events installed when the shared results are to be on.
std::string serverCopy(const std::string& path, bool events)
{
    const std::string copy = path.substr(0, path.size() - 4) + (events ? "-office-warm.fdb" : "-office.fdb");
    if (!std::filesystem::exists(copy)
        || std::filesystem::last_write_time(copy) < std::filesystem::last_write_time(path)) {
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        if (events) {
            clientpick::testing::FirebirdAttachment attachment(copy);
            for (const std::string& statement : clientpick::server::changeEventStatements())
                attachment.execute(statement);
        }
    }
    return copy;
}

long residentMiB(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    long kib = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1)
            break;
    if (f)
        std::fclose(f);
    return kib / 1024;
}

void office(const Options& o, const std::string& path, unsigned operators, bool cache)
{
    std::vector<std::string> arguments { "--threads", std::to_string(o.threads) };
    if (!cache)
        arguments.insert(arguments.end(), { "--result-cache-bytes", "0" });
    if (!o.statementLog.empty())
        arguments.insert(arguments.end(), { "--log-statements", o.statementLog });
    clientpick::testing::ServerProcess server(serverCopy(path, cache), arguments);
    if (server.port() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        std::exit(1);
    }
    std::vector<std::string> customerIds;
    {
        Desk desk(server.port());
        std::string answer;
        desk.post("DataSetProvider1", "SELECT FIRST 2000 CUST_ID, CUST_ID FROM CUSTOMER", true, answer);
        customerIds = groupIds(answer);
    }
    const auto start = Clock::now();
    const auto counted = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.warmup));
    const auto end = counted + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    std::vector<std::unique_ptr<Operator>> desks;
    for (unsigned i = 0; i < operators; ++i)
        desks.push_back(std::make_unique<Operator>(server.port(), 1000 + i, customerIds));
    std::vector<std::thread> threads;
    for (auto& desk : desks)
        threads.emplace_back([&desk, counted, end] { desk->run(counted, end); });
    for (std::thread& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(Clock::now() - counted).count();
    Times all;
    for (const auto& desk : desks)
        all.merge(desk->times());

    // One operator alone on the warm server: the opening that ShowSearch makes.
    std::vector<double> alone;
    {
        Operator single(server.port(), 7, customerIds);
        for (int i = 0; i < 5; ++i) {
            single.run(Clock::now(), Clock::now());
            alone.push_back(single.times().ms[Opening].back());
        }
    }

    std::size_t requests = 0;
    for (int k = 0; k < kKinds; ++k)
        requests += k == Opening ? 0 : all.ms[k].size();
    std::printf("\n%llu customers, %u operators, %u workers, shared results %s: %zu requests in %.0f s (%.1f/s), %u "
                "failed; server peak %ld MiB\n",
        static_cast<unsigned long long>(o.customers), operators, o.threads, cache ? "on" : "off", requests, wall,
        static_cast<double>(requests) / wall, all.failures, residentMiB(server.pid()));
    std::printf("  %-24s %8s %10s %10s %10s  %s\n", "kind", "count", "p50 ms", "p99 ms", "max ms", "goal p99");
    for (int k = 0; k < kKinds; ++k) {
        std::vector<double>& v = all.ms[k];
        const double p50 = percentile(v, 0.5), p99 = percentile(v, 0.99), longest = v.empty() ? 0 : v.back();
        const bool met = p99 <= kGoalP99[k] && longest <= kGoalLongest;
        std::printf("  %-24s %8zu %10.0f %10.0f %10.0f  <= %.0f, none over %.0f: %s\n", kKindNames[k], v.size(), p50,
            p99, longest, kGoalP99[k], kGoalLongest,
            v.empty() ? "-"
                : met ? "met"
                      : "NOT met");
    }
    const double warm = percentile(alone, 0.5);
    std::printf("  one operator's opening afterwards (median of 5): %.0f ms  goal <= 1000 %s: %s\n", warm,
        cache ? "warm" : "(no shared results)", warm <= 1000 ? "met" : "NOT met");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    const std::string path = clientpick::bench::benchDatabase("customers", o.customers);
    for (unsigned operators : o.operators)
        for (bool cache : o.caches)
            office(o, path, operators, cache);
    return 0;
}
