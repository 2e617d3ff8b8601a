// clientpick-server's limits on a Firebird server of the test's own: the time limit of a statement
// that the engine does not look up from, /healthz through a restart of the database server, a
// statement log that fills and empties, and the system tables.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/server/TestPacket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FirebirdAttachment.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempFolder.h"

using namespace clientpick::testing;

namespace {

// The engine sorts these 30 million rows (1,000 customers by themselves, 30 times over) for far
// longer than the tests' limits without once looking whether the statement was cancelled; a million
// rows alone take it about 2 s on an idle machine, too close to a limit of 1 s and its grace.
const char* kLongSort
    = "SELECT FIRST 1 A.CUST_ID FROM CUSTOMER A, CUSTOMER B, (SELECT FIRST 30 CUST_ID FROM CUSTOMER) C "
      "ORDER BY A.CORP_ADD || B.CUST_NAME || C.CUST_ID";

const char* kRecords = "/v1/providers/DataSetProvider1/records";

class LimitsOnAFirebirdServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_firebird = new FirebirdServer(1000); }
    static void TearDownTestSuite()
    {
        delete s_firebird;
        s_firebird = nullptr;
    }

    void SetUp() override
    {
        if (!s_firebird->running())
            GTEST_SKIP() << s_firebird->why();
    }

    // clientpick-server's arguments for the Firebird server's demo database, then more.
    static std::vector<std::string> serverArguments(const std::vector<std::string>& more)
    {
        std::vector<std::string> arguments { "--listen", "127.0.0.1:0", "--database", s_firebird->database(), "--user",
            "SYSDBA", "--password-file", s_firebird->passwordFile() };
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // The status and body of a request for text's rows; status 0 when nothing answered.
    static std::pair<int, std::string> post(int port, const std::string& text)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(300));
        auto answer = client.Post(kRecords, openRequest(text), "application/x-msgpack");
        if (!answer)
            return { 0, {} };
        return { answer->status, answer->body };
    }

    static std::pair<int, std::string> health(int port)
    {
        httplib::Client client("127.0.0.1", port);
        auto answer = client.Get("/healthz");
        if (!answer)
            return { 0, {} };
        return { answer->status, answer->body };
    }

    static FirebirdServer* s_firebird;
};

FirebirdServer* LimitsOnAFirebirdServer::s_firebird = nullptr;

