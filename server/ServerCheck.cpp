/*
 * Checks a server configuration against the live database and the machine, and collects the
 * findings as lines of a CheckReport: passed, warnings and faults, with a database that may only
 * be starting kept apart from these. checkConfiguration connects one ProviderServer and hands it
 * to the checks in turn; those that send a statement through ask read its packet and append lines
 * to the shared report. The check of temporary space works from the settings, the engine's
 * configuration and the file system instead. printConfigurationCheck prints the report and turns
 * it into an exit status, which faults and an unreachable database make 1 and warnings leave at 0.
 */
#include "server/ServerCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <firebird/Interface.h>

#include "protocol/CustomerRecord.h"
#include "protocol/Errors.h"
#include "protocol/PacketReader.h"
#include "server/ChangeEvents.h"
#include "server/FirebirdClient.h"
#include "server/PageCache.h"
#include "server/ProviderServer.h"
#include "server/ResultBudget.h"
#include "server/ServerErrors.h"
#include "server/ServerHealth.h"

namespace clientpick::server {

namespace {

// The packet of one statement, or the server's message when it fails.
struct Answer {
    // Stays empty when the statement failed, so error has to be looked at before a PacketReader is
    // given this.
    std::string packet;
    std::optional<std::string> error;
};

// Runs text on server and turns an Error into a value, so that a check can word the failure as its
// own finding and the checks after it still run. The callers pass a count of -1 where they read
// rows, and 0 where the field descriptions in the packet's header are enough.
Answer ask(ProviderServer& server, const std::string& text, std::int32_t count)
{
    Answer answer;
    try {
        std::int32_t recsOut = 0;
        std::string ownerData;
        answer.packet = server.AS_GetRecords(
            "DataSetProvider1", count, recsOut, packet::kOptionFieldDescriptions, text, {}, ownerData);
    } catch (const Error& e) {
        answer.error = e.what();
    }
    return answer;
}

// Calls SUBSTR once with arguments for which the two known meanings of the third one differ, and
// tells them apart by the result. A failed call, the end-position meaning and any other result,
// null included, are each a fault with its own wording.
void checkSubstr(ProviderServer& server, CheckReport& report)
{
    // 'abcd' from 2 for 2 is 'bc'; a legacy substr(s, start, end) gives 'b'.
    const Answer answer = ask(server, "SELECT SUBSTR('abcd', 2, 2) FROM RDB$DATABASE", -1);
    if (answer.error) {
        report.faults.push_back("The function SUBSTR(text, start, length), which the dialog's statements call, "
                                "cannot be called: "
            + *answer.error
            + ". Create it as clientpick-demo-db does: CREATE OR ALTER FUNCTION SUBSTR(S VARCHAR(200), "
              "P INTEGER, N INTEGER) RETURNS VARCHAR(200) AS BEGIN RETURN SUBSTRING(S FROM P FOR N); END");
        return;
    }
    packet::PacketReader reader(answer.packet);
    std::string value;
    // Starts as true so that a packet without a row is reported like a null result, and not as an
    // empty string.
    bool isNull = true;
    if (reader.nextRow()) {
        const packet::Cell cell = reader.readCell(0);
        isNull = cell.type == packet::Cell::Type::Null;
        value = std::string(cell.bytes);
    }
    if (!isNull && value == "bc") {
        report.passed.push_back("SUBSTR(text, start, length) is there and counts its third argument as a length");
        // The width comes from the result's field description, not from the value, which has two
        // characters whatever the function declares. A wider result is noted among the passed
        // lines because it costs speed and leaves the answers right.
        if (const std::uint32_t width = reader.header().fields.at(0).size; width > 200)
            report.passed.push_back("Note: SUBSTR returns VARCHAR(" + std::to_string(width)
                + "); Firebird sorts a group key at that width, so VARCHAR(200) makes the group statements faster");
    } else if (!isNull && value == "b") {
        report.faults.push_back("SUBSTR counts its third argument as an end position (SUBSTR('abcd', 2, 2) gives 'b'); "
                                "the dialog's statements need SUBSTR(text, start, length), which gives 'bc'");
    } else {
        report.faults.push_back("SUBSTR('abcd', 2, 2) gives " + (isNull ? std::string("null") : "'" + value + "'")
            + " where the dialog's statements need 'bc'");
    }
}

std::string nameList(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

// Compares the table's columns with kCustomerRecord in three steps: names in both directions, then
// order, then text against number. Only the field descriptions are needed, so the statement asks
// for no rows.
void checkCustomerTable(ProviderServer& server, CheckReport& report)
{
    const std::string table(packet::kCustomerTable);
    const Answer answer = ask(server, "SELECT * FROM " + table, 0);
    if (answer.error) {
        report.faults.push_back("The table " + table + " cannot be read: " + *answer.error);
        return;
    }
    const std::vector<packet::FieldDesc> fields = packet::PacketReader(answer.packet).header().fields;
    std::vector<std::string> missing;
    std::vector<std::string> unknown;
    for (const packet::RecordColumn& column : packet::kCustomerRecord) {
        if (std::none_of(fields.begin(), fields.end(), [&](const auto& f) { return f.name == column.name; }))
            missing.emplace_back(column.name);
    }
    for (const packet::FieldDesc& field : fields) {
        if (std::none_of(packet::kCustomerRecord.begin(), packet::kCustomerRecord.end(),
                [&](const auto& c) { return c.name == field.name; }))
            unknown.push_back(field.name);
    }
    // Remembered so that the closing line can tell whether this check added a fault; the list may
    // already hold faults of earlier checks.
    const std::size_t faultsBefore = report.faults.size();
    if (!missing.empty())
        report.faults.push_back("The table " + table + " lacks the columns " + nameList(missing));
    if (!unknown.empty())
        report.faults.push_back(
            "The table " + table + " has columns that the customer record does not know: " + nameList(unknown));
    // Order is compared only when both lists hold the same names. With a column missing or added,
    // the positions after it would differ too and give misleading faults, and a longer table would
    // index kCustomerRecord past its end.
    if (missing.empty() && unknown.empty()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != packet::kCustomerRecord[i].name) {
                report.faults.push_back("The columns of " + table + " are out of order: column " + std::to_string(i + 1)
                    + " is " + fields[i].name + " where the customer record has "
                    + std::string(packet::kCustomerRecord[i].name));
                // One misplaced column shifts others as well, so the first difference is enough.
                break;
            }
        }
    }
    // Runs even when names are missing, unknown or out of order, since it looks each column up by
    // name. A column that the record does not know finds no entry and is passed over, as it was
    // reported above.
    for (const packet::FieldDesc& field : fields) {
        const auto column = std::find_if(packet::kCustomerRecord.begin(), packet::kCustomerRecord.end(),
            [&](const auto& c) { return c.name == field.name; });
        if (column != packet::kCustomerRecord.end() && column->isText() != packet::isTextKind(field.kind))
            report.faults.push_back("The column " + table + "." + field.name + " holds "
                + (column->isText() ? "numbers where the customer record has text"
                                    : "text where the customer record has a number"));
    }
    if (report.faults.size() == faultsBefore)
        report.passed.push_back("The table " + table + " has the customer record's 44 columns in order");
}

// A page cache at or above FileSystemCacheThreshold turns the system's file cache off for the
// database (O_DIRECT): a database larger than the cache then reads every page it misses from the disk.
void checkPageCache(ProviderServer& server, const ServerSettings& settings, CheckReport& report)
{
    const Answer answer = ask(server, "SELECT MON$PAGE_BUFFERS FROM MON$DATABASE", -1);
    // A page cache that cannot be read adds no line at all: here, and below for an empty result or
    // a value that is not a positive integer, the check ends quietly.
    if (answer.error)
        return;
    packet::PacketReader reader(answer.packet);
    if (!reader.nextRow())
        return;
    const packet::Cell cell = reader.readCell(0);
    if (cell.type != packet::Cell::Type::Int || cell.i <= 0)
        return;
    const auto buffers = static_cast<std::uint64_t>(cell.i);
    const std::uint64_t threshold = fileSystemCacheThreshold(settings.database);
    const bool remote = isRemoteDatabase(settings.database);
    const std::string where
        = remote ? " (as this machine's Firebird configuration sets it; the server's may differ)" : "";
    // Equality counts as reaching the threshold, and a threshold of 0 is reached by any cache.
    // With a threshold of 65536, a cache of 65535 pages passes and one of 65536 is warned about.
    if (threshold == 0 || buffers >= threshold) {
        report.warnings.push_back("The page cache of " + std::to_string(buffers)
            + " pages is at or above FileSystemCacheThreshold (" + std::to_string(threshold) + where
            + "), so the engine reads the database without the system's file cache; a database larger than the "
              "page cache then reads every page it misses from the disk. Set the cache below the threshold "
              "(gfix -buffers N) or raise FileSystemCacheThreshold in firebird.conf");
    } else {
        report.passed.push_back("The page cache of " + std::to_string(buffers)
            + " pages is below FileSystemCacheThreshold (" + std::to_string(threshold) + where
            + "): the system's file cache stays on");
    }
}

// The shared result cache works only where CUSTOMER's trigger reports every committed change of what
// the results hold (judgeSharedResults); otherwise the check says why it is off.
void checkChangeEvents(ProviderServer& server, CheckReport& report)
{
    const std::string table(packet::kCustomerTable);
    // Whatever the judgement, this check writes to passed only: without the events the server
    // still answers, just without results kept for every operator, so the configuration stays fit
    // and the line is a note.
    CacheJudgement j;
    try {
        j = judgeSharedResults(server);
    } catch (const Error& e) {
        report.passed.push_back(std::string("Note: the change events cannot be looked for: ") + e.what());
        return;
    }
    if (j.sound) {
        report.passed.push_back(table + " posts the event " + kCustomerChangedEvent
            + " after every committed change: the server keeps the dialog's results for every operator");
        // The metadata trigger is not needed for a sound judgement. Its absence only delays how
        // soon the server sees changed metadata, so it gets a note of its own after the passed
        // line.
        if (!j.metadataTriggerInstalled)
            report.passed.push_back(std::string("Note: the database posts no ") + kMetadataChangedEvent
                + " event after changes of metadata, so the server sees them within a second rather than at once; "
                  "clientpick-server --report-change-events prints the statement that installs it");
        return;
    }
    std::string why;
    for (const std::string& reason : j.reasons)
        why += (why.empty() ? "" : "; ") + reason;
    // The hint to install the triggers is added only when tableFit is set; otherwise the reasons
    // stand alone.
    report.passed.push_back("Note: " + why
        + ", so the server keeps no results for every operator (only the one-second reuse)"
        + (j.tableFit ? "; clientpick-server --report-change-events prints the statements that install the triggers"
                      : ""));
}

// The attachment's user and what of the database it may change: ownership, the administrator role,
// and every privilege that is not SELECT, REFERENCES or EXECUTE (those only read: every text runs in
// a read-only transaction), granted to the user, to PUBLIC or to its role.
const char kWriteAccess[] = R"(SELECT CAST(CURRENT_USER AS VARCHAR(63)), CAST(CURRENT_ROLE AS VARCHAR(63)),
  CAST((SELECT TRIM(MON$OWNER) FROM MON$DATABASE) AS VARCHAR(63)),
  CAST((SELECT LIST(DISTINCT TRIM(CASE P.RDB$PRIVILEGE WHEN 'I' THEN 'INSERT' WHEN 'U' THEN 'UPDATE'
    WHEN 'D' THEN 'DELETE' WHEN 'G' THEN 'USAGE' WHEN 'C' THEN 'CREATE' WHEN 'L' THEN 'ALTER' WHEN 'O' THEN 'DROP'
    ELSE P.RDB$PRIVILEGE END) || ' ON ' || TRIM(P.RDB$RELATION_NAME), ', ')
    FROM RDB$USER_PRIVILEGES P
    WHERE P.RDB$USER IN (CURRENT_USER, 'PUBLIC', CURRENT_ROLE) AND P.RDB$PRIVILEGE NOT IN ('S', 'R', 'X', 'M')
      AND P.RDB$RELATION_NAME NOT STARTING WITH 'RDB$' AND P.RDB$RELATION_NAME NOT STARTING WITH 'MON$'
      AND P.RDB$RELATION_NAME NOT STARTING WITH 'SEC$') AS VARCHAR(4000))
FROM RDB$DATABASE)";

