// Compressed answers against identity: a large member answer (SELECT * of 152,000 customers, about
// 82 MB) timed from the request to the decoded packet in hand and to the dataset open on it, by the data layer
// (TClientDataSet over RemoteServer), offering nothing (identity), gzip or zstd; over loopback, and
// over a veth pair between two network namespaces shaped with tc's tbf to 1 Gbit/s and 100 Mbit/s
// (unshare -rn; netem is not built into this kernel, so the link has no added delay). Small answers
// (FIRST n rows, 16 KiB to 1 MiB) the same way, for the size from which compressing pays
// (--compress-min-bytes). The answers come from the shared results (the database has the change
// events), so the engine's statement runs once and the figures are the transport's. When the
// namespaces cannot be made the shaped part is skipped with a message. CLIENTPICK_COMPRESS_ROUNDS (3)
// sets the measured rounds of each case.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchDatabase.h"
#include "data/TClientDataSet.h"
#include "data/TDCOMConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"

namespace {

using clientpick::testing::runCommand;
using clientpick::testing::shellWord;

constexpr std::uint64_t kCustomers = 152'000;
constexpr const char* kGuid = "{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}";
// The two ends of the shaped link.
constexpr const char* kClientAddress = "10.77.0.1";
constexpr const char* kServerAddress = "10.77.0.2";

int rounds()
{
    const char* text = std::getenv("CLIENTPICK_COMPRESS_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 3;
}

struct Timing {
    double median = 0;
    double low = 0;
    double high = 0;
};

Timing timingOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms.front(), ms.back() };
}

