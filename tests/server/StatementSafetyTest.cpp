// Texts that are not a plain SELECT never change the database, and the ceilings hold.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "protocol/Errors.h"
#include "server/ServerSettings.h"
#include "tests/server/ModuleServer.h"
#include "tests/server/TestDatabase.h"
#include "tests/server/TestPacket.h"
#include "tests/support/ChildProcess.h"

using clientpick::EServerError;
using namespace clientpick::testing;

namespace {

using SettingsList = std::vector<std::pair<std::string, std::string>>;

// Returns the message of the EServerError that the open raises, or "(accepted)" when none comes.
// That marker matches no message expected below, so a text let through fails its comparison.
// Another kind of exception passes on to GoogleTest and fails the test.
std::string refusal(ModuleServer& server, const std::string& text)
{
    try {
        server.open("DataSetProvider1", text);
    } catch (const EServerError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Rows, tables and procedures of the database, counted on an attachment of the test's own.
std::int64_t customers()
{
    // TestDatabase::scalar opens a new attachment for the call, so the count sees what was
    // committed and not the server's own transaction.
    return TestDatabase::scalar("SELECT COUNT(*) FROM CUSTOMER");
}
std::int64_t schemaObjects()
{
    // RDB$DATABASE holds one row, which makes the three subqueries come back as one integer, the
    // form that scalar needs.
    return TestDatabase::scalar("SELECT (SELECT COUNT(*) FROM RDB$RELATIONS) + (SELECT COUNT(*) FROM RDB$PROCEDURES) "
                                "+ (SELECT COUNT(*) FROM RDB$INDICES) FROM RDB$DATABASE");
}

// With the 2,000 customers of the test database this counts 2,000 x 2,000 x 2,000 = 8,000,000,000
// combinations, far more than one second's work. The result itself is a single row, so the row and
// byte ceilings play no part.
const char* const kCrossJoin = "SELECT COUNT(*) FROM CUSTOMER A, CUSTOMER B, CUSTOMER C";

} // namespace

TEST(StatementSafety, textsThatAreNotAPlainSelectAreRefusedAndLeaveTheDataUnchanged)
{
    ModuleServer server({ { "Database", TestDatabase::path() } });
    // Both counts must be taken before the first case runs; they are the state that the end of the
    // test compares with.
    const std::int64_t rowsBefore = customers();
    const std::int64_t objectsBefore = schemaObjects();
    struct Case {
        const char* text;
        const char* message;
    };
    // The message names the kind of statement, whatever the case of its letters. The EXECUTE BLOCK
    // texts have semicolons inside their bodies and must still be reported as one block, while the
    // last two begin with a harmless SELECT and must be refused for the second statement behind
    // it.
    const Case cases[] = {
        { "INSERT INTO CUSTOMER (CUST_ID) VALUES ('ZZ1')",
            "Only SELECT statements are allowed; this text is an INSERT statement" },
        { "UPDATE CUSTOMER SET CUST_NAME = 'x'",
            "Only SELECT statements are allowed; this text is an UPDATE statement" },
        { "DELETE FROM CUSTOMER", "Only SELECT statements are allowed; this text is a DELETE statement" },
        { "DROP TABLE CUSTOMER", "Only SELECT statements are allowed; this text is a DROP statement" },
        { "CREATE TABLE T2 (A INTEGER)", "Only SELECT statements are allowed; this text is a CREATE statement" },
        { "create or alter procedure P2 as begin end",
            "Only SELECT statements are allowed; this text is a CREATE OR ALTER statement" },
        { "UPDATE OR INSERT INTO CUSTOMER (CUST_ID) VALUES ('ZZ1') MATCHING (CUST_ID)",
            "Only SELECT statements are allowed; this text is an UPDATE OR INSERT statement" },
        { "EXECUTE BLOCK AS BEGIN DELETE FROM CUSTOMER; END",
            "Only SELECT statements are allowed; this text is an EXECUTE BLOCK statement" },
        { "execute block returns (n integer) as begin delete from CUSTOMER; n = 1; suspend; end",
            "Only SELECT statements are allowed; this text is an EXECUTE BLOCK statement" },
        { "EXECUTE PROCEDURE WRITE_CUSTOMER",
            "Only SELECT statements are allowed; this text is an EXECUTE PROCEDURE statement" },
        { "SET TRANSACTION", "Only SELECT statements are allowed; this text is a SET TRANSACTION statement" },
        { "COMMIT", "Only SELECT statements are allowed; this text is a COMMIT statement" },
        { "SELECT * FROM CUSTOMER FOR UPDATE WITH LOCK",
            "Only SELECT statements are allowed; this text is a SELECT ... FOR UPDATE statement" },
        { "SELECT * FROM CUSTOMER; DELETE FROM CUSTOMER",
            "The command text holds more than one statement; only one statement is allowed" },
        { "SELECT * FROM CUSTOMER;\r\nDROP TABLE CUSTOMER;",
            "The command text holds more than one statement; only one statement is allowed" },
    };
    // One server takes all the texts in turn, so a refusal must also leave it able to judge the
    // next one.
    for (const Case& c : cases)
        EXPECT_EQ(refusal(server, c.text), c.message) << c.text;

    EXPECT_EQ(customers(), rowsBefore);
    EXPECT_EQ(schemaObjects(), objectsBefore);
}

TEST(StatementSafety, aSelectableProcedureThatWritesFailsInTheReadOnlyTransaction)
{
    // These texts are plain SELECTs, so the check on the kind of statement lets them pass and the
    // transaction has to stop the write. Both procedures are created in TestDatabase::SetUp.
    ModuleServer server({ { "Database", TestDatabase::path() } });
    const std::int64_t rowsBefore = customers();

    // The first procedure inserts directly, the second in an autonomous transaction, whose commit
    // would outlast a rollback of the caller. Just a part of the message is compared, as other
    // text may surround it.
    for (const char* text : { "SELECT * FROM WRITE_CUSTOMER", "SELECT * FROM WRITE_CUSTOMER_ALONE" })
        EXPECT_NE(refusal(server, text).find("read-only transaction"), std::string::npos) << text;

    EXPECT_EQ(customers(), rowsBefore);
}

TEST(StatementSafety, rowCeilingRefusesALargerResultAndPassesOneOfItsSize)
{
    // The table has 2,000 rows, twenty times this ceiling.
    ModuleServer server({ { "Database", TestDatabase::path() }, { "MaxRows", "100" } });

    const std::string message = refusal(server, "SELECT * FROM CUSTOMER");
    const TestPacket atTheCeiling
        = decodeTestPacket(server.open("DataSetProvider1", "SELECT FIRST 100 * FROM CUSTOMER"));

    // The ceiling is inclusive: a result of 100 rows passes, and the message speaks of more than
    // 100.
    EXPECT_EQ(message, "The result has more than 100 rows, the server's limit (MaxRows)");
    EXPECT_EQ(atTheCeiling.rows.size(), 100u);
}

TEST(StatementSafety, byteCeilingRefusesALargerResult)
{
    ModuleServer server({ { "Database", TestDatabase::path() }, { "MaxBytes", "20000" } });

    EXPECT_EQ(refusal(server, "SELECT * FROM CUSTOMER"),
        "The result is larger than 20000 bytes, the server's limit (MaxBytes)");
    // Ten rows fit in 20,000 bytes, and the same server must still deliver them after the refusal.
    EXPECT_NO_THROW(server.open("DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER"));
}

// The ceiling is on the packet's own bytes, not on the buffers it is written in: a result of exactly
// MaxBytes goes out, also the second time, when it is written into a buffer sized from the first; one
// byte less refuses it. So the default, which this compares with the demo table's rows, lets the
// whole table of 1,000,000 customers through.
TEST(StatementSafety, byteCeilingIsThePacketsOwnSizeAndTheDefaultTakesAMillionCustomers)
{
    const std::string all = "SELECT * FROM CUSTOMER";
    std::size_t bytes = 0, rows = 0;
    {
        // A first run with MaxBytes 0 measures the packet; the two servers below take their
        // ceilings from its size. The block ends this server before they start.
        ModuleServer unbounded({ { "Database", TestDatabase::path() }, { "MaxBytes", "0" } });
        const std::string packet = unbounded.open("DataSetProvider1", all);
        bytes = packet.size();
        rows = decodeTestPacket(packet).rows.size();
    }
    // ResultReuse is 0 so that the second open writes the packet again. A result kept from the
    // first open would leave the buffer sized from it untested.
    ModuleServer exact(
        { { "Database", TestDatabase::path() }, { "MaxBytes", std::to_string(bytes) }, { "ResultReuse", "0" } });
    ModuleServer under({ { "Database", TestDatabase::path() }, { "MaxBytes", std::to_string(bytes - 1) } });

    for (int time : { 1, 2 })
        EXPECT_EQ(exact.open("DataSetProvider1", all).size(), bytes) << time;
    EXPECT_EQ(refusal(under, all),
        "The result is larger than " + std::to_string(bytes - 1) + " bytes, the server's limit (MaxBytes)");
    // Guards the division below: an empty table stops the test here instead of dividing by zero.
    ASSERT_GT(rows, 0u);
    // Scales the measured size up to 1,000,000 rows. If 2,000 rows took 400,000 bytes, the default
    // would have to be at least 400,000 x 1,000,000 / 2,000 = 200,000,000. Multiplying first keeps
    // the fraction of a byte per row, and the column descriptions, which a packet holds once, are
    // scaled too, so the estimate errs on the high side.
    EXPECT_GE(clientpick::server::ServerSettings {}.maxBytes, bytes * 1'000'000 / rows);
}

TEST(StatementSafety, timeLimitCancelsALongStatementAndTheServerGoesOn)
{
    // The timeout is in seconds, as the expected message shows.
    ModuleServer server({ { "Database", TestDatabase::path() }, { "StatementTimeout", "1" } });

    const std::string message = refusal(server, kCrossJoin);
    // Uses the same server straight after the cancel; a cancel that lingered on the attachment
    // would make this open throw.
    const TestPacket next = decodeTestPacket(server.open("DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER"));

    EXPECT_EQ(
        message, "The statement ran longer than 1 seconds, the server's limit (StatementTimeout), and was cancelled");
    EXPECT_EQ(next.rows.size(), 10u);
}

TEST(StatementSafety, defaultCeilingsLetTheWholeCustomerTableThrough)
{
    // Names no ceiling, so the defaults of ServerSettings apply.
    ModuleServer server({ { "Database", TestDatabase::path() } });

    const TestPacket p = decodeTestPacket(server.open("DataSetProvider1", "SELECT * FROM CUSTOMER"));

    // The exact count also relies on the other tests: they share this database, and a customer row
    // that one of them left behind would show here.
    EXPECT_EQ(p.rows.size(), TestDatabase::kCustomers);
}

TEST(StatementSafety, aLostAttachmentIsMadeAnewOnTheNextCall)
{
    ModuleServer server({ { "Database", TestDatabase::path() } });
    // Puts the server's attachment to use first, so that there is one to lose.
    server.open("DataSetProvider1", "SELECT First 1 * FROM CUSTOMER");

    // Deleting a row of MON$ATTACHMENTS makes Firebird close that attachment. The condition spares
    // the one that runs this statement, which must live on to commit.
    TestDatabase::execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    const TestPacket p = decodeTestPacket(server.open("DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER"));

    EXPECT_EQ(p.rows.size(), 10u);
}

TEST(ProviderModule, createFailsWithAClearMessageWithoutAUsableDatabase)
{
    struct Case {
        SettingsList settings;
        const char* start;
    };
    // Apart from the first, the cases name a Database, and the last two a usable one, so that the
    // bad setting alone can be the cause of the failure.
    const Case cases[] = {
        { {}, "The registration names no Database" },
        { { { "Database", TestDatabase::folder() + "/missing.fdb" } }, "Cannot attach the database: " },
        { { { "Database", TestDatabase::path() }, { "MaxRows", "many" } }, "MaxRows must be a whole number" },
        { { { "Database", TestDatabase::path() }, { "PasswordFile", TestDatabase::folder() + "/none" } },
            "Cannot read " },
    };
    for (const Case& c : cases) {
        try {
            // The constructor has to throw; reaching the next line means that the module accepted
            // the settings.
            ModuleServer server(c.settings);
            ADD_FAILURE() << "created: " << c.start;
        } catch (const EServerError& e) {
            // With position 0, rfind tests for a prefix: it gives 0 when the message begins with
            // c.start and npos otherwise. The rest of the message, such as a path, may vary.
            EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << e.what();
        }
    }
}

TEST(ProviderModule, exportsOnlyItsEntryPoint)
{
    // Lists the dynamic symbols that the library defines, leaving out those it imports.
    const ProgramRun nm
        = runCommand("nm -D --defined-only " + shellWord(TestDatabase::artifact("lib/libClientPickProvider.so")));
    ASSERT_EQ(nm.exitCode, 0);
    std::vector<std::string> symbols;
    std::istringstream lines(nm.output);
    // Keeps the name after the last space, without a trailing carriage return. In
    // "0000000000001139 T ClientPickProvider_GetApi" the last space is at 18 and the last
    // character at 43, so 43 - 18 = 25 characters are taken from position 19.
    for (std::string s; std::getline(lines, s);)
        symbols.push_back(s.substr(s.rfind(' ') + 1, s.find_last_not_of('\r') - s.rfind(' ')));

    // Comparing the whole list makes an additional exported symbol fail the test as much as a
    // missing entry point.
    EXPECT_EQ(symbols, std::vector<std::string> { "ClientPickProvider_GetApi" });
}
