/*
 * Compares the prefix indexes an administrator wishes for with those the database has, and prints
 * the difference as an isql script. The two parse functions turn option text into the fields and
 * lengths of a wish. reportPrefixIndexes reads all indexes once, then files each pair of field and
 * length as present or as missing with a statement that would supply it. printIndexReport turns
 * that result into comments, statements and an exit code. The statements are only printed, not run
 * here.
 */
#include "server/IndexReport.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "protocol/CustomerRecord.h"
#include "protocol/Errors.h"
#include "protocol/PacketReader.h"
#include "server/PrefixIndex.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

// Every index of the database: its name is unique across all tables.
const char kIndexQuery[] = R"(SELECT TRIM(I.RDB$INDEX_NAME), TRIM(I.RDB$RELATION_NAME), I.RDB$EXPRESSION_SOURCE,
  COALESCE(I.RDB$INDEX_INACTIVE, 0), COALESCE(I.RDB$INDEX_TYPE, 0),
  (SELECT COUNT(*) FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME)
FROM RDB$INDICES I ORDER BY I.RDB$INDEX_NAME)";

// One row of kIndexQuery. An index on an expression has no column segments, so segments is 0 for
// the kind looked for here.
struct IndexRow {
    std::string name;
    std::string relation;
    std::string expression;
    bool inactive = false;
    bool descending = false;
    std::int64_t segments = 0;
};

// Cells are read by position, so their order must follow the select list of kIndexQuery. The query
// trims the names because they are compared and printed as they come.
std::vector<IndexRow> readIndexes(ProviderServer& server)
{
    std::int32_t recsOut = 0;
    std::string ownerData;
    const std::string bytes = server.AS_GetRecords(
        "DataSetProvider1", -1, recsOut, packet::kOptionFieldDescriptions, kIndexQuery, {}, ownerData);
    packet::PacketReader reader(bytes);
    std::vector<IndexRow> rows;
    while (reader.nextRow()) {
        IndexRow row;
        row.name = std::string(reader.readCell(0).bytes);
        row.relation = std::string(reader.readCell(1).bytes);
        row.expression = std::string(reader.readCell(2).bytes);
        // The query turns a null flag into 0, so an index without one counts as active and, below,
        // as ascending.
        row.inactive = reader.readCell(3).i != 0;
        row.descending = reader.readCell(4).i != 0;
        row.segments = reader.readCell(5).i;
        rows.push_back(std::move(row));
    }
    return rows;
}

// IX_<field>_PREFIX<n>, as clientpick-demo-db names them, or with _2, _3... when that name is taken.
std::string freeName(const std::string& field, unsigned length, const std::set<std::string>& taken)
{
    const std::string base = "IX_" + field + "_PREFIX" + std::to_string(length);
    std::string name = base;
    // The number is added to the base, not to the last name tried: if IX_CUST_ID_PREFIX2 and
    // IX_CUST_ID_PREFIX2_2 are taken, the result is IX_CUST_ID_PREFIX2_3.
    for (int i = 2; taken.count(name); ++i)
        name = base + "_" + std::to_string(i);
    return name;
}

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Splits at commas and drops the spaces around each item but not those inside it. Empty items are
// kept, so an empty text gives one empty item and "1,,2" gives three; the callers can then reject
// them.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::string item;
    // Runs one step past the end, which closes the last item as a comma would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            while (!item.empty() && item.back() == ' ')
                item.pop_back();
            items.push_back(item);
            item.clear();
        } else if (!(item.empty() && text[i] == ' ')) {
            item.push_back(text[i]);
        }
    }
    return items;
}

} // namespace

std::vector<std::string> parseIndexFields(const std::string& text)
{
    std::vector<std::string> fields;
    for (const std::string& item : splitList(text)) {
        // Raised to upper case before the comparison, so cust_id finds CUST_ID, and it is the
        // upper-case form that is returned. A repeated name is kept once, at its first place.
        const std::string name = upper(item);
        if (std::none_of(packet::kCustomerRecord.begin(), packet::kCustomerRecord.end(),
                [&](const packet::RecordColumn& c) { return c.name == name; }))
            throw ESettingsError("--index-fields: '" + item + "' is no column of the customer record");
        if (std::find(fields.begin(), fields.end(), name) == fields.end())
            fields.push_back(name);
    }
    return fields;
}