// A null cell becomes an empty string. LIST gives null when no privilege matches, so
// checkWriteAccess can take an empty text as no privilege found.
std::string textCell(const packet::Cell& cell)
{
    return cell.type == packet::Cell::Type::Bytes ? std::string(cell.bytes) : std::string();
}

// Reads the single row of kWriteAccess and gathers every reason why the attachment could change
// data. The cells are read by position, so their order here has to follow the select list there:
// user, role, owner, privileges. Any reason makes a warning and not a fault, because the texts run
// read-only in any case.
void checkWriteAccess(ProviderServer& server, CheckReport& report)
{
    const Answer answer = ask(server, kWriteAccess, -1);
    if (answer.error) {
        report.warnings.push_back("What the attachment user may change cannot be read: " + *answer.error);
        return;
    }
    packet::PacketReader reader(answer.packet);
    if (!reader.nextRow())
        return;
    const std::string user = textCell(reader.readCell(0));
    const std::string role = textCell(reader.readCell(1));
    const std::string owner = textCell(reader.readCell(2));
    const std::string privileges = textCell(reader.readCell(3));
    std::vector<std::string> why;
    // The else keeps a SYSDBA who also owns the database from being named twice. The role is
    // tested on its own below, so it can add a second reason.
    if (user == "SYSDBA")
        why.push_back("it attaches as SYSDBA, who may change anything");
    else if (user == owner)
        why.push_back("it attaches as " + user + ", the database's owner, who may change anything");
    if (role == "RDB$ADMIN")
        why.push_back("it attaches in the role RDB$ADMIN, which may change anything");
    // Single privileges are listed only when no broader reason was found: to someone who may
    // change anything they add nothing.
    if (!privileges.empty() && why.empty())
        why.push_back(user + " holds " + privileges);
    if (why.empty()) {
        report.passed.push_back("The attachment user " + user
            + " cannot change data: it holds no privilege beyond reading and is neither SYSDBA nor the owner");
        return;
    }
    std::string line = "The attachment could change data: ";
    for (std::size_t i = 0; i < why.size(); ++i)
        line += (i ? "; " : "") + why[i];
    report.warnings.push_back(line
        + ". Every text runs read-only and only a plain SELECT runs, but a user with only SELECT on "
        + std::string(packet::kCustomerTable)
        + " and EXECUTE on SUBSTR (User=, --user) is a second wall that the engine enforces, also embedded");
}