template <class Run> double milliseconds(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Through a registration with that Compression (0, gzip, zstd: offered on loopback too; empty: the
// default), once to warm and then count
// times each: the milliseconds from the request to the decoded packet in hand (the connection's AS_GetRecords), and to
// the dataset open on it (Open).
std::pair<Timing, Timing> timeAnswer(const std::string& address, const std::string& tokenFile,
    const std::string& compression, const std::string& text, int count)
{
    clientpick::testing::TempFolder config("clientpick-compress-bench");
    config.write("clientpick/classes.ini",
        std::string("[") + kGuid + "]\nProgID=ClientPick.CustomerServer\nRemoteServer=" + address
            + "\nTimeout=600\nCompression=" + compression + (tokenFile.empty() ? "" : "\nTokenFile=" + tokenFile)
            + "\n");
    clientpick::testing::ScopedEnv home("XDG_CONFIG_HOME", config.path().string());
    clientpick::testing::ScopedEnv dirs("XDG_CONFIG_DIRS", (config.path() / "none").string());
    clientpick::TDCOMConnection connection("DCOMConnection1");
    connection.SetServerGUID(kGuid);
    clientpick::TClientDataSet dataSet("ClientDataSet1");
    dataSet.SetRemoteServer(&connection);
    dataSet.SetProviderName("DataSetProvider1");
    dataSet.SetCommandText(text);
    // The packets first, then the openings: each kind of call right behind one of its own.
    std::vector<double> arrived;
    for (int i = 0; i <= count; ++i) {
        std::int32_t recsOut = 0;
        std::string ownerData;
        const double a = milliseconds([&] {
            const std::string packet
                = connection.AppServer().AS_GetRecords("DataSetProvider1", -1, recsOut, 1, text, {}, ownerData);
            if (packet.empty())
                std::abort();
        });
        if (i > 0)
            arrived.push_back(a);
    }
    std::vector<double> opened;
    for (int i = 0; i <= count; ++i) {
        const double o = milliseconds([&] { dataSet.Open(); });
        dataSet.Close();
        if (i > 0)
            opened.push_back(o);
    }
    return { timingOf(arrived), timingOf(opened) };
}

// Every case over one server: the large answer in each coding, then the small ones.
void measure(const std::string& link, const std::string& address, const std::string& tokenFile)
{
    const int count = rounds();
    std::printf("%-22s %-9s %22s %22s\n", link.c_str(), "coding", "packet ms med (min-max)", "open ms med (min-max)");
    auto line = [](const std::string& what, const char* coding, const std::pair<Timing, Timing>& t) {
        std::printf("%-22s %-9s %8.1f (%5.1f-%6.1f) %8.1f (%5.1f-%6.1f)\n", what.c_str(),
            std::string(coding) == "0" ? "identity" : (*coding ? coding : "default"), t.first.median, t.first.low,
            t.first.high, t.second.median, t.second.low, t.second.high);
        std::fflush(stdout);
    };
    // "": the registration without the key, as a desk has it by default.
    double identity = 0;
    for (const char* coding : { "0", "gzip", "zstd", "" }) {
        const auto t = timeAnswer(address, tokenFile, coding, "SELECT * FROM CUSTOMER", count);
        line("SELECT * (82 MB)", coding, t);
        if (std::string(coding) == "0")
            identity = t.first.median;
        else
            std::printf("%-22s %-9s %8.2fx the speed of identity (packet in hand)\n", "", *coding ? coding : "default",
                identity / t.first.median);
    }
    // About 539 packet bytes a row: 16 KiB, 64 KiB, 256 KiB, 1 MiB.
    for (int rows : { 30, 120, 480, 1950 }) {
        const std::string text = "SELECT FIRST " + std::to_string(rows) + " * FROM CUSTOMER";
        for (const char* coding : { "0", "zstd", "gzip" })
            line("FIRST " + std::to_string(rows), coding, timeAnswer(address, tokenFile, coding, text, count * 10));
    }
}

std::vector<std::string> serverArguments(const std::string& database, const std::string& listen)
{
    // --max-bytes 0: the default ceiling is the packet budget's business, not this bench's.
    // --compress-min-bytes 1024: the small answers are compressed too, to see where it starts to pay.
    return { "--listen", listen, "--database", database, "--threads", "2", "--max-bytes", "0", "--statement-timeout",
        "300", "--compress-min-bytes", "1024" };
}

bool run(const std::string& command)
{
    const clientpick::testing::ProgramRun result = runCommand(command + " 2>&1");
    if (result.exitCode != 0)
        std::printf("  (%s: %s)\n", command.c_str(), result.output.c_str());
    return result.exitCode == 0;
}

// In a network namespace of its own (the parent ran this under unshare -rn): a second namespace for
// the server, a veth pair between the two shaped at each rate, and the cases over it.
int shapedLinks(const std::string& database)
{
    clientpick::testing::ChildProcess holder({ "unshare", "-n", "sleep", "3600" });
    if (!holder.started())
        return 1;
    ::usleep(300'000);
    const std::string pid = std::to_string(holder.pid());
    const std::string inServer = "nsenter -t " + pid + " -n ";
    if (!run("ip link add va type veth peer name vb netns /proc/" + pid + "/ns/net")
        || !run(std::string("ip addr add ") + kClientAddress + "/24 dev va") || !run("ip link set va up")
        || !run("ip link set lo up") || !run(inServer + "ip addr add " + kServerAddress + "/24 dev vb")
        || !run(inServer + "ip link set vb up") || !run(inServer + "ip link set lo up")) {
        std::printf("The veth pair could not be set up; the shaped links are skipped.\n");
        return 0;
    }
    clientpick::testing::TempFolder folder("clientpick-compress-bench");
    const std::string tokenFile = folder.write("token", "compress-bench-token\n").string();
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::vector<std::string> arguments { "-t", pid, "-n", "--",
        clientpick::testing::buildArtifact("bin/clientpick-server") };
    for (const std::string& a : serverArguments(database, std::string(kServerAddress) + ":0"))
        arguments.push_back(a);
    arguments.insert(arguments.end(), { "--token-file", tokenFile });
    const clientpick::testing::StartedServer server
        = clientpick::testing::startServer(arguments, { .binary = "/usr/bin/nsenter", .errorFile = {} });
    if (server.port == 0) {
        std::printf("clientpick-server did not start in the namespace; the shaped links are skipped.\n");
        return 0;
    }
    const std::string address = std::string("http://") + kServerAddress + ":" + std::to_string(server.port);
    for (const char* rate : { "1gbit", "100mbit" }) {
        // Both directions; a bucket of a few milliseconds of the rate, and a queue of 50 ms at most.
        const std::string burst = std::string(rate) == "1gbit" ? "512kb" : "64kb";
        const std::string qdisc = std::string("root tbf rate ") + rate + " burst " + burst + " latency 50ms";
        if (!run("tc qdisc replace dev va " + qdisc) || !run(inServer + "tc qdisc replace dev vb " + qdisc)) {
            std::printf("tc could not shape the link; the shaped links are skipped.\n");
            break;
        }
        measure(std::string("veth, tbf ") + rate, address, tokenFile);
    }
    clientpick::testing::stopServer(server.pid);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string database = clientpick::bench::warmCopy(clientpick::bench::benchDatabase("customers", kCustomers));
    if (argc > 1 && std::string(argv[1]) == "--shaped")
        return shapedLinks(database);

    std::printf("Compressed answers, %llu customers (request to open dataset, %d rounds)\n",
        static_cast<unsigned long long>(kCustomers), rounds());
    {
        clientpick::testing::StartedServer server
            = clientpick::testing::startServer(serverArguments(database, "127.0.0.1:0"));
        if (server.port == 0) {
            std::printf("clientpick-server did not start\n");
            return 1;
        }
        measure("loopback", server.address, "");
        clientpick::testing::stopServer(server.pid);
    }
    // The shaped links need namespaces, which unshare makes for an unprivileged user too.
    const int status = runCommand("unshare -rn true >/dev/null 2>&1").exitCode;
    if (status != 0) {
        std::printf("unshare -rn is not possible here; the shaped links (veth, tc tbf) are skipped.\n");
        return 0;
    }
    std::fflush(stdout);
    const clientpick::testing::ProgramRun shaped = runCommand("unshare -rn " + shellWord(argv[0]) + " --shaped");
    std::fputs(shaped.output.c_str(), stdout);
    return shaped.exitCode == 0 ? 0 : 1;
}
