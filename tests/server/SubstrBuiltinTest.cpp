// SUBSTR run as the built-in SUBSTRING on a database whose SUBSTR is ours: the same rows as the
// function for every statement the dialog writes, the prefix indexes in the plans, and no rewrite
// for a SUBSTR of any other meaning.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "protocol/Errors.h"
#include "tests/server/ModuleServer.h"
#include "tests/server/TestDatabase.h"
#include "tests/server/TestPacket.h"

using clientpick::EServerError;
using namespace clientpick::testing;

namespace {

using SettingsList = std::vector<std::pair<std::string, std::string>>;

std::unique_ptr<ModuleServer> serverWith(const char* substrAsBuiltin)
{
    return std::make_unique<ModuleServer>(
        SettingsList { { "Database", TestDatabase::path() }, { "SubstrAsBuiltin", substrAsBuiltin } });
}

// The packet of a statement, or the fact that it failed.
std::optional<std::string> packetOf(ModuleServer& server, const char* provider, const std::string& text)
{
    try {
        return server.open(provider, text);
    } catch (const EServerError&) {
        return std::nullopt;
    }
}

std::string groupStatement(const std::string& field, const std::string& n)
{
    return "SELECT SUBSTR(" + field + ",1," + n + ") AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(" + field + ",1," + n
        + ") Order by 1";
}

std::string memberStatement(const std::string& field, const std::string& n, const std::string& id)
{
    std::string quoted;
    for (char c : id) {
        quoted += c;
        if (c == '\'')
            quoted += c;
    }
    return "SELECT * FROM CUSTOMER WHERE substr(" + field + ",1," + n + ") = '" + quoted + "' ORDER BY " + field;
}

} // namespace

TEST(SubstrAsBuiltin, everyGroupAndMemberStatementGivesTheSamePacketAsTheFunction)
{
    const auto builtin = serverWith("1");
    const auto function = serverWith("0");
    const TestPacket record = decodeTestPacket(function->open("DataSetProvider1", "SELECT First 0 * FROM CUSTOMER"));
    ASSERT_EQ(record.fields.size(), 44u);

    // Every column can be the grouping field; the lengths include the spin edit's odd values.
    for (const TestField& field : record.fields) {
        for (const char* n : { "2", "+3", "0", "-1" }) {
            const std::string group = groupStatement(field.name, n);
            const auto packet = packetOf(*function, "DataSetProvider2", group);
            ASSERT_EQ(packetOf(*builtin, "DataSetProvider2", group), packet) << group;
            if (!packet)
                continue;
            const auto groups = decodeTestPacket(*packet).rows;
            // The first group (the null group, whose ID arrives as null, where the column has nulls)
            // and the last.
            for (std::size_t r : { std::size_t(0), groups.size() - 1 }) {
                if (groups.empty())
                    break;
                const Cell& id = groups[r][0];
                const std::string text = std::holds_alternative<std::string>(id) ? std::get<std::string>(id) : "";
                const std::string member = memberStatement(field.name, n, text);
                EXPECT_EQ(
                    packetOf(*builtin, "DataSetProvider1", member), packetOf(*function, "DataSetProvider1", member))
                    << member;
            }
        }
    }
}

TEST(SubstrAsBuiltin, memberStatementAsTheDialogWritesItUsesThePrefixIndex)
{
    const std::string plan = TestDatabase::plan(
        "SELECT * FROM CUSTOMER WHERE SUBSTRING((CUST_NAME) FROM (1) FOR (2)) = '台北' ORDER BY CUST_NAME");

    EXPECT_NE(plan.find("INDEX (IX_CUST_NAME_PREFIX2)"), std::string::npos) << plan;
}

TEST(SubstrAsBuiltin, runsAsTheBuiltinOnlyWhenTheDatabasesSubstrIsOursAndTheSettingAllowsIt)
{
    // The packet is the function's either way, and so are the rows of every table column. A text
    // over 200 characters tells which ran: the function refuses it, the built-in does not.
    const char* probe = "SELECT SUBSTR('abcdef',2,3) AS V, SUBSTR(LPAD('', 300, 'x'),1,2) AS W FROM RDB$DATABASE";
    const char* legacy = "CREATE OR ALTER FUNCTION SUBSTR(S VARCHAR(200), P INTEGER, N INTEGER) RETURNS VARCHAR(200) "
                         "AS BEGIN RETURN SUBSTRING(S FROM P FOR N - P + 1); END";
    const char* narrow = "CREATE OR ALTER FUNCTION SUBSTR(S VARCHAR(250), P INTEGER, N INTEGER) RETURNS VARCHAR(200) "
                         "AS BEGIN RETURN SUBSTRING(S FROM P FOR N); END";
    struct Case {
        const char* substr; // the database's SUBSTR, or null for the demo database's own
        const char* setting;
        bool builtin; // ran as the built-in
        const char* value;
    };
    const Case cases[] = {
        { nullptr, "1", true, "bcd" },
        { nullptr, "0", false, "bcd" },
        // A legacy library's meaning: the third argument is the end position.
        { legacy, "1", false, "bc" },
        // Our body, but other types.
        { narrow, "1", false, "bcd" },
    };
    for (const Case& c : cases) {
        if (c.substr)
            TestDatabase::execute(c.substr);
        const std::string what = std::string(c.substr ? c.substr : "ours") + " SubstrAsBuiltin=" + c.setting;
        const auto server = serverWith(c.setting);
        if (!c.builtin) {
            EXPECT_THROW(server->open("DataSetProvider1", probe), EServerError) << what;
            const TestPacket p = decodeTestPacket(
                server->open("DataSetProvider1", "SELECT SUBSTR('abcdef',2,3) AS V FROM RDB$DATABASE"));
            EXPECT_EQ(p.text(0, "V"), c.value) << what;
            continue;
        }
        const TestPacket p = decodeTestPacket(server->open("DataSetProvider1", probe));
        EXPECT_EQ(p.text(0, "V"), c.value) << what;
        EXPECT_EQ(p.text(0, "W"), "xx") << what;
        EXPECT_EQ(p.fields[0].size, 200u) << what;
    }
}