// Where the engine that opens the database puts the temporary files of its sorts, hash joins and
// LIST() once TempCacheLimit (memory) is full, as its firebird.conf sets it.
struct TemporarySpace {
    std::string configFile; // the firebird.conf read, for the messages
    std::string root; // relative folders are relative to it
    std::string directories; // TempDirectories, empty when unset
    std::string cacheLimit; // TempCacheLimit as written, empty when unset
};

// firebird.conf's value of key (compared without regard to case), or empty: "Key = value" lines,
// "#" to the line's end a comment.
std::string confValue(const std::string& path, const std::string& key)
{
    // A file that cannot be opened yields no lines, so the result is empty, the same as for a key
    // that is not set.
    std::ifstream in(path);
    std::string value;
    for (std::string line; std::getline(in, line);) {
        // The comment is cut off before the line is split, so an equals sign inside a comment is
        // not taken for a setting: "TempCacheLimit = 1000 # a = b" gives the key "TempCacheLimit"
        // and the value "1000".
        line = line.substr(0, line.find('#'));
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string text) {
            const std::size_t first = text.find_first_not_of(" \t\r");
            const std::size_t last = text.find_last_not_of(" \t\r");
            // The test for npos covers text of blanks only, where substr would throw for a start
            // beyond the end.
            return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        };
        if (::strcasecmp(trim(line.substr(0, eq)).c_str(), key.c_str()) == 0)
            value = trim(line.substr(eq + 1)); // the last one wins, as in the engine
    }
    return value;
}

