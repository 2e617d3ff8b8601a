#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace clientpick::tools {

// What createDemoDatabase makes.
struct DemoDatabaseOptions {
    std::string path; // the database file to create
    std::uint64_t customers = 5000; // generated CUSTOMER rows
    std::uint64_t seed = 1; // the same seed gives the same rows
    bool force = false; // replace an existing file
    bool prefixIndexes = true; // the expression indexes of prefixIndexStatements()
    // A database in Firebird's read-only mode: the engine then opens the file for reading only, so
    // that processes that may not write the file (desks in the package's desk group) can attach it,
    // several at once.
    bool readOnly = false;
    // Told after every committed batch: customers written so far and in all.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// CREATE INDEX statements for the dialog's member statements on the grouping fields CUST_ID,
// CUST_NAME and SALES_ID with prefix lengths 1 to 3. Each index is on the built-in
// SUBSTRING(field FROM 1 FOR n), the form in which the server runs SUBSTR(field,1,n) on a database
// whose SUBSTR is ours, so the engine finds it for the statement as the dialog writes it.
std::vector<std::string> prefixIndexStatements();

// Creates a UTF8 Firebird database at options.path with the CUSTOMER table of the customer record,
// its generated rows, a plain index on CUST_NAME, the prefix indexes (unless switched off) and the SUBSTR(text, start,
// length) function that the dialog's statements call. The file is built beside the target and renamed into place at the
// end, so an interrupted run never leaves a half-made database under the given name. Throws Error.
void createDemoDatabase(const DemoDatabaseOptions& options);

} // namespace clientpick::tools
