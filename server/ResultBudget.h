#pragma once

#include <cstdint>
#include <string>

namespace clientpick::server {

class ProviderServer;

// The shared results' budget when the command line sets none. The dialog's member results of one
// grouping together hold every customer row once, and an office's operators are spread over several
// groupings at once (the start-up's CUST_ID by one character, and the fields and lengths they move
// to: at 1,000,000 customers 30 s of 64 operators asked for member results of 3.6 times the table),
// so a budget of kTablesKept times the table's whole packet keeps the members of that many groupings
// and every group result; it is at least kMinResultBudget (a small table) and at most an eighth of
// the machine's memory, which the workers' answers and the engine's page cache share.
inline constexpr std::uint64_t kMinResultBudget = 256ull * 1024 * 1024;
inline constexpr std::uint64_t kTablesKept = 4;

// What the budget is and why, for --check and the server's start.
struct ResultBudget {
    std::uint64_t bytes = kMinResultBudget;
    std::uint64_t tablePacketBytes = 0; // 0 when the table could not be read
    std::uint64_t physicalBytes = 0; // 0 when the machine does not tell
    // One line: the budget and what it comes from.
    std::string describe() const;
};

// The budget for a table whose whole packet is tablePacketBytes (0: unknown) on a machine of
// physicalBytes (0: unknown), as above.
std::uint64_t resultBudgetFor(std::uint64_t tablePacketBytes, std::uint64_t physicalBytes);

// Reads the customer table's size through server (its rows, and the bytes a row takes in a packet of
// its first rows) and sizes the budget from it and from the machine's memory. Never throws: a table
// that cannot be read counts as unknown.
ResultBudget sizeResultBudget(ProviderServer& server);

} // namespace clientpick::server
