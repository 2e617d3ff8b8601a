#include "server/ServerCheck.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "protocol/CustomerRecord.h"
#include "protocol/Errors.h"
#include "protocol/PacketReader.h"
#include "server/ChangeEvents.h"
#include "server/CustomerColumns.h"
#include "server/FirebirdClient.h"
#include "server/PageCache.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"
#include "server/ServerHealth.h"

namespace clientpick::server {

namespace {

// The packet of one statement, or the server's message when it fails.
struct Answer {
    std::string packet;
    std::optional<std::string> error;
};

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
    bool isNull = true;
    if (reader.nextRow()) {
        const packet::Cell cell = reader.readCell(0);
        isNull = cell.type == packet::Cell::Type::Null;
        value = std::string(cell.bytes);
    }
    if (!isNull && value == "bc") {
        report.passed.push_back("SUBSTR(text, start, length) is there and counts its third argument as a length");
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
    for (const CustomerColumnShape& column : kCustomerColumns) {
        if (std::none_of(fields.begin(), fields.end(), [&](const auto& f) { return f.name == column.name; }))
            missing.emplace_back(column.name);
    }
    for (const packet::FieldDesc& field : fields) {
        if (std::none_of(
                kCustomerColumns.begin(), kCustomerColumns.end(), [&](const auto& c) { return c.name == field.name; }))
            unknown.push_back(field.name);
    }
    const std::size_t faultsBefore = report.faults.size();
    if (!missing.empty())
        report.faults.push_back("The table " + table + " lacks the columns " + nameList(missing));
    if (!unknown.empty())
        report.faults.push_back(
            "The table " + table + " has columns that the customer record does not know: " + nameList(unknown));
    if (missing.empty() && unknown.empty()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != kCustomerColumns[i].name) {
                report.faults.push_back("The columns of " + table + " are out of order: column " + std::to_string(i + 1)
                    + " is " + fields[i].name + " where the customer record has "
                    + std::string(kCustomerColumns[i].name));
                break;
            }
        }
    }
    for (const packet::FieldDesc& field : fields) {
        const auto column = std::find_if(
            kCustomerColumns.begin(), kCustomerColumns.end(), [&](const auto& c) { return c.name == field.name; });
        if (column != kCustomerColumns.end() && column->text != packet::isTextKind(field.kind))
            report.faults.push_back("The column " + table + "." + field.name + " holds "
                + (column->text ? "numbers where the customer record has text"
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

// The shared result cache works only where CUSTOMER's trigger reports committed changes.
void checkChangeEvents(ProviderServer& server, CheckReport& report)
{
    const std::string table(packet::kCustomerTable);
    try {
        if (changeEventsInstalled(server)) {
            report.passed.push_back(table + " posts the event " + kCustomerChangedEvent
                + " after every committed change: the server keeps the dialog's results for every operator");
            return;
        }
    } catch (const Error& e) {
        report.passed.push_back(std::string("Note: the change events cannot be looked for: ") + e.what());
        return;
    }
    report.passed.push_back("Note: " + table + " posts no " + kCustomerChangedEvent
        + " event, so the server keeps no results for every operator (only the one-second reuse); "
          "clientpick-server --report-change-events prints the statements that install it");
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

std::string textCell(const packet::Cell& cell)
{
    return cell.type == packet::Cell::Type::Bytes ? std::string(cell.bytes) : std::string();
}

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
    if (user == "SYSDBA")
        why.push_back("it attaches as SYSDBA, who may change anything");
    else if (user == owner)
        why.push_back("it attaches as " + user + ", the database's owner, who may change anything");
    if (role == "RDB$ADMIN")
        why.push_back("it attaches in the role RDB$ADMIN, which may change anything");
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

} // namespace

CheckReport checkConfiguration(const ServerSettings& settings)
{
    CheckReport report;
    ProviderServer server(settings);
    try {
        server.connect();
    } catch (const EDatabaseUnavailable& e) {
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
    try {
        checkSubstr(server, report);
        checkCustomerTable(server, report);
        checkPageCache(server, settings, report);
        checkChangeEvents(server, report);
        checkWriteAccess(server, report);
    } catch (const Error& e) {
        report.faults.push_back(e.what());
    }
    return report;
}

int printConfigurationCheck(const ServerSettings& settings)
{
    const CheckReport report = checkConfiguration(settings);
    for (const std::string& line : report.passed)
        std::printf("ok: %s\n", line.c_str());
    for (const std::string& line : report.warnings)
        std::printf("WARNING: %s\n", line.c_str());
    for (const std::string& line : report.faults)
        std::printf("FAULT: %s\n", line.c_str());
    if (!report.notReachableYet.empty()) {
        // At boot the service's check may run before the Firebird server listens: it says so, and the
        // unit tries again (Restart=), rather than blaming the settings.
        std::printf("NOT YET: The database server cannot be reached yet: %s\n"
                    "Nothing else was checked: this is no fault of the configuration if the database server "
                    "is still starting; try again once it runs.\n",
            report.notReachableYet.c_str());
        return 1;
    }
    std::printf(
        report.faults.empty() ? "The configuration is fit for the dialog.\n" : "The configuration has %zu fault(s).\n",
        report.faults.size());
    return report.faults.empty() ? 0 : 1;
}

} // namespace clientpick::server
