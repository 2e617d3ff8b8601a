#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/IndexReport.h"
#include "server/ServerSettings.h"

namespace clientpick::server {

// The command line of clientpick-server.
struct ServerOptions {
    std::string host = "127.0.0.1"; // without brackets for IPv6
    int port = 8470; // 0 picks a free port
    std::string database;
    std::string user;
    std::string passwordFile;
    std::string tokenFile;
    std::string statementLog;
    std::string maxRows; // empty: the default ceiling
    std::string maxBytes; // empty: the default ceiling
    std::string statementTimeout; // seconds; empty: the default
    std::string pageBuffers; // empty: the database's own
    std::string resultReuse; // milliseconds; empty: the default
    std::string noneCharset; // empty: NONE text taken as UTF-8
    unsigned threads = 8;
    int smallWorkers = -1; // workers for small requests only, beside the threads; -1: smallWorkerCount()'s default
    std::size_t maxBody = 1024 * 1024;
    unsigned maxConnections = 512; // open client connections at once
    // Open connections from one address at once; an office behind one NAT address fits many times.
    unsigned connectionsPerPeer = 256;
    std::vector<std::string> exemptPeers; // addresses without that limit: a balancer in front
    std::uint64_t outputBudget = 0; // bytes of answers waiting to go out; 0: threads x MaxBytes
    std::uint64_t minSendRate = 64 * 1024; // bytes/s over 10 s below which an answer is given up; 0 off
    // Answers of at least this many bytes go compressed to a client that accepts it; 0: never.
    // The default is measured (docs/performance.md): below it compressing costs more than it saves.
    std::uint64_t compressMinBytes = 64 * 1024;
    unsigned waitForDatabase = 0; // seconds to wait at start for a database server; 0: no limit
    bool allowSystemTables = false; // run texts that read the MON$ and SEC$ tables
    bool help = false;
    bool check = false; // check the configuration and exit instead of serving
    bool reportIndexes = false; // report the missing prefix indexes and exit instead of serving
    bool reportChangeEvents = false; // report the change events' trigger and exit instead of serving
    // The shared results' budget; 0 turns them off; none: sized for the table and the machine
    // (ResultBudget.h).
    std::optional<std::uint64_t> resultCacheBytes;
    unsigned resultCacheAge = 300; // seconds after its statement started that a shared result is used at most
    PrefixIndexWish indexWish; // the fields and lengths that --report-indexes looks for

    // The settings of the provider servers: database, login and ceilings, with the password read
    // from its file. Throws ESettingsError.
    ServerSettings providerSettings() const;
    // The small-request workers: smallWorkers, or by default a quarter of the threads, at least one.
    unsigned smallWorkerCount() const;
};

// Reads the arguments after the program name. Throws ESettingsError for an unknown option, a missing
// value or a value that cannot be used, and when a non-loopback address has no token file.
ServerOptions parseServerOptions(const std::vector<std::string>& arguments);

// The --help text: every option with its default.
std::string serverUsage();

// True for an address that only this machine can reach: 127.0.0.0/8, ::1 and localhost.
bool isLoopbackAddress(const std::string& host);

} // namespace clientpick::server
