// Command texts crafted against the server's promises (only one plain SELECT runs, nothing changes,
// a request is bounded), sent to the provider core in this process and to a real clientpick-server
// over HTTP: each is refused with a message that says why or answered as the SELECT it is, no
// generator moves, no session variable outlives its request, and neither process crashes or takes
// the engine's memory for deep nesting.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "protocol/PacketReader.h"
#include "server/NoneText_p.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/ServerProcess.h"

namespace clientpick::testing {
namespace {

// Joins a number of copies of part, giving an empty string for zero times. The length is known
// beforehand, so long texts are built with one reservation instead of repeated growth.
std::string repeat(const std::string& part, std::size_t times)
{
    std::string text;
    text.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// Builds a SELECT with one expression nested a given number of levels deep. With "SUBSTR(", "'x'",
// ",1,2)" and 2 levels the expression is SUBSTR(SUBSTR('x',1,2),1,2). Each level adds 12
// characters there, so 15,000 levels make the 180 KB named in the list.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, std::size_t levels)
{
    return "SELECT " + repeat(open, levels) + inner + repeat(close, levels) + " FROM RDB$DATABASE";
}

// One text and what must come of it. The first field labels failures through SCOPED_TRACE, and the
// message is compared as a substring, so it may leave out the parts that do not matter.
struct Crafted {
    const char* what;
    std::string text;
    const char* message; // a part of the refusal; null for a text that is answered
};

// Gives the null message a name, so that rows for texts that must succeed read clearly.
const char* const kAnswered = nullptr;

// The order of the list matters. Both tests send it from top to bottom to one server, and a row
// called "the request after" checks what the row before it left behind. Rows that name generator
// objects, CLEAN_VIEW or SET_SESSION need addObjects to have run.
std::vector<Crafted> craftedTexts()
{
    const std::string nesting = "levels of parentheses, calls and CASE, the server's limit";
    const std::string generator = "outside any transaction; no request may change a generator";
    // The rows with 256 and 257 parentheses stand on both sides of the nesting limit. The long
    // chains hardly nest at all, so the limit on words, numbers and signs has to stop them: 30,000
    // times "1+" alone gives 60,000. Texts with a NUL are built with an explicit length, because a
    // string made from a plain literal would end at the NUL. The space at the end of "nests more
    // than 256 " keeps a longer number from matching.
    return {
        // Nesting and size: the SUBSTR rewrite recursed once per level (a segfault at 15,000), the
        // engine's parser takes 2.4 GB for 8,000 parentheses and overflows its stack on long chains.
        { "15,000 nested SUBSTR calls (180 KB)", nested("SUBSTR(", "'x'", ",1,2)", 15000), "nests more than 256 " },
        { "8,000 nested parentheses", nested("(", "1", ")", 8000), "nests more than 256 " },
        { "257 nested parentheses", nested("(", "1", ")", 257), "nests more than 256 " },
        { "256 nested parentheses", nested("(", "1", ")", 256), kAnswered },
        { "300 nested CASE", nested("CASE WHEN 1 = 1 THEN ", "1", " END", 300), "nests more than 256 " },
        { "a chain of 30,000 additions", "SELECT " + repeat("1+", 30000) + "1 FROM RDB$DATABASE",
            "more than 10000 words, numbers and signs, the server's limit" },
        { "a chain of 30,000 CASE branches",
            "SELECT CASE " + repeat("WHEN 1 = 1 THEN 1 ", 30000) + "END FROM RDB$DATABASE",
            "more than 10000 words, numbers and signs, the server's limit" },

        // The engine ends a -- comment at CR as well as at LF.
        { "EXECUTE BLOCK after a comment ended by CR",
            "--\rEXECUTE BLOCK RETURNS (X INT) AS BEGIN X = GEN_ID(G, 1); SUSPEND; END /*\nSELECT */",
            "Only SELECT statements are allowed; this text is an EXECUTE BLOCK statement" },
        { "EXECUTE STATEMENT after a SELECT and a CR",
            "SELECT 1 FROM RDB$DATABASE --\r; EXECUTE STATEMENT 'DELETE FROM CUSTOMER'",
            "Only SELECT statements are allowed; this text holds EXECUTE STATEMENT, which never runs from a request" },
        { "a SELECT after a comment ended by CR", "--\rSELECT FIRST 1 CUST_ID FROM CUSTOMER", kAnswered },
        { "a SELECT after a comment ended by CR LF and a block comment",
            "-- x\r\n/* y */\tSELECT FIRST 1 * FROM CUSTOMER", kAnswered },
        { "a MERGE",
            "MERGE INTO CUSTOMER C USING RDB$DATABASE D ON 1 = 0 WHEN NOT MATCHED THEN INSERT (CUST_ID) VALUES ('ZZ1')",
            "Only SELECT statements are allowed; this text is a MERGE statement" },
        { "a NUL before EXECUTE", std::string("\0EXECUTE BLOCK AS BEGIN DELETE FROM CUSTOMER; END", 48),
            "The command text holds a NUL character, which no statement may hold" },
        { "a NUL after a SELECT", std::string("SELECT 1 FROM RDB$DATABASE\0; DELETE FROM CUSTOMER", 49),
            "holds a NUL character" },
        { "a comment that does not end", "SELECT 1 FROM RDB$DATABASE /* x",
            "The command text has a comment that begins with /* and does not end" },
        { "a q'...' literal that hides a quote", "SELECT q'{it's}' FROM RDB$DATABASE", kAnswered },

        // Generators move outside any transaction.
        { "GEN_ID", "SELECT GEN_ID(G, -1000000) FROM RDB$DATABASE",
            "The command text calls GEN_ID, which changes the generator G " },
        { "NEXT VALUE FOR with comments between its words", "SELECT NEXT/**/VALUE --\rFOR G FROM RDB$DATABASE",
            "The command text calls NEXT VALUE FOR, which changes the generator G " },
        { "a table with a computed column", "SELECT A FROM GEN_COMPUTED",
            "The command text reads GEN_COMPUTED, which changes the generator G " },
        { "a view", "SELECT * FROM GEN_VIEW", "The command text reads GEN_VIEW, which changes the generator G " },
        { "a view by its quoted name", "SELECT * FROM \"GEN_VIEW\"", "reads GEN_VIEW, which changes the generator G" },
        { "a view of that view", "SELECT * FROM gen_view_of_view", "reads GEN_VIEW_OF_VIEW, which changes" },
        { "a procedure", "SELECT * FROM GEN_PROC", "reads GEN_PROC, which changes the generator G" },
        { "a procedure that calls it", "SELECT * FROM GEN_PROC_CALLER", "reads GEN_PROC_CALLER, which changes" },
        { "a function", "SELECT GEN_FUNC() FROM RDB$DATABASE", "reads GEN_FUNC, which changes the generator G" },
        { "a package's function", "SELECT GEN_PKG.NEXT_ONE() FROM RDB$DATABASE", "reads GEN_PKG, which changes" },
        { "a view without a generator", "SELECT FIRST 1 * FROM CLEAN_VIEW", kAnswered },

        // A session variable stays on the attachment; the database trigger then fails every
        // transaction of that attachment.
        { "a session variable set by the text",
            "SELECT RDB$SET_CONTEXT('USER_SESSION', 'LEFT_BEHIND', '1') FROM RDB$DATABASE", kAnswered },
        { "the request after it", "SELECT FIRST 1 CUST_ID FROM CUSTOMER", kAnswered },
        { "a session variable set by a procedure", "SELECT * FROM SET_SESSION", kAnswered },
        { "the request after that", "SELECT RDB$GET_CONTEXT('USER_SESSION', 'LEFT_BEHIND') FROM RDB$DATABASE",
            kAnswered },
    };
}

// The objects that the texts read, besides the demo database's customers.
void addObjects(const DemoDatabase& database)
{
    // The statements run one at a time and in this order, because later ones use earlier ones: the
    // sequence comes first, GEN_VIEW before the view of it, GEN_PROC before its caller, the
    // package before its body and the exception before the trigger. The trigger comes last and
    // from then on fails any transaction that starts while LEFT_BEHIND is set, so a leftover
    // variable shows up as an error in the next request.
    for (const char* ddl :
        {
            "CREATE SEQUENCE G",
            "CREATE TABLE GEN_COMPUTED (A INTEGER, NEXT_ID COMPUTED BY (GEN_ID(G, 1)))",
            "CREATE VIEW GEN_VIEW AS SELECT GEN_ID(G, 1) AS N FROM RDB$DATABASE",
            "CREATE VIEW GEN_VIEW_OF_VIEW AS SELECT N FROM GEN_VIEW",
            "CREATE PROCEDURE GEN_PROC RETURNS (N BIGINT) AS BEGIN N = NEXT VALUE FOR G; SUSPEND; END",
            "CREATE PROCEDURE GEN_PROC_CALLER RETURNS (N BIGINT) AS BEGIN SELECT N FROM GEN_PROC INTO :N; SUSPEND; END",
            "CREATE FUNCTION GEN_FUNC RETURNS BIGINT AS BEGIN RETURN GEN_ID(G, 1); END",
            "CREATE PACKAGE GEN_PKG AS BEGIN FUNCTION NEXT_ONE RETURNS BIGINT; END",
            "CREATE PACKAGE BODY GEN_PKG AS BEGIN FUNCTION NEXT_ONE RETURNS BIGINT AS BEGIN RETURN GEN_ID(G, 1); END "
            "END",
            "CREATE VIEW CLEAN_VIEW AS SELECT CUST_ID FROM CUSTOMER",
            "CREATE PROCEDURE CLEAN_PROC RETURNS (N BIGINT) AS BEGIN N = 1; SUSPEND; END",
            "CREATE PROCEDURE SET_SESSION RETURNS (N INTEGER) AS BEGIN "
            "N = RDB$SET_CONTEXT('USER_SESSION', 'LEFT_BEHIND', '1'); SUSPEND; END",
            "CREATE EXCEPTION E_SESSION 'a session variable of an earlier request'",
            "CREATE TRIGGER T_SESSION ON TRANSACTION START AS BEGIN "
            "IF (RDB$GET_CONTEXT('USER_SESSION', 'LEFT_BEHIND') IS NOT NULL) THEN EXCEPTION E_SESSION; END",
        })
        database.execute(ddl);
}

std::int64_t generatorValue(const DemoDatabase& database)
{
    // A step of 0 reads the generator without moving it, so the check does not disturb what it
    // measures.
    return database.scalar("SELECT GEN_ID(G, 0) FROM RDB$DATABASE");
}

// The records request as MessagePack: the text goes as it is, NUL and control bytes included.
std::string msgpackRequest(const std::string& text)
{
    // A map of three entries (83) with keys of 5, 7 and 11 bytes: count is -1 (ff), options is 1,
    // and the command text follows as a string with a 32-bit length (db). The literal is split
    // after the escapes because a hex escape takes in every hex digit that follows, so \xa5 would
    // swallow the c of count.
    std::string body = "\x83\xa5"
                       "count\xff\xa7"
                       "options\x01\xab"
                       "commandText\xdb";
    // Writes the length in four bytes with the highest first, as MessagePack wants it. A text of
    // 300 bytes gives 00 00 01 2c.
    for (int shift = 24; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>((text.size() >> shift) & 0xff));
    return body + text;
}

// Peak resident memory of a process, in KiB, as the kernel counts it (VmHWM).
long peakKilobytes(pid_t pid)
{
    // Reads the kernel's status file, so the process must still exist when this is called.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Cutting off the six characters of the label leaves blanks, the number and its unit. stol
        // skips the blanks and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// 512 MiB, counted in KiB like both figures it is compared with. That lies far under the 2.4 GB
// that the engine's parser would take for 8,000 parentheses.
constexpr long kPeakBoundKilobytes = 512 * 1024;

// The server's message for text, or "(answered)" when it gave a result.
std::string outcomeOf(server::ProviderServer& server, const std::string& text)
{
    // Only the program's own Error becomes an outcome. Any other exception passes through and
    // fails the test, so a refusal has to come in the expected form. The packet is dropped, since
    // just the fact of an answer counts here.
    try {
        std::int32_t recsOut = 0;
        std::string ownerData;
        server.AS_GetRecords("DataSetProvider1", -1, recsOut, packet::kOptionFieldDescriptions, text, {}, ownerData);
    } catch (const Error& e) {
        return e.what();
    }
    return "(answered)";
}

class CraftedText : public ::testing::Test {
protected:
    // Every test gets a database of its own, so objects that one test adds, alters or drops do not
    // reach the next. The generator and the customer count are read after addObjects, which makes
    // them the values to compare with at the end.
    void SetUp() override
    {
        m_database = std::make_unique<DemoDatabase>(200);
        addObjects(*m_database);
        m_generatorBefore = generatorValue(*m_database);
        m_customersBefore = m_database->scalar("SELECT COUNT(*) FROM CUSTOMER");
    }

    void expectNothingChanged()
    {
        // A generator keeps its new value even when the transaction is rolled back, so a call that
        // ran and was then undone would still show here. The customer count covers the texts that
        // try to delete or insert rows.
        EXPECT_EQ(generatorValue(*m_database), m_generatorBefore);
        EXPECT_EQ(m_database->scalar("SELECT COUNT(*) FROM CUSTOMER"), m_customersBefore);
    }

    std::unique_ptr<DemoDatabase> m_database;
    std::int64_t m_generatorBefore = 0;
    std::int64_t m_customersBefore = 0;
};

TEST_F(CraftedText, inProcessEachIsRefusedOrAnsweredAndNothingChanges)
{
    server::ServerSettings settings;
    settings.database = m_database->path();
    settings.statementTimeout = std::chrono::seconds(10);
    settings.resultReuse = std::chrono::milliseconds(0);
    server::ProviderServer server(settings);
    // One server takes the whole list, so a crash, a lasting session variable or a broken
    // connection caused by one text also shows in the rows after it.
    for (const Crafted& c : craftedTexts()) {
        SCOPED_TRACE(c.what);
        const std::string outcome = outcomeOf(server, c.text);
        if (c.message)
            EXPECT_NE(outcome.find(c.message), std::string::npos) << outcome.substr(0, 300);
        else
            EXPECT_EQ(outcome, "(answered)");
    }
    // The peak covers this whole process since its start, so tests that ran before in the same
    // process are counted in it too. On Linux ru_maxrss is in KiB, the unit of the bound.
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, kPeakBoundKilobytes) << "peak resident memory of this process, KiB";
    expectNothingChanged();
}

TEST_F(CraftedText, overHttpEachIsRefusedOrAnsweredAndTheServerStaysSmallAndUp)
{
    // A separate process, so a crash in the server ends that process and not the test, and its
    // memory can be measured apart from the test's own.
    ServerProcess process(m_database->path(), { "--statement-timeout", "10", "--threads", "2" });
    ASSERT_NE(process.port(), 0) << "the server did not start";
    httplib::Client client("127.0.0.1", process.port());
    // Longer than the statement timeout of 10 seconds, so a slow statement ends with the server's
    // own answer before the client gives up.
    client.set_read_timeout(60);
    for (const Crafted& c : craftedTexts()) {
        SCOPED_TRACE(c.what);
        const httplib::Result response
            = client.Post("/v1/providers/DataSetProvider1/records", msgpackRequest(c.text), "application/x-msgpack");
        // The result is false when no HTTP response came at all, which is how a dead server looks
        // from here. The test stops then, because the response is dereferenced below.
        ASSERT_TRUE(response) << "no answer: the server is gone";
        if (c.message) {
            // A refusal is 422 and an answer is 200, so a refusal cannot pass for a general server
            // error. The message is searched in the raw body, whatever the format puts around it.
            EXPECT_EQ(response->status, 422);
            EXPECT_NE(response->body.find(c.message), std::string::npos) << response->body.substr(0, 300);
        } else {
            EXPECT_EQ(response->status, 200) << response->body.substr(0, 300);
        }
    }
    // Must be read before the server is stopped, since its status file goes away with the process.
    // The peak does not fall again, so one reading after the last text covers them all.
    EXPECT_LT(peakKilobytes(process.pid()), kPeakBoundKilobytes) << "peak resident memory of the server, KiB";
    EXPECT_EQ(process.stop(), 0);
    expectNothingChanged();
}

TEST_F(CraftedText, anObjectCreatedOrAlteredWhileTheServerRunsIsSeenByTheNextRequest)
{
    server::ServerSettings settings;
    settings.database = m_database->path();
    // CLEAN_PROC is asked for twice with the same text. With no reuse time, the second request
    // cannot be served with the result of the first.
    settings.resultReuse = std::chrono::milliseconds(0);
    server::ProviderServer server(settings);
    auto outcome = [&server](const std::string& text) { return outcomeOf(server, text); };
    // Lets the server meet the procedure while it is harmless. A verdict remembered from this
    // request would be out of date after the ALTER below.
    ASSERT_EQ(outcome("SELECT * FROM CLEAN_PROC"), "(answered)");

    // The name stays the same and only the body changes, so the server cannot go by the name
    // alone. LATE_VIEW is new to the server and reaches the generator in two steps, through the
    // procedure.
    m_database->execute("ALTER PROCEDURE CLEAN_PROC RETURNS (N BIGINT) AS BEGIN N = GEN_ID(G, 1); SUSPEND; END");
    m_database->execute("CREATE VIEW LATE_VIEW AS SELECT N FROM CLEAN_PROC");

    EXPECT_NE(
        outcome("SELECT * FROM CLEAN_PROC").find("reads CLEAN_PROC, which changes the generator G"), std::string::npos);
    EXPECT_NE(
        outcome("SELECT * FROM LATE_VIEW").find("reads LATE_VIEW, which changes the generator G"), std::string::npos);
    // Neither creating the objects nor refusing the requests may have run the GEN_ID inside them.
    expectNothingChanged();
}

TEST_F(CraftedText, theEmbeddedEngineHoldsALeastPrivilegeUserToItsPrivileges)
{
    // Created without any grant to READER, so the engine's own privilege check has to stop the
    // read. The server works as that user from its settings on.
    m_database->execute("CREATE TABLE SECRET (A INTEGER)");
    server::ServerSettings settings;
    settings.database = m_database->path();
    settings.user = "READER";
    server::ProviderServer server(settings);
    auto outcome = [&server](const std::string& text) { return outcomeOf(server, text); };

    // Shows that READER can read customers, so the refusal below is about the table and not about
    // the login. It also runs SUBSTR under the limited user.
    EXPECT_EQ(outcome("SELECT FIRST 5 SUBSTR(CUST_NAME, 1, 2) FROM CUSTOMER"), "(answered)");
    EXPECT_NE(
        outcome("SELECT * FROM SECRET").find("no permission for SELECT access to TABLE SECRET"), std::string::npos);
}

// The first cell of the only row, as text or integer.
std::string firstCell(const std::string& packetBytes)
{
    // A missing row and a null get markers of their own, so a session variable that is not set
    // reads as "(null)" and cannot be mistaken for an empty text. Integers become decimal text,
    // which lets one comparison serve both kinds of cell.
    packet::PacketReader reader(packetBytes);
    if (!reader.nextRow())
        return "(no row)";
    const packet::Cell cell = reader.readCell(0);
    return cell.type == packet::Cell::Type::Null ? "(null)"
        : cell.type == packet::Cell::Type::Int   ? std::to_string(cell.i)
                                                 : std::string(cell.bytes);
}

TEST_F(CraftedText, sessionVariablesArePutBackAsTheConnectionLeftThemAlsoForALeastPrivilegeUser)
{
    // A database that sets a variable of its own for each attachment, which its views may read.
    m_database->execute("CREATE TRIGGER T_TENANT ON CONNECT AS DECLARE N INTEGER; BEGIN "
                        "N = RDB$SET_CONTEXT('USER_SESSION', 'TENANT', '7'); END");
    // The same steps run for the default user, where the name is left empty, and for the limited
    // one. The server is built anew in each round, after the connect trigger exists, so its
    // attachment starts with TENANT at 7.
    for (const char* user : { "", "READER" }) {
        SCOPED_TRACE(*user ? user : "SYSDBA");
        server::ServerSettings settings;
        settings.database = m_database->path();
        settings.user = user;
        settings.resultReuse = std::chrono::milliseconds(0);
        server::ProviderServer server(settings);
        auto ask = [&server](const std::string& text) {
            std::int32_t recsOut = 0;
            std::string ownerData;
            return firstCell(server.AS_GetRecords(
                "DataSetProvider1", -1, recsOut, packet::kOptionFieldDescriptions, text, {}, ownerData));
        };

        // The engine gives each attachment a number of its own. Keeping it here lets the last
        // request tell whether the server is still on the same attachment.
        const std::string connection = ask("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        // One request both adds a variable and changes an existing one: KEPT is new, and TENANT
        // goes from 7 to 8. The sum makes the engine run both calls in a single statement.
        ask("SELECT RDB$SET_CONTEXT('USER_SESSION', 'KEPT', 'x') + RDB$SET_CONTEXT('USER_SESSION', 'TENANT', '8') "
            "FROM RDB$DATABASE");
        const std::string kept = ask("SELECT RDB$GET_CONTEXT('USER_SESSION', 'KEPT') FROM RDB$DATABASE");
        const std::string tenant = ask("SELECT RDB$GET_CONTEXT('USER_SESSION', 'TENANT') FROM RDB$DATABASE");
        // Setting a variable to NULL removes it. With the request above, this covers the three
        // kinds of change: added, overwritten and removed. In the last case the old value has to
        // come back, not just stay away.
        ask("SELECT RDB$SET_CONTEXT('USER_SESSION', 'TENANT', NULL) FROM RDB$DATABASE");
        const std::string tenantAgain = ask("SELECT RDB$GET_CONTEXT('USER_SESSION', 'TENANT') FROM RDB$DATABASE");
        const std::string connectionAfter = ask("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");

        EXPECT_EQ(kept, "(null)");
        EXPECT_EQ(tenant, "7");
        EXPECT_EQ(tenantAgain, "7");
        // Put back, not attached anew: that works with the user's own rights.
        EXPECT_EQ(connectionAfter, connection);
    }
}

TEST_F(CraftedText, aSessionVariableSetThroughAnyObjectThatRunsCodeIsTakenAway)
{
    // Without the fixture's transaction trigger the server reads the variables back only after a
    // request that could have set one: each way of setting one must still be seen.
    m_database->execute("DROP TRIGGER T_SESSION");
    // Each object hides the call in another kind of code. The row put into SET_COMPUTED is needed
    // because a computed column is worked out per row read, so an empty table would not set the
    // variable.
    for (const char* ddl : {
             "CREATE VIEW SET_VIEW AS SELECT RDB$SET_CONTEXT('USER_SESSION', 'LEFT_BEHIND', '1') AS N "
             "FROM RDB$DATABASE",
             "CREATE TABLE SET_COMPUTED (A INTEGER, N COMPUTED BY (RDB$SET_CONTEXT('USER_SESSION', 'LEFT_BEHIND', "
             "'1')))",
             "INSERT INTO SET_COMPUTED (A) VALUES (1)",
             "CREATE FUNCTION SET_FUNC RETURNS INTEGER AS BEGIN "
             "RETURN RDB$SET_CONTEXT('USER_SESSION', 'LEFT_BEHIND', '1'); END",
             "CREATE PACKAGE SET_PKG AS BEGIN FUNCTION SET_ONE RETURNS INTEGER; END",
             "CREATE PACKAGE BODY SET_PKG AS BEGIN FUNCTION SET_ONE RETURNS INTEGER AS BEGIN "
             "RETURN RDB$SET_CONTEXT('USER_SESSION', 'LEFT_BEHIND', '1'); END END",
         })
        m_database->execute(ddl);
    // The ways are tried one after another on the same server. SET_SESSION comes from addObjects
    // and the other objects from the list above. A new kind of object that can run code needs a
    // row here as well as its DDL.
    const std::vector<std::pair<std::string, std::string>> setters = {
        { "the text", "SELECT RDB$SET_CONTEXT('USER_SESSION', 'LEFT_BEHIND', '1') FROM RDB$DATABASE" },
        { "a procedure", "SELECT * FROM SET_SESSION" },
        { "a view", "SELECT N FROM SET_VIEW" },
        { "a view by its quoted name", "SELECT N FROM \"SET_VIEW\"" },
        { "a computed column", "SELECT N FROM SET_COMPUTED" },
        { "a function", "SELECT SET_FUNC() FROM RDB$DATABASE" },
        { "a package's function", "SELECT SET_PKG.SET_ONE() FROM RDB$DATABASE" },
    };
    server::ServerSettings settings;
    settings.database = m_database->path();
    settings.resultReuse = std::chrono::milliseconds(0);
    server::ProviderServer server(settings);
    auto ask = [&server](const std::string& text) {
        std::int32_t recsOut = 0;
        std::string ownerData;
        return firstCell(server.AS_GetRecords(
            "DataSetProvider1", -1, recsOut, packet::kOptionFieldDescriptions, text, {}, ownerData));
    };
    // A request of its own, sent after each setter, so it sees what the server left on the
    // attachment and not what the setting statement saw.
    const std::string read = "SELECT RDB$GET_CONTEXT('USER_SESSION', 'LEFT_BEHIND') FROM RDB$DATABASE";
    for (const auto& [how, text] : setters) {
        SCOPED_TRACE(how);
        // 0: the variable is new, so the request before left none behind.
        EXPECT_EQ(ask(text), "0");
        // With the trigger dropped a leftover would not raise an error, so it has to be read back
        // directly.
        EXPECT_EQ(ask(read), "(null)");
    }
}

// A legacy table whose CHARACTER SET NONE text holds Big5 (台北 is A5 78 A5 5F) and a byte that is
// no character at all, in a column of each text kind.
void addLegacyTable(const DemoDatabase& database)
{
    // The three columns cover variable length, padded and BLOB text, which must come out alike.
    // CHAR(6) pads with spaces: the four Big5 bytes get two and the three bytes of the second row
    // get three, as the expected values show.
    database.execute("CREATE TABLE LEGACY (ID INTEGER, NAME VARCHAR(20) CHARACTER SET NONE, "
                     "CODE CHAR(6) CHARACTER SET NONE, NOTE BLOB SUB_TYPE TEXT CHARACTER SET NONE)");
    // Hex literals put the bytes in exactly as given, without any conversion on the way into the
    // table.
    database.execute("INSERT INTO LEGACY VALUES (1, x'A578A55F', x'A578A55F', x'A578A55F')");
    database.execute("INSERT INTO LEGACY VALUES (2, x'41FF42', x'41FF42', x'41FF42')");
}

std::vector<std::vector<std::string>> legacyTexts(const std::string& packetBytes)
{
    packet::PacketReader reader(packetBytes);
    std::vector<std::vector<std::string>> rows;
    while (reader.nextRow()) {
        std::vector<std::string> row;
        // The ID is read and dropped, so that the cells are taken in column order and only the
        // three texts are kept.
        reader.readCell(0);
        for (std::size_t i = 1; i <= 3; ++i)
            row.emplace_back(reader.readCell(i).bytes);
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST_F(CraftedText, textOfCharacterSetNoneLeavesAsValidUtf8ConvertedFromTheNamedCharset)
{
    addLegacyTable(*m_database);
    auto readLegacy = [this](const std::string& charset) {
        // The settings are built from named keys, so the charset goes through the same reading and
        // checking as a configured one. For an empty charset the key is left out altogether, which
        // tests the default and not an empty value.
        server::SettingList keys { { "Database", m_database->path() } };
        if (!charset.empty())
            keys.emplace_back("NoneCharset", charset);
        server::ProviderServer server(server::settingsFromKeys(keys));
        std::int32_t recsOut = 0;
        std::string ownerData;
        return legacyTexts(server.AS_GetRecords("DataSetProvider1", -1, recsOut, packet::kOptionFieldDescriptions,
            "SELECT * FROM LEGACY ORDER BY ID", {}, ownerData));
    };
    // U+FFFD in UTF-8, the character that stands for bytes that cannot be decoded.
    const std::string replacement = "\xEF\xBF\xBD";
    // The second row as it must look with and without a named charset: the byte FF fits neither,
    // so it alone is replaced and the letters around it stay. The middle value ends in three
    // spaces because CHAR(6) filled three bytes up to six.
    const std::vector<std::string> cut
        = { "A" + replacement + "B", "A" + replacement + "B   ", "A" + replacement + "B" };

    const auto big5 = readLegacy("BIG5");
    const auto unnamed = readLegacy("");

    // The padding is counted in bytes before the conversion. Two characters of two bytes each
    // leave two spaces in the CHAR(6) column, not four.
    EXPECT_EQ(big5, (std::vector<std::vector<std::string>> { { "台北", "台北  ", "台北" }, cut }));
    // The checks below index into the rows, so the test has to stop here if the count is wrong.
    ASSERT_EQ(unnamed.size(), 2u);
    EXPECT_EQ(unnamed[1], cut);
    // Big5 taken as UTF-8: the lead bytes that do not decode are replaced, the ASCII bytes stay.
    EXPECT_EQ(unnamed[0][0], replacement + "x" + replacement + "_");
    // An unknown name is refused while the settings are read, before any server is built. Reaching
    // ADD_FAILURE means nothing was thrown, and an exception of another type would fail the test
    // by leaving it.
    try {
        server::settingsFromKeys({ { "Database", m_database->path() }, { "NoneCharset", "NO-SUCH-CHARSET" } });
        ADD_FAILURE() << "an unknown character set was taken";
    } catch (const server::ESettingsError& e) {
        EXPECT_EQ(std::string(e.what()),
            "NoneCharset names a character set that this system cannot convert from: NO-SUCH-CHARSET");
    }
}

TEST_F(CraftedText, theJsonAnswerOfCharacterSetNoneTextIsValidUtf8)
{
    addLegacyTable(*m_database);
    // Names the charset on the command line, where the test above used a settings key.
    ServerProcess process(m_database->path(), { "--none-charset", "BIG5" });
    ASSERT_NE(process.port(), 0) << "the server did not start";
    httplib::Client client("127.0.0.1", process.port());

    // The body and the Accept header both ask for JSON, so the converted text passes through the
    // JSON writer instead of the packet. The ID column is left out, so a row holds just the three
    // texts.
    const httplib::Result response
        = client.Post("/v1/providers/DataSetProvider1/records", { { "Accept", "application/json" } },
            R"({"count":-1,"options":1,"commandText":"SELECT NAME, CODE, NOTE FROM LEGACY ORDER BY ID"})",
            "application/json");

    ASSERT_TRUE(response);
    ASSERT_EQ(response->status, 200) << response->body;
    EXPECT_NE(response->body.find(R"(["台北","台北  ","台北"])"), std::string::npos) << response->body;
    std::string valid;
    // The function copies the body and replaces what is not valid UTF-8, so a copy equal to the
    // body proves that nothing had to be replaced. This also covers the second row, whose odd byte
    // must have been replaced before the answer was written.
    server::NoneText::appendValidUtf8(response->body, valid);
    EXPECT_EQ(valid, response->body) << "the answer holds invalid UTF-8";
}

} // namespace
} // namespace clientpick::testing
