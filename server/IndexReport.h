#pragma once

#include <string>
#include <vector>

#include "server/ServerSettings.h"

namespace clientpick::server {

// The grouping fields and prefix lengths whose indexes an administrator wants, by default those
// that clientpick-demo-db creates.
struct PrefixIndexWish {
    std::vector<std::string> fields { "CUST_ID", "CUST_NAME", "SALES_ID" };
    std::vector<unsigned> lengths { 1, 2, 3 };
};

// Reads a comma-separated list of customer columns (any case) for --index-fields. Throws
// ESettingsError for an empty list or a name that is no column of the customer record.
std::vector<std::string> parseIndexFields(const std::string& text);

// Reads a comma-separated list of lengths and ranges, "1,2,3" or "1-3", for --index-lengths.
// Throws ESettingsError for anything but whole numbers from 1 to 200.
std::vector<unsigned> parseIndexLengths(const std::string& text);

// What clientpick-server --report-indexes found.
struct IndexReport {
    std::vector<std::string> present; // "CUST_NAME, length 2: IX_CUST_NAME_PREFIX2"
    std::vector<std::string> missing; // "CUST_NAME, length 2"
    std::vector<std::string> statements; // one per missing index, to be run by an administrator
    std::string form; // which expression the indexes need, and why
    std::string error; // the database could not be read; nothing else is filled in then
};

// Finds, for each field and length wished for, an active ascending index on CUSTOMER whose
// expression is the one the server's statements use: SUBSTRING(field FROM 1 FOR n) when the server
// runs SUBSTR as the built-in, SUBSTR(field,1,n) otherwise. For each one missing it gives the CREATE
// INDEX statement (or ALTER INDEX ... ACTIVE for a matching index that is inactive). Only reads;
// never throws.
IndexReport reportPrefixIndexes(const ServerSettings& settings, const PrefixIndexWish& wish);

// Runs reportPrefixIndexes and prints it on standard output; returns the exit code of
// --report-indexes: 0 when none is missing, 3 when some are, 1 when the database cannot be read.
int printIndexReport(const ServerSettings& settings, const PrefixIndexWish& wish);

// The exit code of --report-indexes when indexes are missing.
inline constexpr int kIndexesMissingExitCode = 3;

} // namespace clientpick::server