// The host of a database on a Firebird server ("host:path", "host/port:path", "[v6]:path",
// "inet://host:port/path").
std::string databaseHost(const std::string& database)
{
    std::string rest = database;
    if (const std::size_t scheme = rest.find("://"); scheme != std::string::npos) {
        rest = rest.substr(scheme + 3);
        if (rest.starts_with('['))
            return rest.substr(1, rest.find(']') - 1);
        return rest.substr(0, rest.find_first_of(":/"));
    }
    if (rest.starts_with('['))
        return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find_first_of(":/"));
}

// The path of the database file, on this machine or on the Firebird server's.
std::string databaseFile(const std::string& database)
{
    if (!isRemoteDatabase(database))
        return database;
    if (const std::size_t scheme = database.find("://"); scheme != std::string::npos) {
        const std::size_t slash = database.find(
            '/', database.find(']', scheme) == std::string::npos ? scheme + 3 : database.find(']', scheme));
        return slash == std::string::npos ? std::string() : database.substr(slash + 1);
    }
    // With a bracketed address the first colon would lie inside the address, so the search starts
    // at the closing bracket. "db1/3050:/data/x.fdb" gives "/data/x.fdb".
    const std::size_t colon = database.starts_with('[') ? database.find(':', database.find(']')) : database.find(':');
    return database.substr(colon + 1);
}

