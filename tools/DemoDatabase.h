#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace clientpick::tools {

// What createDemoDatabase makes.
struct DemoDatabaseOptions {
    std::string path; // the database file to create
    std::uint64_t customers = 5000; // generated CUSTOMER rows
    std::uint64_t seed = 1; // the same seed gives the same rows
    bool force = false; // replace an existing file
    // Told after every committed batch: customers written so far and in all.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// Creates a UTF8 Firebird database at options.path with the CUSTOMER table of the customer record,
// its generated rows, a plain index on CUST_NAME and the SUBSTR(text, start, length) function that
// the dialog's statements call. The file is built beside the target and renamed into place at the
// end, so an interrupted run never leaves a half-made database under the given name. Throws Error.
void createDemoDatabase(const DemoDatabaseOptions& options);

} // namespace clientpick::tools
