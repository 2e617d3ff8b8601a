// A text whose built-in form was accepted is prepared only in that form on its next runs on the same
// attachment: the packet stays the text's own, byte for byte, also after the columns it reads are
// altered; refusals stay refusals.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "tests/server/ModuleServer.h"
#include "tests/server/TestDatabase.h"
#include "tests/server/TestPacket.h"

using clientpick::EServerError;
using namespace clientpick::testing;

namespace {

// One attachment, every statement run anew: SubstrAsBuiltin 1 runs the built-in form, 0 the text.
std::unique_ptr<ModuleServer> serverWith(const char* substrAsBuiltin)
{
    return std::make_unique<ModuleServer>(std::vector<std::pair<std::string, std::string>> {
        { "Database", TestDatabase::path() }, { "SubstrAsBuiltin", substrAsBuiltin }, { "ResultReuse", "0" } });
}

// The demo database's own SUBSTR, which another test of this binary may have replaced; and the
// proof that server runs the built-in (the function refuses a text over 200 characters).
void expectBuiltin(ModuleServer& server)
{
    TestDatabase::execute("CREATE OR ALTER FUNCTION SUBSTR(S VARCHAR(200), P INTEGER, N INTEGER) RETURNS VARCHAR(200) "
                          "AS BEGIN RETURN SUBSTRING(S FROM P FOR N); END");
    const TestPacket probe = decodeTestPacket(
        server.open("DataSetProvider1", "SELECT SUBSTR(LPAD('', 300, 'x'),1,2) AS W FROM RDB$DATABASE"));
    ASSERT_EQ(probe.text(0, "W"), "xx");
}

std::string refusal(ModuleServer& server, const std::string& text)
{
    try {
        server.open("DataSetProvider1", text);
    } catch (const EServerError& e) {
        return e.what();
    }
    return "(answered)";
}

} // namespace

TEST(BuiltinForm, theDialogsStatementsGiveTheTextsOwnPacketOnEveryRun)
{
    const auto function = serverWith("0");
    const auto builtin = serverWith("1");
    expectBuiltin(*builtin);
    const std::string groups = "SELECT SUBSTR(CUST_ID,1,3) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,3)";
    const std::string someId = decodeTestPacket(function->open("DataSetProvider2", groups)).text(1, "ID");
    const std::vector<std::pair<const char*, std::string>> statements = {
        { "DataSetProvider2",
            "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) Order by 1" },
        { "DataSetProvider2", groups },
        { "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME" },
        { "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,3) = '" + someId + "' ORDER BY CUST_ID" },
    };
    // Interleaved, so that each text comes back to a remembered form after the others ran.
    for (int run = 0; run < 3; ++run) {
        for (const auto& [provider, text] : statements) {
            const std::string expected = function->open(provider, text);
            ASSERT_FALSE(decodeTestPacket(expected).rows.empty()) << text;
            EXPECT_EQ(builtin->open(provider, text), expected) << "run " << run << ": " << text;
        }
    }
}

TEST(BuiltinForm, anAlteredColumnBetweenTwoRunsGivesItsNewDescription)
{
    TestDatabase::execute("CREATE TABLE FORM_ALTERED (NAME VARCHAR(20), CODE INTEGER, NOTE CHAR(4))");
    for (const char* row : { "('ab1', 1, 'x')", "('ab2', 2, 'y')", "('cd1', 3, 'z')" })
        TestDatabase::execute(std::string("INSERT INTO FORM_ALTERED VALUES ") + row);
    const auto function = serverWith("0");
    const auto builtin = serverWith("1");
    expectBuiltin(*builtin);
    const std::string member = "SELECT * FROM FORM_ALTERED WHERE substr(NAME,1,2) = 'ab' ORDER BY NAME";
    const std::string group
        = "SELECT SUBSTR(NAME,1,2) AS ID,COUNT(*) FROM FORM_ALTERED GROUP BY SUBSTR(NAME,1,2) Order by 1";
    auto sameAsTheText = [&](const std::string& what) {
        for (const auto& [provider, text] :
            { std::pair { "DataSetProvider1", member }, { "DataSetProvider2", group } }) {
            const std::string expected = function->open(provider, text);
            // Twice: the run that finds the description changed, and the one after it.
            EXPECT_EQ(builtin->open(provider, text), expected) << what << ": " << text;
            EXPECT_EQ(builtin->open(provider, text), expected) << what << ": " << text;
        }
        return decodeTestPacket(function->open("DataSetProvider1", member));
    };
    TestPacket before = sameAsTheText("as created");
    ASSERT_EQ(before.rows.size(), 2u);
    ASSERT_EQ(before.fields[0].size, 20u);

    struct Change {
        const char* ddl;
        std::size_t column;
        TestField field; // as the packet describes the column afterwards
    };
    const Change changes[] = {
        { "ALTER TABLE FORM_ALTERED ALTER NAME TYPE VARCHAR(40)", 0,
            { "NAME", unsigned(clientpick::packet::FieldKind::String), 40, false, 0 } },
        { "ALTER TABLE FORM_ALTERED ALTER CODE TYPE BIGINT", 1,
            { "CODE", unsigned(clientpick::packet::FieldKind::LargeInt), 0, false, 0 } },
        { "ALTER TABLE FORM_ALTERED ALTER NOTE TO REMARK", 2,
            { "REMARK", unsigned(clientpick::packet::FieldKind::FixedChar), 4, false, 0 } },
        { "ALTER TABLE FORM_ALTERED ALTER REMARK TYPE CHAR(6)", 2,
            { "REMARK", unsigned(clientpick::packet::FieldKind::FixedChar), 6, false, 0 } },
    };
    for (const Change& c : changes) {
        TestDatabase::execute(c.ddl);
        const TestPacket after = sameAsTheText(c.ddl);
        ASSERT_GT(after.fields.size(), c.column) << c.ddl;
        const TestField& field = after.fields[c.column];
        EXPECT_EQ(field.name, c.field.name) << c.ddl;
        EXPECT_EQ(field.kind, c.field.kind) << c.ddl;
        EXPECT_EQ(field.size, c.field.size) << c.ddl;
        EXPECT_EQ(after.rows.size(), 2u) << c.ddl;
    }
}