// Tells by name alone, without resolving it: the loopback names and addresses, or the machine's
// own host name in any case of letters. Another alias or address of this machine counts as a
// different host, and checkTemporarySpace then only warns that it cannot look.
bool isThisMachine(const std::string& host)
{
    if (host == "localhost" || host == "::1" || host.starts_with("127."))
        return true;
    // The buffer is zeroed and gethostname is given one byte less, so the name stays terminated
    // even when it is cut short.
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && ::strcasecmp(name, host.c_str()) == 0;
}

// The root folder of the Firebird server that holds database, from its service manager; empty when
// it cannot be asked.
std::string serverRoot(const ServerSettings& settings)
{
    // Cuts the file's path off the end of the database string and keeps what names the server:
    // "db1/3050:/data/x.fdb" leaves "db1/3050:", and the service is "db1/3050:service_mgr".
    std::string service
        = settings.database.substr(0, settings.database.size() - databaseFile(settings.database).size());
    service += "service_mgr";
    try {
        FbStatus status;
        Firebird::IXpbBuilder* spb = firebirdMaster()->getUtilInterface()->getXpbBuilder(
            &status, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0);
        // The three owners release their interfaces on every way out, early returns and exceptions
        // included. They are destroyed in reverse order, so the service manager is detached before
        // the provider is released.
        std::unique_ptr<Firebird::IXpbBuilder, void (*)(Firebird::IXpbBuilder*)> spbOwner(
            spb, [](Firebird::IXpbBuilder* p) { p->dispose(); });
        spb->insertString(&status, isc_spb_user_name, settings.user.empty() ? "SYSDBA" : settings.user.c_str());
        if (!settings.password.empty())
            spb->insertString(&status, isc_spb_password, settings.password.c_str());
        Firebird::IProvider* provider = firebirdMaster()->getDispatcher();
        std::unique_ptr<Firebird::IProvider, void (*)(Firebird::IProvider*)> providerOwner(
            provider, [](Firebird::IProvider* p) { p->release(); });
        Firebird::IService* manager = provider->attachServiceManager(
            &status, service.c_str(), spb->getBufferLength(&status), spb->getBuffer(&status));
        std::unique_ptr<Firebird::IService, void (*)(Firebird::IService*)> managerOwner(
            manager, [](Firebird::IService* p) {
                // A detach that succeeds releases the interface as well, so release is called only
                // after a failed one; calling both would release it twice. The exception is
                // swallowed because this runs in a destructor, where letting it out would end the
                // process.
                FbStatus s;
                try {
                    p->detach(&s);
                } catch (...) {
                    p->release();
                }
            });
        const unsigned char items[] = { isc_info_svc_get_env };
        unsigned char answer[1024] = {};
        manager->query(&status, 0, nullptr, sizeof items, items, sizeof answer, answer);
        // The answer is the item's code in one byte, the length in two bytes with the low one
        // first, then the text without a terminator. Length bytes of 13 and 0 mean 13 characters
        // from offset 3. An answer with another code, or a length that would run past the buffer,
        // counts as no answer.
        if (answer[0] != isc_info_svc_get_env)
            return {};
        const unsigned length = answer[1] | (answer[2] << 8);
        if (length + 3 > sizeof answer)
            return {};
        return std::string(reinterpret_cast<const char*>(answer + 3), length);
    } catch (const Error&) {
        return {};
    }
}

