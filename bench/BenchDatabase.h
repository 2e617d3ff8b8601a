#pragma once

#include <cstdint>
#include <string>

namespace clientpick::bench {

// The demo database build/bench-data/<name>-<customers>.fdb, made by clientpick-demo-db with seed 1
// the first time it is asked for and kept for every later run. A bench that cannot have it cannot
// measure anything: it ends the process with status 1.
std::string benchDatabase(const std::string& name, std::uint64_t customers);

// A copy of that database (beside it, "-warm.fdb") with CUSTOMER's change events installed
// (clientpick-server --report-change-events), so that a server on it keeps the dialog's results for
// every client: the warm cache. Made again when the database is newer.
std::string warmCopy(const std::string& path);

} // namespace clientpick::bench