// The dialog's plans change how the engine finds the rows, never which rows or their order: every
// group statement (also without ORDER BY, as a length change sends it) and the first, a middle and
// the last group's member statement give the same bytes with and without them, for every column
// and the spin edit's odd lengths.
TEST(DialogPlans, everyGroupAndMemberStatementGivesTheSamePacketAsWithoutThePlans)
{
    const auto planned = std::make_unique<ModuleServer>(SettingsList { { "Database", TestDatabase::path() } });
    const auto unplanned
        = std::make_unique<ModuleServer>(SettingsList { { "Database", TestDatabase::path() }, { "DialogPlans", "0" } });
    const TestPacket record = decodeTestPacket(unplanned->open("DataSetProvider1", "SELECT First 0 * FROM CUSTOMER"));
    ASSERT_EQ(record.fields.size(), 44u);

    for (const TestField& field : record.fields) {
        for (const char* n : { "1", "2", "+3", "0", "-1" }) {
            const std::string ordered = groupStatement(field.name, n);
            const std::string unorderedGroup = ordered.substr(0, ordered.size() - std::string(" Order by 1").size());
            const auto packet = packetOf(*unplanned, "DataSetProvider2", ordered);
            ASSERT_EQ(packetOf(*planned, "DataSetProvider2", ordered), packet) << ordered;
            ASSERT_EQ(packetOf(*planned, "DataSetProvider2", unorderedGroup),
                packetOf(*unplanned, "DataSetProvider2", unorderedGroup))
                << unorderedGroup;
            if (!packet)
                continue;
            const auto groups = decodeTestPacket(*packet).rows;
            if (groups.empty())
                continue;
            for (std::size_t r : { std::size_t(0), groups.size() / 2, groups.size() - 1 }) {
                const Cell& id = groups[r][0];
                const std::string text = std::holds_alternative<std::string>(id) ? std::get<std::string>(id) : "";
                const std::string member = memberStatement(field.name, n, text);
                EXPECT_EQ(
                    packetOf(*planned, "DataSetProvider1", member), packetOf(*unplanned, "DataSetProvider1", member))
                    << member;
            }
        }
    }
}

TEST(DialogPlans, theGroupStatementReadsTheTableOnceAndTheMemberStatementTheGroupsRange)
{
    const std::string group = TestDatabase::plan("SELECT SUBSTRING((CUST_NAME) FROM (1) FOR (2)) AS ID,COUNT(*) FROM "
                                                 "CUSTOMER GROUP BY SUBSTRING((CUST_NAME) FROM (1) FOR (2)) PLAN SORT "
                                                 "(CUSTOMER NATURAL) Order by 1");
    const std::string member
        = TestDatabase::plan("SELECT * FROM CUSTOMER WHERE SUBSTRING((CUST_NAME) FROM (1) FOR (2)) = '台北' AND "
                             "CUST_NAME STARTING WITH '台北' ORDER BY CUST_NAME");

    EXPECT_NE(group.find("CUSTOMER NATURAL"), std::string::npos) << group;
    EXPECT_NE(member.find("ORDER IX_CUST_NAME"), std::string::npos) << member;
}

// A plan the engine cannot follow leaves the text as written: PLAN names tables, not views.
TEST(DialogPlans, aStatementOverAViewRunsAsWritten)
{
    TestDatabase::execute("CREATE OR ALTER VIEW V_CUSTOMER AS SELECT * FROM CUSTOMER");
    const auto planned = std::make_unique<ModuleServer>(SettingsList { { "Database", TestDatabase::path() } });
    const auto unplanned
        = std::make_unique<ModuleServer>(SettingsList { { "Database", TestDatabase::path() }, { "DialogPlans", "0" } });
    const std::string group
        = "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM V_CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) Order by 1";
    const std::string member = "SELECT * FROM V_CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME";

    const auto groups = packetOf(*planned, "DataSetProvider2", group);
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups, packetOf(*unplanned, "DataSetProvider2", group));
    EXPECT_EQ(packetOf(*planned, "DataSetProvider1", member), packetOf(*unplanned, "DataSetProvider1", member));
}
