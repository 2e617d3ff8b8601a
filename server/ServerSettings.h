#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace clientpick::server {

class SharedResults;

// What a provider server needs to know: the database and its login, and the ceilings that keep one
// statement from taking the server down. A ceiling of 0 means no ceiling.
struct ServerSettings {
    // A database file for embedded use, or "host:path", "host/port:path" for a Firebird server.
    std::string database;
    // The Firebird user; empty means SYSDBA, which is what embedded use needs.
    std::string user;
    // Read from the password file; never logged or shown.
    std::string password;
    // Rows of one result.
    std::uint64_t maxRows = 1'000'000;
    // Bytes of one packet: a whole table of 1,000,000 customers (514 MiB) and room beside it.
    std::uint64_t maxBytes = 640ull * 1024 * 1024;
    // Running time of one statement, preparation and fetching included.
    std::chrono::milliseconds statementTimeout { 60'000 };
    // Page cache of an embedded database, in pages, when this process opens it first and the
    // database's header sets none (the header's value, set with gfix -buffers, wins); 0 keeps the
    // database's own setting. A cache that holds the customer table lets concurrent scans scale.
    std::uint32_t pageBuffers = 0;
    // Runs SUBSTR(a, b, c) as the built-in SUBSTRING when the database's SUBSTR is the one that
    // clientpick-demo-db creates (checked once per attachment): the same rows at the built-in's speed.
    bool substrAsBuiltin = true;
    // Runs the dialog's group and member statements with the plan that suits them (a natural scan
    // and a sort for the group statement, the group's range of the ordered index for the member
    // statement; DialogPlans.h): the same rows in the same order, fewer pages read.
    bool dialogPlans = true;
    // How long a result is kept for the same text, provider and count on the same attachment, so
    // that the dialog's two identical member statements of one opening, and its two group
    // statements, cost one; at most 1 s, 0 off. Renewed by each call (ProviderServer.h).
    std::chrono::milliseconds resultReuse { 1000 };
    // The results of the dialog's own statements over CUSTOMER, shared by every provider server that
    // holds these settings (clientpick-server's workers) and kept right by the change listener;
    // none: each provider server has only its one-second reuse.
    std::shared_ptr<SharedResults> sharedResults;
    // Runs texts that read the monitoring (MON$) and security (SEC$) tables, for an administrator's
    // diagnostics; off, such a text is refused (RequestGuard::refuseSystemTables).
    bool systemTables = false;
    // The character set that CHARACTER SET NONE text is in (an iconv name: BIG5, CP950, ...); empty
    // takes it as UTF-8. Either way what does not decode goes out as U+FFFD.
    std::string noneCharset;
};

// A key and its value, as the class registration or a command line gives them.
using SettingList = std::vector<std::pair<std::string, std::string>>;

// Builds the settings from the registration's keys: Database, User, PasswordFile, MaxRows, MaxBytes
// StatementTimeout (seconds), PageBuffers, SubstrAsBuiltin, DialogPlans and SystemTables (0 or 1),
// ResultReuse (milliseconds, 0 to 1000) and NoneCharset (a character set this system converts from). Key names are
// compared without regard to case; other keys are ignored. Throws ESettingsError for a missing Database, an unreadable
// password file, a ceiling that is not a whole number or a switch that is neither 0 nor 1.
ServerSettings settingsFromKeys(const SettingList& keys);

// A ceiling's value: a whole number, 0 for none. Throws ESettingsError naming key.
std::uint64_t parseCeiling(const std::string& key, const std::string& text);

// The first line of a secret file (a password), without its line break. Throws
// ESettingsError naming the file, never its content.
std::string readSecretFile(const std::string& path);

} // namespace clientpick::server