std::vector<unsigned> parseIndexLengths(const std::string& text)
{
    auto length = [&](const std::string& item) -> unsigned {
        // The limit of three digits keeps stoul from overflowing, and the digit test refuses signs
        // and inner spaces, so "1 - 3" is an error while "1-3" is not.
        if (item.empty() || item.size() > 3
            || !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw ESettingsError(
                "--index-lengths takes lengths from 1 to 200 such as 1,2,3 or 1-3, not '" + text + "'");
        const unsigned n = static_cast<unsigned>(std::stoul(item));
        if (n < 1 || n > 200)
            throw ESettingsError("--index-lengths: a length must be from 1 to 200, not " + item);
        return n;
    };
    std::vector<unsigned> lengths;
    for (const std::string& item : splitList(text)) {
        // Splits at the first dash only. "-3" fails on its empty first part and "1-2-3" on its
        // second part, "2-3", which is not all digits.
        const std::size_t dash = item.find('-');
        const unsigned from = length(dash == std::string::npos ? item : item.substr(0, dash));
        const unsigned to = dash == std::string::npos ? from : length(item.substr(dash + 1));
        if (to < from)
            throw ESettingsError("--index-lengths: the range " + item + " runs backwards");
        // Overlapping ranges add each length once, in the order first met: "1-3,2-4" gives 1, 2,
        // 3, 4.
        for (unsigned n = from; n <= to; ++n) {
            if (std::find(lengths.begin(), lengths.end(), n) == lengths.end())
                lengths.push_back(n);
        }
    }
    return lengths;
}

IndexReport reportPrefixIndexes(const ServerSettings& settings, const PrefixIndexWish& wish)
{
    IndexReport report;
    try {
        ProviderServer server(settings);
        server.connect();
        // The form is part of what is searched for below: an index on the other form of the
        // expression does not count as present.
        const bool builtin = server.substrRunsAsBuiltin();
        report.form = builtin
            ? "The server runs SUBSTR(field,1,n) as the built-in SUBSTRING(field FROM 1 FOR n), so the indexes are "
              "on SUBSTRING."
            : "The server runs SUBSTR as written (SubstrAsBuiltin is off, or the database's SUBSTR is not the one "
              "clientpick-demo-db creates), so the indexes are on SUBSTR(field,1,n).";
        const std::vector<IndexRow> indexes = readIndexes(server);
        // Holds the names from all tables, not just the customer table, because a new index name
        // must be free in the whole database.
        std::set<std::string> taken;
        for (const IndexRow& index : indexes)
            taken.insert(index.name);
        for (const std::string& field : wish.fields) {
            for (unsigned length : wish.lengths) {
                const PrefixExpression wanted { field, length, builtin };
                const std::string what = field + ", length " + std::to_string(length);
                // Both point into indexes, which must not change while they are in use.
                const IndexRow* usable = nullptr;
                const IndexRow* inactive = nullptr;
                for (const IndexRow& index : indexes) {
                    // Indexes on other tables, on plain columns (segments above 0) and descending
                    // ones are passed over before their expression is read.
                    if (index.relation != packet::kCustomerTable || index.segments != 0 || index.descending)
                        continue;
                    if (readPrefixExpression(index.expression) != wanted)
                        continue;
                    (index.inactive ? inactive : usable) = &index;
                    // An active match settles the search. After an inactive one it goes on, since
                    // a later index with the same expression may be active.
                    if (usable)
                        break;
                }
                if (usable) {
                    report.present.push_back(what + ": " + usable->name);
                } else if (inactive) {
                    report.missing.push_back(what + " (" + inactive->name + " is inactive)");
                    // Activating the existing index avoids creating a second one with the same
                    // expression.
                    report.statements.push_back("ALTER INDEX " + inactive->name + " ACTIVE;");
                } else {
                    const std::string name = freeName(field, length, taken);
                    // Reserves the name for the rest of the script, so that a later CREATE INDEX
                    // cannot be given the same one.
                    taken.insert(name);
                    report.missing.push_back(what);
                    report.statements.push_back(prefixIndexStatement(name, wanted) + ";");
                }
            }
        }
    } catch (const Error& e) {
        // Drops whatever was gathered before the failure, such as the form, so the report holds
        // nothing but the error.
        report = IndexReport();
        report.error = e.what();
    }
    return report;
}

int printIndexReport(const ServerSettings& settings, const PrefixIndexWish& wish)
{
    const IndexReport report = reportPrefixIndexes(settings, wish);
    if (!report.error.empty()) {
        // Goes to standard error, which leaves standard output empty instead of holding half a
        // script.
        std::fprintf(
            stderr, "FAULT: The indexes of %s cannot be read: %s\n", settings.database.c_str(), report.error.c_str());
        return 1;
    }
    // Standard output is a script for isql: every explanation is a comment.
    std::printf("-- %s\n", report.form.c_str());
    // The two dashes comment out text only up to the end of the line, so an entry must not contain
    // a line break.
    for (const std::string& line : report.present)
        std::printf("-- ok: %s\n", line.c_str());
    for (const std::string& line : report.missing)
        std::printf("-- MISSING: %s\n", line.c_str());
    // With nothing missing the output is comments alone, without a COMMIT.
    if (report.missing.empty()) {
        std::printf("-- No prefix index is missing.\n");
        return 0;
    }
    std::printf("-- %zu prefix index(es) missing. The server never changes the database; an administrator runs this "
                "script in isql:\n",
        report.missing.size());
    for (const std::string& statement : report.statements)
        std::printf("%s\n", statement.c_str());
    // One COMMIT closes the script, after all its statements.
    std::printf("COMMIT;\n");
    return kIndexesMissingExitCode;
}

} // namespace clientpick::server