std::string gigabytes(std::uint64_t bytes)
{
    // Counts in units of 1,000,000,000 bytes, unlike the MiB of the budget lines: 1,500,000,000
    // gives "1.5 GB".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

// Warns when a sort can fill the file system of the database: the engine's temporary files go
// there, or the folders of TempDirectories cannot be used. The engine itself bounds this space by
// nothing but the free space of its folders (Firebird 3 takes no size after a folder; "folder
// 100000000" is read as one folder of that name), so the bound is a file system of its own.
void checkTemporarySpace(const ServerSettings& settings, CheckReport& report)
{
    TemporarySpace space;
    // Used only when no folder is configured. The environment can replace it for a local database
    // alone, where the engine runs in this process and so sees the same variables.
    std::string defaultFolder = "/tmp";
    // Where the configuration comes from depends on who opens the file. For a local database the
    // client library tells its own; for a server on this machine the root folder is asked for and
    // firebird.conf read from there; for a server elsewhere neither its files nor its disks can be
    // seen, so a warning ends the check.
    if (!isRemoteDatabase(settings.database)) {
        Firebird::IConfigManager* config = firebirdMaster()->getConfigManager();
        space.root = config->getRootDirectory();
        space.configFile = space.root + (space.root.ends_with('/') ? "" : "/") + "firebird.conf";
        if (Firebird::IFirebirdConf* conf = config->getFirebirdConf()) {
            // getKey answers ~0u for a key it does not know, which must not go on to asString. The
            // value is copied into space before conf is released, as the pointer belongs to conf.
            const unsigned key = conf->getKey("TempDirectories");
            const char* value = key == ~0u ? nullptr : conf->asString(key);
            space.directories = value ? value : "";
            conf->release();
        }
        space.cacheLimit = confValue(space.configFile, "TempCacheLimit");
        // The first variable that is set and not empty wins, so FIREBIRD_TMP goes before TEMP and
        // TMP.
        for (const char* name : { "FIREBIRD_TMP", "TEMP", "TMP" }) {
            if (const char* value = std::getenv(name); value && *value) {
                defaultFolder = value;
                break;
            }
        }
    } else if (isThisMachine(databaseHost(settings.database))) {
        space.root = serverRoot(settings);
        if (space.root.empty()) {
            report.warnings.push_back("The Firebird server's temporary space cannot be checked: its service manager "
                                      "does not tell its root folder. See docs/server.md, \"Temporary space\"");
            return;
        }
        space.configFile = space.root + (space.root.ends_with('/') ? "" : "/") + "firebird.conf";
        space.directories = confValue(space.configFile, "TempDirectories");
        space.cacheLimit = confValue(space.configFile, "TempCacheLimit");
    } else {
        report.warnings.push_back("The temporary space of the Firebird server on " + databaseHost(settings.database)
            + " cannot be checked from here: a sort may fill the disk it writes its temporary files to. Set "
              "TempDirectories in its firebird.conf to a folder on a file system of its own (docs/server.md, "
              "\"Temporary space\")");
        return;
    }

    std::vector<std::string> folders;
    // Splits the list at semicolons, trims blanks and puts relative folders under the root. With
    // the root "/opt/fb", "/a; b" gives "/a" and "/opt/fb/b". The last entry has no semicolon, so
    // its end is the string's size, and the step past it ends the loop. Empty entries are dropped.
    for (std::size_t at = 0; at <= space.directories.size() && !space.directories.empty();) {
        const std::size_t end = std::min(space.directories.find(';', at), space.directories.size());
        std::string folder = space.directories.substr(at, end - at);
        folder.erase(0, folder.find_first_not_of(" \t"));
        folder.erase(folder.find_last_not_of(" \t") + 1);
        if (!folder.empty())
            folders.push_back(folder.front() == '/' ? folder : space.root + "/" + folder);
        at = end + 1;
    }
    // True also for a list of nothing but blanks and semicolons. It is taken before the default
    // folder is added, since afterwards the two cases look the same.
    const bool unset = folders.empty();
    if (unset)
        folders.push_back(defaultFolder);
    // A Firebird server's own environment is not known here: its FIREBIRD_TMP moves the default.
    const std::string unsetNote = " (TempDirectories is not set in " + space.configFile
        + (isRemoteDatabase(settings.database) ? ", and /tmp is the default unless the service sets FIREBIRD_TMP)"
                                               : ")");
    const std::string cache = space.cacheLimit.empty() ? "TempCacheLimit unset (64 MB in memory for a Super server)"
                                                       : "TempCacheLimit " + space.cacheLimit;
    struct stat database { };
    const bool databaseSeen = ::stat(databaseFile(settings.database).c_str(), &database) == 0;
    for (const std::string& folder : folders) {
        struct stat info { };
        struct statvfs fs { };
        // A path that is missing, is no folder or cannot be examined gets its warning, and the
        // loop goes on: the other folders are still judged one by one.
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::statvfs(folder.c_str(), &fs) != 0) {
            report.warnings.push_back("The folder '" + folder + "' of TempDirectories in " + space.configFile
                + " cannot be used: the engine's sorts cannot spill there, and once no folder is left every "
                  "large sort fails (\"No free space found in temporary directories\"). Firebird 3 takes no size "
                  "after a folder");
            continue;
        }
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Widening before
        // the multiplication keeps the product in 64 bits: 10,000,000 blocks of 4096 bytes are
        // 40,960,000,000 bytes, printed as "41.0 GB".
        const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
        const std::string advice = " Set TempDirectories to a folder on a file system of its own, as large as the "
                                   "largest sort may be; "
            + cache + " (docs/server.md, \"Temporary space\")";
        if (!databaseSeen) {
            // An alias, or a path this process may not look at: the two cannot be compared.
            report.warnings.push_back("The engine writes the temporary files of its sorts to " + folder
                + (unset ? unsetNote : "") + " (" + gigabytes(free)
                + " free); whether that is the database's file system cannot be told from here." + advice);
        } else if (info.st_dev == database.st_dev) {
            // Equal device numbers mean one file system, however different the two paths look;
            // comparing paths would miss that.
            report.warnings.push_back("The engine writes the temporary files of its sorts to " + folder
                + (unset ? unsetNote : "") + ", on the file system of the database (" + gigabytes(free)
                + " free): one free query's sort can fill it for as long as the time limit (StatementTimeout) "
                  "lets it run, and the database cannot grow meanwhile."
                + advice);
        } else {
            report.passed.push_back("The engine writes the temporary files of its sorts to " + folder + " ("
                + gigabytes(free) + " free), apart from the database's file system; " + cache);
        }
    }
}

} // namespace

