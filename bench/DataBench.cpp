// The dataset layer's figures: decoding a customer packet into an open dataset, opening again on
// the very same packet (as the second member statement of an opening is answered), a
// case-insensitive partial-key Locate that matches only the last row, and the memory the rows hold.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "CustomerRows.h"
#include "data/CustomerFields.h"
#include "data/TClientDataSet.h"
#include "data/TDCOMConnection.h"
#include "protocol/IAppServer.h"

namespace {

using clientpick::DeclareCustomerFields;
using clientpick::TClientDataSet;

// Makes the packet for a row count once and shares it among the benches. The lookup comes first
// because emplace would have the whole packet generated even for a count already present. Callers
// may keep the reference: the map is static, and inserting into a std::map does not move its other
// entries.
const std::string& packetOf(std::size_t rows)
{
    static std::map<std::size_t, std::string> packets;
    auto it = packets.find(rows);
    if (it == packets.end())
        it = packets.emplace(rows, clientpick::bench::customerRecordPacket(rows)).first;
    return it->second;
}

std::unique_ptr<TClientDataSet> customerList()
{
    auto dataSet = std::make_unique<TClientDataSet>("ClientDataSet1");
    DeclareCustomerFields(*dataSet);
    return dataSet;
}

// Times SetData on a closed dataset. The packet is made before the loop, so generating it is not
// part of the figure.
void BM_DecodeCustomerPacket(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::string& packet = packetOf(rows);
    auto dataSet = customerList();
    for (auto _ : state) {
        dataSet->SetData(packet);
        benchmark::DoNotOptimize(dataSet->RecordCount());
        // Closing happens off the clock, and the next iteration again starts from a closed
        // dataset.
        state.PauseTiming();
        dataSet->Close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
    state.counters["packet_MB"] = static_cast<double>(packet.size()) / 1e6;
}
BENCHMARK(BM_DecodeCustomerPacket)->Arg(8'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// An application server that answers every statement with one packet.
class OnePacketServer : public clientpick::IAppServer {
public:
    // Keeps a reference, not a copy, so the string must outlive the server. The one from packetOf
    // does.
    explicit OnePacketServer(const std::string& packet)
        : m_packet(packet)
    {
    }
    std::string AS_GetRecords(const std::string&, std::int32_t, std::int32_t& RecsOut, std::int32_t Options,
        const std::string&, const std::vector<std::string>&, std::string&) override
    {
        RecsOut = -1;
        // A reset request gets an empty answer; any other call gets the packet, whatever its
        // statement, provider, count or parameters.
        return (Options & clientpick::packet::kOptionReset) ? std::string() : m_packet;
    }

private:
    const std::string& m_packet;
};

// Goes through the connection and OnePacketServer instead of SetData, so a timed round covers the
// request as well as the opening.
void BM_ReopenOnTheSamePacket(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::string& packet = packetOf(rows);
    // Declared before the dataset that points to it, and so destroyed after it.
    clientpick::TDCOMConnection connection("DCOMConnection1");
    connection.SetAppServer(std::make_unique<OnePacketServer>(packet));
    auto dataSet = customerList();
    dataSet->SetRemoteServer(&connection);
    dataSet->SetProviderName("DataSetProvider1");
    dataSet->SetCommandText("SELECT * FROM CUSTOMER");
    // The first opening stays outside the loop, so that every timed one follows an earlier opening
    // on the same bytes.
    dataSet->Open();
    for (auto _ : state) {
        state.PauseTiming();
        dataSet->Close();
        state.ResumeTiming();
        dataSet->Open();
        benchmark::DoNotOptimize(dataSet->RecordCount());
    }
    // Bytes per second is the packet's size over the reopening time, whether or not an opening
    // reads all those bytes again.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
    state.counters["packet_MB"] = static_cast<double>(packet.size()) / 1e6;
}
BENCHMARK(BM_ReopenOnTheSamePacket)->Arg(8'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LocateLastRowCaseInsensitivePartialKey(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    auto dataSet = customerList();
    dataSet->SetData(packetOf(rows));
    for (auto _ : state) {
        const bool found = dataSet->Locate(
            "CUST_NAME", clientpick::bench::kLastNameKey, clientpick::loCaseInsensitive | clientpick::loPartialKey);
        // RecNo counts from 1, so with 100,000 rows the match must be record 100000. Checking it
        // too catches a match on an earlier row, which would make the search look faster than it
        // is.
        if (!found || dataSet->RecNo() != static_cast<int>(rows))
            state.SkipWithError("the last row was not found");
    }
    // Every row counts as an item because the only match is the last one.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_LocateLastRowCaseInsensitivePartialKey)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_MemoryPerRow(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::string& packet = packetOf(rows);
    auto dataSet = customerList();
    for (auto _ : state) {
        dataSet->SetData(packet);
        benchmark::DoNotOptimize(dataSet->RecordCount());
    }
    // The dataset is still open here; the loop does not close it, so the rows are there to be
    // measured.
    const auto held = static_cast<double>(dataSet->BytesHeld());
    state.counters["held_bytes_per_row"] = held / static_cast<double>(rows);
    state.counters["packet_bytes_per_row"] = static_cast<double>(packet.size()) / static_cast<double>(rows);
    // A ratio of 1.5 means 150 MB held for a 100 MB packet.
    state.counters["held_per_packet_byte"] = held / static_cast<double>(packet.size());
}
// One iteration is enough, since the result is a size and not a time.
BENCHMARK(BM_MemoryPerRow)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