// The statements running on the Firebird server's database, the test's own query aside.
std::int64_t runningStatements(FirebirdAttachment& admin)
{
    return admin.scalar("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                        "CURRENT_CONNECTION");
}

TEST_F(LimitsOnAFirebirdServer, aSortPastTheTimeLimitIsEndedWithItsConnectionAndTheNextRequestIsAnswered)
{
    const StartedServer server = startServer(serverArguments({ "--statement-timeout", "1", "--threads", "1" }));
    ASSERT_NE(server.port, 0);

    const auto [status, message] = post(server.port, kLongSort);
    const auto [nextStatus, next] = post(server.port, "SELECT COUNT(*) FROM CUSTOMER");
    FirebirdAttachment admin(s_firebird->database(), s_firebird->password());
    std::int64_t running = runningStatements(admin);
    for (int i = 0; i < 300 && running > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running = runningStatements(admin);
    }
    stopServer(server.pid);

    EXPECT_EQ(status, 422);
    EXPECT_EQ(
        message, "The statement ran longer than 1 seconds, the server's limit (StatementTimeout), and was cancelled");
    EXPECT_EQ(nextStatus, 200) << next;
    const TestPacket counted = decodeTestPacket(next);
    ASSERT_EQ(counted.rows.size(), 1u);
    EXPECT_EQ(counted.rows[0][0], Cell(std::int64_t { 1000 }));
    EXPECT_EQ(running, 0) << "the engine still runs the sort";
}

// Monitoring and security tables show other operators' statements, the clients' addresses and the
// users: refused unless the administrator allows them.
TEST_F(LimitsOnAFirebirdServer, systemTablesAreRefusedUnlessAllowed)
{
    const StartedServer refusing = startServer(serverArguments({}));
    const StartedServer allowing = startServer(serverArguments({ "--allow-system-tables" }));
    ASSERT_NE(refusing.port, 0);
    ASSERT_NE(allowing.port, 0);
    struct Case {
        const char* text;
        const char* named;
    };
    const Case cases[] = {
        { "SELECT MON$SQL_TEXT FROM MON$STATEMENTS", "MON$SQL_TEXT" },
        { "select a.mon$remote_address from mon$attachments a", "MON$REMOTE_ADDRESS" },
        { "SELECT COUNT(*) FROM \"MON$ATTACHMENTS\"", "MON$ATTACHMENTS" },
        { "SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM SEC$USERS)", "SEC$USERS" },
        { "SELECT COUNT(*) FROM CUSTOMER C JOIN MON$DATABASE D ON 1 = 1", "MON$DATABASE" },
    };
    for (const Case& c : cases) {
        const auto [refusedStatus, refused] = post(refusing.port, c.text);
        const auto [allowedStatus, allowed] = post(allowing.port, c.text);

        EXPECT_EQ(refusedStatus, 422) << c.text;
        EXPECT_EQ(refused,
            std::string("The command text reads ") + c.named
                + "; the monitoring (MON$) and security (SEC$) tables are not open to client texts unless the "
                  "server's administrator allows them (SystemTables)")
            << c.text;
        EXPECT_EQ(allowedStatus, 200) << c.text << ": " << allowed;
    }
    // A quoted name that only looks like one, and literals, are no system table.
    for (const char* text :
        { "SELECT 'MON$STATEMENTS' FROM RDB$DATABASE", "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME = 'SEC$USERS'" })
        EXPECT_EQ(post(refusing.port, text).first, 200) << text;
    stopServer(refusing.pid);
    stopServer(allowing.pid);
}

// After the database server was away, /healthz says "ok" as soon as a request is answered again,
// whatever the pause the watch had come to; the workers answer as soon as the database does.
TEST_F(LimitsOnAFirebirdServer, healthIsOkAgainAsSoonAsARequestIsAnsweredAfterARestart)
{
    const StartedServer server = startServer(serverArguments({ "--threads", "4" }));
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(post(server.port, "SELECT COUNT(*) FROM CUSTOMER").first, 200);

    for (const auto outage : { std::chrono::milliseconds(300), std::chrono::milliseconds(6000) }) {
        SCOPED_TRACE(std::to_string(outage.count()) + " ms without the database server");
        // While the database server is away the workers' requests fail and each tells the watch.
        std::atomic<bool> back { false };
        std::thread requests([&] {
            while (!back) {
                post(server.port, "SELECT COUNT(*) FROM CUSTOMER");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const bool restarted = s_firebird->restart(outage);
        back = true;
        requests.join();
        ASSERT_TRUE(restarted) << s_firebird->why();
        int status = 0;
        for (int i = 0; i < 100 && status != 200; ++i)
            status = post(server.port, "SELECT COUNT(*) FROM CUSTOMER").first;
        const auto [healthStatus, healthText] = health(server.port);

        EXPECT_EQ(status, 200);
        EXPECT_EQ(healthStatus, 200) << healthText;
        EXPECT_EQ(healthText, "ok");
    }
    stopServer(server.pid);
}

// A statement log that could not be written (here: past the process's file size limit, as a full
// disk) is told in /healthz only until a line is written again.
TEST_F(LimitsOnAFirebirdServer, aStatementLogFaultClearsWithTheNextLineWritten)
{
    const TempFolder folder("clientpick-limits-log");
    const std::string log = (folder.path() / "statements.log").string();
    const std::string wrapper = (folder.path() / "limited-server").string();
    // An ignored SIGXFSZ stays ignored through exec: a write past the limit fails with EFBIG instead
    // of ending the process.
    std::ofstream(wrapper) << "#!/bin/sh\ntrap '' XFSZ\nexec prlimit --fsize=65536 -- "
                           << shellWord(std::string(CLIENTPICK_BINARY_DIR) + "/bin/clientpick-server") << " \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    ServerLaunch launch;
    launch.binary = wrapper;
    launch.errorFile = (folder.path() / "server.err").string();
    const StartedServer server = startServer(serverArguments({ "--log-statements", log }), launch);
    ASSERT_NE(server.port, 0);

    // One line longer than the limit: the engine refuses the literal, the log cannot take the line.
    post(server.port, "SELECT '" + std::string(70'000, 'x') + "' FROM RDB$DATABASE");
    const auto [fullStatus, full] = health(server.port);
    std::filesystem::resize_file(log, 0);
    post(server.port, "SELECT COUNT(*) FROM CUSTOMER");
    const auto [status, text] = health(server.port);
    stopServer(server.pid);
    std::ifstream in(log);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    EXPECT_EQ(fullStatus, 200);
    EXPECT_EQ(full, "ok; The statement log " + log + " cannot be written: File too large");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(text, "ok");
    EXPECT_NE(written.find("rows=1 ms="), std::string::npos) << written;
}

// --check reads the temporary space from the Firebird server's own firebird.conf (its root folder
// told by its service manager) when the server runs on this machine.
TEST(TemporarySpaceCheck, warnsWhenASortCanFillTheDatabasesDiskOrTheFoldersCannotBeUsed)
{
    const TempFolder spill("clientpick-spill");
    struct Case {
        std::string configuration;
        std::string warning;
    };
    const Case cases[] = {
        { "", "WARNING: The engine writes the temporary files of its sorts to /tmp (TempDirectories is not set in " },
        // Firebird 3 reads the size as part of the folder's name.
        { "TempDirectories = " + spill.path().string() + " 100000000",
            "WARNING: The folder '" + spill.path().string() + " 100000000' of TempDirectories in " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        FirebirdServer firebird(10, c.configuration);
        if (!firebird.running())
            GTEST_SKIP() << firebird.why();

        const ProgramRun check = runCommand(shellWord(std::string(CLIENTPICK_BINARY_DIR) + "/bin/clientpick-server")
            + " --check --database " + shellWord(firebird.database()) + " --user SYSDBA --password-file "
            + shellWord(firebird.passwordFile()) + " 2>&1");

        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_NE(check.output.find(c.warning), std::string::npos) << check.output;
    }
}

} // namespace
