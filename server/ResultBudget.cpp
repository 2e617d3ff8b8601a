/*
 * Sizes the memory budget of the shared results from two measurements, the packet size of the
 * customer table and the machine's physical memory, and words the outcome as one line.
 * sizeResultBudget takes both measurements, leaves the arithmetic to resultBudgetFor and returns
 * them beside the budget, so that describe can give the reasons later. A measurement of 0 stands
 * for unknown in all three.
 */
#include "server/ResultBudget.h"

#include <algorithm>

#include "protocol/CustomerRecord.h"
#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "protocol/PacketReader.h"
#include "server/PageCache.h"
#include "server/ProviderServer.h"

namespace clientpick::server {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Rows whose packet tells the bytes of an average row.
constexpr std::int32_t kSampleRows = 200;

std::string mebibytes(std::uint64_t bytes)
{
    // Half a MiB is added before the division to round to the nearest: 1.5 MiB gives 2, where
    // plain division would give 1.
    return std::to_string((bytes + kMiB / 2) / kMiB) + " MiB";
}

} // namespace

std::uint64_t resultBudgetFor(std::uint64_t tablePacketBytes, std::uint64_t physicalBytes)
{
    std::uint64_t budget = std::max(kMinResultBudget, kTablesKept * tablePacketBytes);
    // The cap is itself raised to kMinResultBudget, so a small machine cannot push the budget
    // below the floor: an eighth of 1 GiB is 128 MiB, yet the cap stays at 256 MiB.
    if (physicalBytes > 0)
        budget = std::min(budget, std::max(kMinResultBudget, physicalBytes / 8));
    return budget;
}

std::string ResultBudget::describe() const
{
    std::string line = "The shared results' budget is " + mebibytes(bytes) + " (";
    line += tablePacketBytes > 0 ? std::to_string(kTablesKept) + " times the " + std::string(packet::kCustomerTable)
            + " table's whole packet of about " + mebibytes(tablePacketBytes)
                                 : "the table's size is unknown";
    line += ", at least " + mebibytes(kMinResultBudget);
    if (physicalBytes > 0)
        line += ", at most an eighth of the machine's " + mebibytes(physicalBytes);
    return line + "); --result-cache-bytes sets another";
}

ResultBudget sizeResultBudget(ProviderServer& server)
{
    ResultBudget budget;
    budget.physicalBytes = physicalMemoryBytes();
    try {
        const std::string table(packet::kCustomerTable);
        std::int32_t rows = 0;
        std::string ownerData;
        const std::string count = server.AS_GetRecords("DataSetProvider1", -1, rows, packet::kOptionFieldDescriptions,
            "SELECT COUNT(*) FROM " + table, {}, ownerData);
        packet::PacketReader reader(count);
        const packet::Cell cell = reader.nextRow() ? reader.readCell(0) : packet::Cell {};
        const std::uint64_t customers = cell.type == packet::Cell::Type::Int && cell.i > 0 ? cell.i : 0;
        std::int32_t sampled = 0;
        const std::string sample
            = server.AS_GetRecords("DataSetProvider1", -1, sampled, packet::kOptionFieldDescriptions,
                "SELECT FIRST " + std::to_string(kSampleRows) + " * FROM " + table, {}, ownerData);
        // Multiplying before dividing keeps the precision: a sample of 40,000 bytes in 200 rows
        // and 1,000,000 customers give 200,000,000 bytes.
        if (customers > 0 && sampled > 0)
            budget.tablePacketBytes = sample.size() * customers / static_cast<std::uint64_t>(sampled);
    } catch (const Error&) {
        budget.tablePacketBytes = 0;
    }
    budget.bytes = resultBudgetFor(budget.tablePacketBytes, budget.physicalBytes);
    return budget;
}

} // namespace clientpick::server
