#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/ServerSettings.h"

namespace clientpick::server {

// What clientpick-server --check found about a configuration.
struct CheckReport {
    std::vector<std::string> passed; // one line per check that held
    std::vector<std::string> faults; // one line per fault, in plain words; empty when all is well
    // What works but is not as safe as it could be: an attachment user that could change data.
    std::vector<std::string> warnings;
    // Why a database server could not be reached (not running yet, as at boot, or the network in
    // between): no fault of the configuration, and nothing else is checked; empty when it was reached.
    std::string notReachableYet;
};

// Checks that the dialog can work on the configured database: it can be attached with the
// configured login, SUBSTR(text, start, length) is there and counts its third argument as a length,
// and the CUSTOMER table has the customer record's 44 columns in order, text where text belongs.
// Warns when the attachment user could change data: SYSDBA, the database's owner, the RDB$ADMIN
// role, or any privilege beyond reading (INSERT, UPDATE, DELETE, USAGE of a generator, metadata).
// Warns when the engine's sorts spill to the database's file system or to a folder that cannot be
// used (TempDirectories, read from the engine's firebird.conf: this process's, or that of a Firebird
// server on this machine), and when that cannot be checked.
// Notes whether the shared result cache can be used on the database and, when not, why
// (judgeSharedResults: a view, computed columns, the change trigger missing or off).
// Only reads; never throws.
// Says too what budget the shared results get: resultCacheBytes as the command line sets it (0 off),
// or, when it sets none, the one sized for the table and the machine (ResultBudget.h).
CheckReport checkConfiguration(
    const ServerSettings& settings, std::optional<std::uint64_t> resultCacheBytes = std::nullopt);

// Runs checkConfiguration and prints each passed check, warning and fault on standard output; returns
// the exit code of --check: 0 without faults, 1 with any.
int printConfigurationCheck(
    const ServerSettings& settings, std::optional<std::uint64_t> resultCacheBytes = std::nullopt);

} // namespace clientpick::server
