// clientpick-server --check on demo databases, some of them spoiled the way real databases drift
// away from what the dialog needs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "data/CustomerFields.h"
#include "protocol/CustomerRecord.h"
#include "server/FirebirdClient.h"
#include "tests/deploy/PackagedProgram.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/ServerProcess.h"
#include "tools/CustomerGenerator.h"

namespace clientpick::testing {
namespace {

// Runs the server binary from the build tree and waits for its exit code and output. No --user is
// passed, so the check attaches as SYSDBA; a test that needs another user builds its own command.
ProgramRun checkDatabase(const std::string& database)
{
    return runCommand(shellWord(buildArtifact("bin/clientpick-server")) + " --check --database " + shellWord(database));
}

// The client's record, the server's check and the demo tool derive their columns from one table.
TEST(ServerCheckColumns, areTheCustomerRecordsAndTheDemoDatabasesColumnsInOrder)
{
    const auto record = CustomerFields();
    const auto& demo = tools::customerColumns();

    // The loop uses one index for all three lists, so unequal sizes must end the test before it.
    ASSERT_EQ(record.size(), packet::kCustomerRecord.size());
    ASSERT_EQ(demo.size(), packet::kCustomerRecord.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
        EXPECT_EQ(std::string_view(packet::kCustomerRecord[i].name), record[i].fieldName) << i;
        EXPECT_EQ(std::string_view(packet::kCustomerRecord[i].name), demo[i].name) << i;
        // Only text against not text is compared here, not the exact kind.
        EXPECT_EQ(packet::kCustomerRecord[i].isText(), packet::isTextKind(record[i].kind)) << record[i].fieldName;
    }
}

TEST(ServerCheck, passesAFreshDemoDatabase)
{
    const DemoDatabase database(20);

    const ProgramRun check = checkDatabase(database.path());

    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("The configuration is fit for the dialog."), std::string::npos) << check.output;
    // The exit code and the closing sentence are not enough: this also catches a fault that is
    // printed but not counted.
    EXPECT_EQ(check.output.find("FAULT"), std::string::npos) << check.output;
}

TEST(ServerCheck, saysPlainlyWhenTheDatabaseCannotBeReached)
{
    const std::string folder = makeTempFolder("clientpick-check");

    // The folder exists and only the file is missing, so the failure comes from the database
    // itself and not from a wrong folder.
    const ProgramRun check = checkDatabase(folder + "/missing.fdb");
    std::filesystem::remove_all(folder);

    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.output.find("FAULT: The database cannot be reached: "), std::string::npos) << check.output;
}

TEST(ServerCheck, aDatabaseServerThatIsNotListeningYetIsNoFaultOfTheConfiguration)
{
    // As at boot, when the service's check runs before the Firebird server listens.
    const std::string database = "127.0.0.1/" + std::to_string(unusedLoopbackPort()) + ":/srv/company.fdb";

    const ProgramRun check = checkDatabase(database);

    // The exit code is the same as for a real fault, so only the text tells the two apart. That is
    // why the test also demands that neither "FAULT" nor the count of faults appears.
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.output.find("NOT YET: The database server cannot be reached yet: Cannot attach the database: "),
        std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("try again once it runs"), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("FAULT"), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("fault(s)"), std::string::npos) << check.output;
}