TEST(BuiltinForm, aRefusedTextIsRefusedAgainAndAnAcceptedOneOnceItBecomesRefused)
{
    TestDatabase::execute("CREATE SEQUENCE FORM_G");
    TestDatabase::execute("CREATE TABLE FORM_LATER (NAME VARCHAR(20))");
    TestDatabase::execute("INSERT INTO FORM_LATER VALUES ('ab1')");
    const auto builtin = serverWith("1");
    expectBuiltin(*builtin);
    const std::vector<std::pair<std::string, std::string>> refused = {
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID FROM CUSTOMER; SELECT 1 FROM RDB$DATABASE",
            "The command text holds more than one statement; only one statement is allowed" },
        // Prepared and accepted, failing as it fetches.
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID FROM CUSTOMER WITH LOCK",
            "attempted update during read-only transaction" },
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID, GEN_ID(FORM_G, 1) FROM CUSTOMER", "changes the generator FORM_G" },
        { "SELECT SUBSTR(NO_SUCH_COLUMN,1,2) AS ID FROM CUSTOMER", "NO_SUCH_COLUMN" },
    };
    for (int run = 0; run < 2; ++run) {
        for (const auto& [text, message] : refused) {
            const std::string got = refusal(*builtin, text);
            EXPECT_NE(got.find(message), std::string::npos) << "run " << run << ": " << text << "\n" << got;
        }
    }

    // Remembered after two runs, then made to read a generator: refused on every run from then on.
    const std::string member = "SELECT * FROM FORM_LATER WHERE substr(NAME,1,2) = 'ab' ORDER BY NAME";
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(decodeTestPacket(builtin->open("DataSetProvider1", member)).rows.size(), 1u);
    TestDatabase::execute("ALTER TABLE FORM_LATER ADD N COMPUTED BY (GEN_ID(FORM_G, 1))");
    for (int run = 0; run < 2; ++run)
        EXPECT_NE(
            refusal(*builtin, member).find("reads FORM_LATER, which changes the generator FORM_G"), std::string::npos)
            << "run " << run;
}

// The guard looks the names of one level of its walk up together: a generator user among more
// names than one query takes, behind objects that do not lead to one, is still found, and the
// message names the object of the text that leads to it.
TEST(BuiltinForm, theGeneratorCheckFindsAUserBehindManyNamesAndNamesItsStart)
{
    TestDatabase::execute("CREATE SEQUENCE WALK_G");
    TestDatabase::execute("CREATE VIEW WALK_INNER AS SELECT GEN_ID(WALK_G, 1) AS N FROM RDB$DATABASE");
    TestDatabase::execute("CREATE VIEW WALK_OUTER AS SELECT N FROM WALK_INNER");
    TestDatabase::execute("CREATE VIEW WALK_CLEAN AS SELECT 1 AS N FROM RDB$DATABASE");
    const auto server = serverWith("1");
    std::string aliases;
    for (int i = 0; i < 20; ++i)
        aliases += "1 AS A" + std::to_string(i) + ", ";
    const std::pair<std::string, std::string> cases[] = {
        { "SELECT " + aliases + "C.N FROM WALK_CLEAN C, WALK_OUTER O",
            "reads WALK_OUTER, which changes the generator WALK_G" },
        { "SELECT " + aliases + "C.N FROM WALK_CLEAN C, WALK_INNER I",
            "reads WALK_INNER, which changes the generator WALK_G" },
        { "SELECT " + aliases + "I.N FROM WALK_INNER I, WALK_OUTER O",
            "reads WALK_INNER, which changes the generator WALK_G" },
    };
    for (const auto& [text, message] : cases)
        EXPECT_NE(refusal(*server, text).find(message), std::string::npos) << text << "\n" << refusal(*server, text);
    EXPECT_EQ(refusal(*server, "SELECT " + aliases + "C.N FROM WALK_CLEAN C"), "(answered)");
}