// Attaches first and returns at once when that fails, as the other checks need the database.
// Without resultCacheBytes the budget is measured and described; a given value, 0 included, is
// only reported, and the table is not sampled for it.
CheckReport checkConfiguration(const ServerSettings& settings, std::optional<std::uint64_t> resultCacheBytes)
{
    CheckReport report;
    // The check's own statements read MON$DATABASE; client texts never run on this provider.
    ServerSettings own = settings;
    own.systemTables = true;
    ProviderServer server(own);
    try {
        server.connect();
    } catch (const EDatabaseUnavailable& e) {
        // Codes that waiting may cure go to notReachableYet and leave faults empty, so the caller
        // has to look at that field before it takes a report without faults as good.
        if (ServerHealth::waitable(e.code()))
            report.notReachableYet = e.what();
        else
            report.faults.push_back("The database cannot be reached: " + std::string(e.what()));
        return report;
    } catch (const Error& e) {
        report.faults.push_back("The database cannot be reached: " + std::string(e.what()));
        return report;
    }
    report.passed.push_back("The database " + settings.database + " can be attached");
    // An Error that a check lets through ends the checks after it and becomes a fault; the lines
    // gathered so far stay in the report.
    try {
        checkSubstr(server, report);
        checkCustomerTable(server, report);
        checkPageCache(server, settings, report);
        checkChangeEvents(server, report);
        if (!resultCacheBytes)
            report.passed.push_back(sizeResultBudget(server).describe());
        else if (*resultCacheBytes == 0)
            report.passed.push_back("The shared results are off (--result-cache-bytes 0)");
        else
            report.passed.push_back(
                "The shared results' budget is " + std::to_string(*resultCacheBytes) + " bytes (--result-cache-bytes)");
        checkWriteAccess(server, report);
        checkTemporarySpace(settings, report);
    } catch (const Error& e) {
        report.faults.push_back(e.what());
    }
    return report;
}

