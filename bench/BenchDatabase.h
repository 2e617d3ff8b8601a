#pragma once

#include <cstdint>
#include <string>

namespace clientpick::bench {

// The demo database build/bench-data/<name>-<customers>.fdb, made by clientpick-demo-db with seed 1
// the first time it is asked for and kept for every later run. A bench that cannot have it cannot
// measure anything: it ends the process with status 1.
std::string benchDatabase(const std::string& name, std::uint64_t customers);

} // namespace clientpick::bench