// Sets the page cache in the database's header, as gfix -buffers does.
void setPageBuffers(const std::string& database, int pages)
{
    using namespace server;
    // Attaching with this parameter block is what stores the number in the header; no statement is
    // run. The value outlives the attachment, so the server process started next reads it from the
    // file.
    FbStatus status;
    Firebird::IXpbBuilder* dpb
        = firebirdMaster()->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
    dpb->insertInt(&status, isc_dpb_set_page_buffers, pages);
    // Restricts the attachment to the embedded engine, which opens the file within this process
    // and needs no running Firebird server.
    dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
    Firebird::IProvider* provider = firebirdMaster()->getDispatcher();
    Firebird::IAttachment* attachment
        = provider->attachDatabase(&status, database.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
    // Detaching before the function returns means that the next --check does not meet an
    // attachment still held by the test. The parameter block is disposed of last, since the attach
    // call reads from its buffer.
    attachment->detach(&status);
    provider->release();
    dpb->dispose();
}

// At or above FileSystemCacheThreshold (65,536 pages by default) the engine opens the file with
// O_DIRECT; --check says so, without calling it a fault: the database works, only slower.
TEST(ServerCheck, warnsWhenThePageCacheTurnsTheFileCacheOff)
{
    const DemoDatabase database(20);
    // setPageBuffers() runs the embedded engine inside the test process, unlike the checks, which
    // run in a process of their own. The folders are therefore prepared before its first call.
    server::prepareEmbeddedFolders();

    const ProgramRun fresh = checkDatabase(database.path());
    // The two values sit on either side of the limit: 65535 must still be reported as below it,
    // while 65536, equal to it, must already warn. The fresh database shows the untouched default
    // of 2048.
    setPageBuffers(database.path(), 65535);
    const ProgramRun below = checkDatabase(database.path());
    setPageBuffers(database.path(), 65536);
    const ProgramRun at = checkDatabase(database.path());

    EXPECT_NE(fresh.output.find("ok: The page cache of 2048 pages is below FileSystemCacheThreshold (65536)"),
        std::string::npos)
        << fresh.output;
    EXPECT_NE(below.output.find("ok: The page cache of 65535 pages is below FileSystemCacheThreshold (65536)"),
        std::string::npos)
        << below.output;
    // The exit code stays 0, which is what separates a warning from a fault.
    EXPECT_EQ(at.exitCode, 0) << at.output;
    EXPECT_NE(at.output.find("WARNING: The page cache of 65536 pages is at or above FileSystemCacheThreshold (65536)"),
        std::string::npos)
        << at.output;
}

TEST(ServerCheck, saysPlainlyWhenTheAttachmentCouldChangeData)
{
    const DemoDatabase database(20);
    // Only CLERK is given rights to change data. READER is the counterexample: the same database
    // and the same check, but no warning.
    database.execute("GRANT INSERT, UPDATE ON CUSTOMER TO CLERK");
    // An empty user leaves --user out, so the server falls back to SYSDBA. The names go into the
    // command unquoted, so they must stay plain words without characters special to the shell.
    auto checkAs = [&database](const std::string& user) {
        return runCommand(shellWord(buildArtifact("bin/clientpick-server")) + " --check --database "
            + shellWord(database.path()) + (user.empty() ? "" : " --user " + user));
    };

    const ProgramRun sysdba = checkAs("");
    const ProgramRun reader = checkAs("READER");
    const ProgramRun clerk = checkAs("CLERK");

    // A warning, not a fault: the dialog works, and every text still runs read-only.
    EXPECT_EQ(sysdba.exitCode, 0) << sysdba.output;
    EXPECT_NE(sysdba.output.find("WARNING: The attachment could change data: it attaches as SYSDBA, who may change "
                                 "anything"),
        std::string::npos)
        << sysdba.output;
    EXPECT_EQ(reader.exitCode, 0) << reader.output;
    EXPECT_EQ(reader.output.find("WARNING: The attachment could change data"), std::string::npos) << reader.output;
    EXPECT_NE(reader.output.find("ok: The attachment user READER cannot change data"), std::string::npos)
        << reader.output;
    EXPECT_NE(clerk.output.find("WARNING: The attachment could change data: CLERK holds "), std::string::npos)
        << clerk.output;
    // The two rights are looked for separately, so the test does not depend on their order or on
    // what stands between them.
    EXPECT_NE(clerk.output.find("INSERT ON CUSTOMER"), std::string::npos) << clerk.output;
    EXPECT_NE(clerk.output.find("UPDATE ON CUSTOMER"), std::string::npos) << clerk.output;
}

struct SpoiledDatabase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    const char* statement; // what spoils the demo database
    const char* fault; // what --check must say
};

class ServerCheckFinds : public ::testing::TestWithParam<SpoiledDatabase> { };

TEST_P(ServerCheckFinds, theFaultAndExitsWithOne)
{
    const DemoDatabase database(20);
    // The demo database starts out sound, as the test of a fresh one shows, so a fault found below
    // comes from this one statement.
    database.execute(GetParam().statement);

    const ProgramRun check = checkDatabase(database.path());

    EXPECT_EQ(check.exitCode, 1) << check.output;
    // The expected text is only the start of the message: it may end in a colon, after which the
    // reason follows in words that the test leaves open.
    EXPECT_NE(check.output.find(std::string("FAULT: ") + GetParam().fault), std::string::npos) << check.output;
}

// Each entry spoils one thing. The legacy SUBSTR can be called but reads its third argument
// differently: for "ABCDEF", 2, 3 it returns E - P + 1 = 2 characters, "BC", where a length of 3
// gives "BCD". Moving CUST_NAME to position 3 pulls CUST_SNAME up to position 2, so the message
// names column 2.
INSTANTIATE_TEST_SUITE_P(Databases, ServerCheckFinds,
    ::testing::Values(
        SpoiledDatabase { "withoutSubstr", "DROP FUNCTION SUBSTR",
            "The function SUBSTR(text, start, length), which the dialog's statements call, cannot be called" },
        SpoiledDatabase { "withALegacySubstrThatTakesAnEndPosition",
            "CREATE OR ALTER FUNCTION SUBSTR(S VARCHAR(200), P INTEGER, E INTEGER) RETURNS VARCHAR(200) "
            "AS BEGIN RETURN SUBSTRING(S FROM P FOR E - P + 1); END",
            "SUBSTR counts its third argument as an end position" },
        SpoiledDatabase { "withoutTheCustomerTable", "DROP TABLE CUSTOMER", "The table CUSTOMER cannot be read: " },
        SpoiledDatabase {
            "lackingAColumn", "ALTER TABLE CUSTOMER DROP REMARK", "The table CUSTOMER lacks the columns REMARK" },
        SpoiledDatabase { "withAColumnOfItsOwn", "ALTER TABLE CUSTOMER ADD EXTRA_NOTE VARCHAR(10)",
            "The table CUSTOMER has columns that the customer record does not know: EXTRA_NOTE" },
        SpoiledDatabase { "withColumnsOutOfOrder", "ALTER TABLE CUSTOMER ALTER COLUMN CUST_NAME POSITION 3",
            "The columns of CUSTOMER are out of order: column 2 is CUST_SNAME where the customer record has "
            "CUST_NAME" },
        SpoiledDatabase { "withTextWhereTheRecordHasANumber",
            "ALTER TABLE CUSTOMER ALTER COLUMN CASH_DISCOUNT TYPE VARCHAR(40)",
            "The column CUSTOMER.CASH_DISCOUNT holds text where the customer record has a number" }),
    [](const ::testing::TestParamInfo<SpoiledDatabase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace clientpick::testing