// Returns 0 only when the database was reached and no fault was found, and 1 otherwise. Warnings
// are printed but do not change the status.
int printConfigurationCheck(const ServerSettings& settings, std::optional<std::uint64_t> resultCacheBytes)
{
    const CheckReport report = checkConfiguration(settings, resultCacheBytes);
    for (const std::string& line : report.passed)
        std::printf("ok: %s\n", line.c_str());
    for (const std::string& line : report.warnings)
        std::printf("WARNING: %s\n", line.c_str());
    for (const std::string& line : report.faults)
        std::printf("FAULT: %s\n", line.c_str());
    // Has to come before the closing line: such a report has no faults, and would otherwise be
    // printed as a fit configuration with status 0.
    if (!report.notReachableYet.empty()) {
        // At boot the service's check may run before the Firebird server listens: it says so, and the
        // unit tries again (Restart=), rather than blaming the settings.
        std::printf("NOT YET: The database server cannot be reached yet: %s\n"
                    "Nothing else was checked: this is no fault of the configuration if the database server "
                    "is still starting; try again once it runs.\n",
            report.notReachableYet.c_str());
        return 1;
    }
    // The count is passed in both cases; printf ignores an argument that the chosen format does
    // not use.
    std::printf(
        report.faults.empty() ? "The configuration is fit for the dialog.\n" : "The configuration has %zu fault(s).\n",
        report.faults.size());
    return report.faults.empty() ? 0 : 1;
}

} // namespace clientpick::server
