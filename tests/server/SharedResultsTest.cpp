// The results shared by every worker, kept right by the database's change events, through a real
// Firebird server on loopback: a change committed by another attachment is seen by the next request
// after its event, the cache is off while its event connection is lost and starts empty when it is
// made anew, and it stays within its budget of bytes. Also what the reports print: scripts that isql
// runs as they stand.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <httplib.h>

#include "server/ChangeEvents.h"
#include "server/IndexReport.h"
#include "server/ProviderServer.h"
#include "server/SharedResults.h"
#include "server/SqlText.h"
#include "server/StatementKey.h"
#include "tests/server/SharedResultsSupport.h"
#include "tests/server/TestPacket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/FirebirdAttachment.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/ServerProcess.h"

using namespace clientpick;
using namespace clientpick::testing;
using server::ChangeListener;
using server::ProviderServer;
using server::ServerSettings;
using server::SharedResults;

namespace {

const char* kMember = kTaipeiMember;

std::string firstName(ProviderServer& server)
{
    return decodeTestPacket(open(server, kMember)).text(0, "CUST_NAME");
}

class SharedResultsOnAFirebirdServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_firebird = new FirebirdServer(300);
        if (s_firebird->running()) {
            FirebirdAttachment admin(s_firebird->database(), s_firebird->password());
            for (const std::string& statement : server::changeEventStatements())
                admin.execute(statement);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_firebird;
        s_firebird = nullptr;
    }

    void SetUp() override
    {
        if (!s_firebird->running())
            GTEST_SKIP() << s_firebird->why();
        m_settings.database = s_firebird->database();
        m_settings.user = "SYSDBA";
        m_settings.password = s_firebird->password();
    }

    // Two workers sharing one cache, and its listener.
    void start(std::uint64_t budget)
    {
        m_results = std::make_shared<SharedResults>(budget);
        m_listener = std::make_unique<ChangeListener>(m_settings, m_results);
        ASSERT_TRUE(m_listener->waitForFirstAttempt(std::chrono::seconds(20)));
        ServerSettings shared = m_settings;
        shared.sharedResults = m_results;
        m_a = std::make_unique<ProviderServer>(shared);
        m_b = std::make_unique<ProviderServer>(shared);
    }

    FirebirdAttachment admin() const { return FirebirdAttachment(s_firebird->database(), s_firebird->password()); }

    static FirebirdServer* s_firebird;
    ServerSettings m_settings;
    std::shared_ptr<SharedResults> m_results;
    std::unique_ptr<ChangeListener> m_listener;
    std::unique_ptr<ProviderServer> m_a;
    std::unique_ptr<ProviderServer> m_b;
};

FirebirdServer* SharedResultsOnAFirebirdServer::s_firebird = nullptr;

TEST_F(SharedResultsOnAFirebirdServer, aChangeCommittedElsewhereIsSeenByTheNextRequestAfterItsEvent)
{
    start(64 * 1024 * 1024);
    const std::string before = open(*m_a, kMember);
    // Another worker gets the same result from the cache, also after the one-second reuse is over.
    EXPECT_EQ(open(*m_b, kMember), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(open(*m_a, kMember), before);
    EXPECT_EQ(m_results->counts().hits, 2u);
    // Texts that differ in case and white space are the same statement; free queries are not kept.
    EXPECT_EQ(open(*m_b, "select * from customer where SUBSTR(cust_id,1,2) = 'TP'  order by cust_id"), before);
    EXPECT_EQ(m_results->counts().hits, 3u);
    open(*m_a, "SELECT CUST_ID FROM CUSTOMER");
    EXPECT_EQ(m_results->counts().results, 1u);

    for (const char* name : { "改名一", "改名二", "改名三" }) {
        const std::uint64_t drops = m_results->counts().drops;
        admin().execute(renameStatement(name));
        ASSERT_TRUE(eventually([&] { return m_results->counts().drops > drops; })) << "no event for " << name;
        EXPECT_EQ(firstName(*m_b), name);
        EXPECT_EQ(firstName(*m_a), name);
    }
    // An insert and a delete post the event too.
    for (const char* change : { "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('TP0000000', '新客戶')",
             "DELETE FROM CUSTOMER WHERE CUST_ID = 'TP0000000'" }) {
        const std::uint64_t drops = m_results->counts().drops;
        const std::string kept = open(*m_a, kMember);
        admin().execute(change);
        ASSERT_TRUE(eventually([&] { return m_results->counts().drops > drops; })) << change;
        EXPECT_NE(open(*m_b, kMember), kept) << change;
    }
    // Without another change the result is kept again.
    const std::uint64_t hits = m_results->counts().hits;
    open(*m_a, kMember);
    EXPECT_EQ(m_results->counts().hits, hits + 1);
}

TEST_F(SharedResultsOnAFirebirdServer, isOffWhileItsEventConnectionIsLostAndStartsEmptyWhenItIsMadeAnew)
{
    start(64 * 1024 * 1024);
    open(*m_a, kMember);
    ASSERT_EQ(m_results->counts().results, 1u);

    // Every attachment but the administrator's is shut: the listener's, and both workers'.
    const std::uint64_t drops = m_results->counts().drops;
    admin().execute(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
    ASSERT_TRUE(eventually([&] { return m_results->counts().drops > drops; }));
    EXPECT_EQ(m_results->counts().results, 0u);
    // While it is off or just made anew, a change is seen at once.
    admin().execute(renameStatement("斷線後"));
    EXPECT_EQ(firstName(*m_a), "斷線後");

    ASSERT_TRUE(eventually([&] { return m_listener->listening(); }));
    EXPECT_EQ(firstName(*m_b), "斷線後");
    const std::uint64_t dropsAgain = m_results->counts().drops;
    admin().execute(renameStatement("重新連線"));
    ASSERT_TRUE(eventually([&] { return m_results->counts().drops > dropsAgain; }));
    EXPECT_EQ(firstName(*m_a), "重新連線");
}

// Triggers see no change of the table's columns: the listener looks at the table's format itself.
TEST_F(SharedResultsOnAFirebirdServer, aChangeOfTheTablesColumnsDropsTheResults)
{
    start(64 * 1024 * 1024);
    const std::string sample = "SELECT First 5 Skip 0 * FROM CUSTOMER";
    const std::size_t columns = decodeTestPacket(open(*m_a, sample)).fields.size();
    ASSERT_EQ(m_results->counts().results, 1u);

    for (const char* change :
        { "ALTER TABLE CUSTOMER ADD EXTRA_NOTE VARCHAR(10)", "ALTER TABLE CUSTOMER DROP EXTRA_NOTE" }) {
        const std::size_t expected = std::string(change).find(" ADD ") != std::string::npos ? columns + 1 : columns;
        admin().execute(change);
        EXPECT_TRUE(eventually([&] { return decodeTestPacket(open(*m_b, sample)).fields.size() == expected; }))
            << change;
    }
}

// A statement of the dialog's form grouped by a context variable holds a value of its moment, not of
// the table: it is never shared, so each worker's answer is its own transaction's.
TEST_F(SharedResultsOnAFirebirdServer, keepsNothingGroupedByAContextVariable)
{
    start(64 * 1024 * 1024);
    const std::string byTransaction = "SELECT SUBSTR(CURRENT_TRANSACTION,1,20) AS ID,COUNT(*) FROM CUSTOMER GROUP BY "
                                      "SUBSTR(CURRENT_TRANSACTION,1,20)";
    const std::string byTime
        = "SELECT SUBSTR(CURRENT_TIME,1,13) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CURRENT_TIME,1,13)";

    const std::string first = decodeTestPacket(open(*m_a, byTransaction, "DataSetProvider2")).text(0, "ID");
    const std::string second = decodeTestPacket(open(*m_b, byTransaction, "DataSetProvider2")).text(0, "ID");
    open(*m_a, byTime, "DataSetProvider2");

    EXPECT_NE(first, second);
    EXPECT_EQ(m_results->counts().results, 0u);
    EXPECT_EQ(m_results->counts().hits, 0u);
}

TEST_F(SharedResultsOnAFirebirdServer, staysWithinItsBudgetOfBytesAndKeepsTheNewestResult)
{
    // Room for about two of the largest city group's member results.
    std::size_t one = 0;
    {
        ProviderServer probe(m_settings);
        one = open(probe, kMember).size();
    }
    const std::uint64_t budget = 2 * (one + 400);
    start(budget);

    const char* cities[] = { "TP", "KH", "TC", "TN", "HC" };
    for (const char* city : cities) {
        open(*m_a, std::string("SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = '") + city + "' ORDER BY CUST_ID");
        EXPECT_LE(m_results->counts().bytes, budget) << city;
    }
    EXPECT_GT(m_results->counts().evictions, 0u);
    EXPECT_LT(m_results->counts().results, 5u);
    // The newest result has just been paid for: it is kept, whatever the others are worth.
    const std::uint64_t hits = m_results->counts().hits;
    open(*m_b, "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'HC' ORDER BY CUST_ID");
    EXPECT_EQ(m_results->counts().hits, hits + 1);
}

// What costs least to build again per byte goes first: the group result, small and built from every
// row, stays while the member packets, each far larger, make room for one another; recency alone
// would have let the group, the oldest, go first.
TEST_F(SharedResultsOnAFirebirdServer, theMemberPacketsGoBeforeTheSmallGroupResultThatCostMorePerByte)
{
    const std::string group
        = "SELECT SUBSTR(CUST_ID,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,2) ORDER BY 1";
    auto member = [](const char* city) {
        return std::string("SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = '") + city + "' ORDER BY CUST_ID";
    };
    std::size_t groupBytes = 0, memberBytes = 0;
    {
        ProviderServer probe(m_settings);
        groupBytes = open(probe, group, "DataSetProvider2").size();
        for (const char* city : { "TP", "KH", "TC" })
            memberBytes = std::max(memberBytes, open(probe, member(city)).size());
    }
    ASSERT_GT(memberBytes, 20 * groupBytes);
    // Room for the group and one and a half member results.
    start(groupBytes + memberBytes * 3 / 2 + 3 * 400);

    open(*m_a, group, "DataSetProvider2");
    open(*m_a, member("TP"));
    open(*m_a, member("KH"));
    open(*m_a, member("TC"));
    const std::uint64_t hits = m_results->counts().hits;

    open(*m_b, group, "DataSetProvider2");
    EXPECT_EQ(m_results->counts().hits, hits + 1) << "the group result should have stayed";
    EXPECT_GE(m_results->counts().evictions, 1u);
    open(*m_b, member("TC"));
    EXPECT_EQ(m_results->counts().hits, hits + 2) << "the newest member result should have stayed";
}

// A worker that misses while another one builds the same statement's result waits for it rather than
// running the statement beside it: the test holds the building of the member statement as another
// worker would. Given up, the waiting worker runs the statement itself; landed, it answers with the
// result it waited for.
TEST_F(SharedResultsOnAFirebirdServer, aWorkerWaitsForTheSameStatementThatAnotherOneBuilds)
{
    start(64 * 1024 * 1024);
    std::string built;
    std::int32_t rows = 0;
    {
        ProviderServer probe(m_settings);
        built = *probe.records("DataSetProvider1", -1, rows, 1, kMember);
    }
    const std::string key
        = SharedResults::keyOf("DataSetProvider1", -1, server::statementKey(server::readCommandText(kMember)));
    for (const bool landed : { false, true }) {
        m_results->dropAll();
        bool leads = false;
        ASSERT_FALSE(m_results->findOrWait(key, "CUST_ID", leads));
        ASSERT_TRUE(leads);
        const SharedResults::Ticket ticket = m_results->ticket();
        std::string answer;
        std::thread worker([&] { answer = open(*m_a, kMember); });
        EXPECT_TRUE(eventually([&] { return m_results->counts().waiting == 1; }));
        if (landed) {
            m_results->keep(key, { std::make_shared<const std::string>(built), rows, std::chrono::milliseconds(1) },
                ticket, "CUST_ID");
        } else {
            m_results->abandon(key);
        }
        worker.join();
        EXPECT_EQ(answer, built) << landed;
        EXPECT_EQ(m_a->lastAnswerSource(),
            landed ? ProviderServer::AnswerSource::Shared : ProviderServer::AnswerSource::Database)
            << landed;
        // Whichever built it, the next worker finds it kept.
        const std::uint64_t hits = m_results->counts().hits;
        EXPECT_EQ(open(*m_b, kMember), built);
        EXPECT_EQ(m_results->counts().hits, hits + 1) << landed;
    }
    EXPECT_EQ(m_results->counts().waited, 1u);
}

} // namespace

namespace {

ProgramRun runServer(const std::string& arguments)
{
    return runCommand(buildArtifact("bin/clientpick-server") + " " + arguments + " 2>&1");
}

// Nothing is installed silently: the report prints what an administrator runs, and once it is run
// the report and --check say so.
TEST(ChangeEventReport, printsTheStatementsUntilTheyAreRunAndCheckSaysWhether)
{
    const DemoDatabase database(20);
    const std::string db = " --database '" + database.path() + "'";

    const ProgramRun missing = runServer("--report-change-events" + db);
    const ProgramRun checkMissing = runServer("--check" + db);
    for (const std::string& statement : server::changeEventStatements())
        database.execute(statement);
    const ProgramRun installed = runServer("--report-change-events" + db);
    const ProgramRun checkInstalled = runServer("--check" + db);

    EXPECT_EQ(missing.exitCode, 3) << missing.output;
    EXPECT_NE(missing.output.find("MISSING: CUSTOMER posts no CLIENTPICK_CUSTOMER_CHANGED event"), std::string::npos)
        << missing.output;
    EXPECT_NE(missing.output.find(
                  "SET TERM ^ ;\nCREATE OR ALTER TRIGGER CLIENTPICK_CUSTOMER_CHANGED FOR CUSTOMER "
                  "ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32767 AS BEGIN POST_EVENT "
                  "'CLIENTPICK_CUSTOMER_CHANGED'; END^\nCREATE OR ALTER TRIGGER CLIENTPICK_METADATA_CHANGED ACTIVE "
                  "AFTER ANY DDL STATEMENT POSITION 32767 AS BEGIN POST_EVENT "
                  "'CLIENTPICK_METADATA_CHANGED'; END^\nSET TERM ; ^\nCOMMIT;\n"),
        std::string::npos)
        << missing.output;
    EXPECT_EQ(checkMissing.exitCode, 0) << checkMissing.output;
    EXPECT_NE(
        checkMissing.output.find("ok: Note: CUSTOMER posts no CLIENTPICK_CUSTOMER_CHANGED event"), std::string::npos)
        << checkMissing.output;
    EXPECT_EQ(installed.exitCode, 0) << installed.output;
    EXPECT_NE(installed.output.find("ok: CUSTOMER posts the event CLIENTPICK_CUSTOMER_CHANGED"), std::string::npos)
        << installed.output;
    EXPECT_NE(checkInstalled.output.find("ok: CUSTOMER posts the event CLIENTPICK_CUSTOMER_CHANGED after every "
                                         "committed change"),
        std::string::npos)
        << checkInstalled.output;
}

// With no --result-cache-bytes the budget is sized from the table: --check says the budget it picked
// and the table's packet it reckoned with (from the count and a sample of rows), which is the real
// packet's size within a tenth; a budget set on the command line, or the cache turned off, is said so.
TEST(ResultBudgetCheck, saysTheBudgetItPicksFromTheTablesPacketOrTheOneSet)
{
    const DemoDatabase database(20000);
    const std::string db = " --database '" + database.path() + "'";
    double packetMiB = 0;
    {
        ServerSettings settings;
        settings.database = database.path();
        ProviderServer probe(settings);
        packetMiB = static_cast<double>(open(probe, "SELECT * FROM CUSTOMER").size()) / (1024 * 1024);
    }
    ASSERT_GT(packetMiB, 4.0);

    const ProgramRun sized = runServer("--check" + db);
    const ProgramRun set = runServer("--check --result-cache-bytes 300000000" + db);
    const ProgramRun off = runServer("--check --result-cache-bytes 0" + db);

    const std::string said = "ok: The shared results' budget is 256 MiB (4 times the CUSTOMER table's "
                             "whole packet of about ";
    const std::size_t at = sized.output.find(said);
    ASSERT_NE(at, std::string::npos) << sized.output;
    EXPECT_NEAR(std::stod(sized.output.substr(at + said.size())), packetMiB, 0.5 + packetMiB / 10) << sized.output;
    EXPECT_NE(sized.output.find("at least 256 MiB"), std::string::npos) << sized.output;
    EXPECT_NE(
        set.output.find("ok: The shared results' budget is 300000000 bytes (--result-cache-bytes)"), std::string::npos)
        << set.output;
    EXPECT_NE(off.output.find("ok: The shared results are off (--result-cache-bytes 0)"), std::string::npos)
        << off.output;
}

// What a report prints on standard output is a script for isql as it stands (its explanations are
// comments, the trigger's body has its terminator set): run, it installs what the report found
// missing, and the same report then finds nothing missing. Through a Firebird server the report pipes
// straight into isql; an embedded file is opened by one process at a time, so the script goes into a
// file first there.
struct ReportScript {
    const char* options;
    int missingExitCode;
};

const ReportScript kReportScripts[] = {
    { "--report-change-events", 3 },
    { "--report-indexes --index-fields TEL_1,CUST_NAME --index-lengths 2-4", server::kIndexesMissingExitCode },
};

TEST(ReportScripts, pipedIntoIsqlOnAFirebirdServerInstallWhatIsMissing)
{
    const FirebirdServer firebird(20);
    if (!firebird.running())
        GTEST_SKIP() << firebird.why();
    const std::string login = " --database " + shellWord(firebird.database()) + " --user SYSDBA --password-file "
        + shellWord(firebird.passwordFile());
    const std::string isql = "ISC_PASSWORD=" + shellWord(firebird.password()) + " isql-fb -q -bail -user SYSDBA "
        + shellWord(firebird.database());
    for (const ReportScript& report : kReportScripts) {
        SCOPED_TRACE(report.options);
        const ProgramRun missing = runServer(report.options + login);
        const ProgramRun piped = runCommand(
            buildArtifact("bin/clientpick-server") + " " + report.options + login + " 2>/dev/null | " + isql + " 2>&1");
        const ProgramRun after = runServer(report.options + login);

        EXPECT_EQ(missing.exitCode, report.missingExitCode) << missing.output;
        EXPECT_EQ(piped.exitCode, 0) << piped.output;
        EXPECT_EQ(piped.output, "");
        EXPECT_EQ(after.exitCode, 0) << after.output;
    }
}

TEST(ReportScripts, runByIsqlOnAnEmbeddedFileInstallWhatIsMissing)
{
    const DemoDatabase database(20);
    const std::string login = " --database " + shellWord(database.path());
    const std::string script = database.folder() + "/report.sql";
    for (const ReportScript& report : kReportScripts) {
        SCOPED_TRACE(report.options);
        const ProgramRun written = runCommand(buildArtifact("bin/clientpick-server") + " " + report.options + login
            + " 2>/dev/null >" + shellWord(script));
        const ProgramRun run = runCommand(
            "isql-fb -q -bail -user SYSDBA " + shellWord(database.path()) + " -i " + shellWord(script) + " 2>&1");
        const ProgramRun after = runServer(report.options + login);

        EXPECT_EQ(written.exitCode, report.missingExitCode);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(after.exitCode, 0) << after.output;
    }
}

std::string firstNameOver(httplib::Client& client)
{
    const std::string body = std::string("{\"count\":-1,\"options\":1,\"commandText\":\"") + kMember + "\"}";
    const httplib::Result answer = client.Post("/v1/providers/DataSetProvider1/records",
        httplib::Headers { { "Accept", "application/json" } }, body, "application/json");
    if (!answer || answer->status != 200)
        return "no answer";
    // The second column of the first row: "rows":[["TP0000001","NAME",...
    const std::size_t rows = answer->body.find("\"rows\":[[");
    const std::size_t start = answer->body.find("\",\"", rows) + 3;
    return answer->body.substr(start, answer->body.find('"', start) - start);
}

// clientpick-server with its workers on the Firebird server: after another attachment's commit, once
// any request has seen the change, every later one on every connection sees it.
TEST_F(SharedResultsOnAFirebirdServer, clientpickServerAnswersAChangeAfterItsEventOnEveryConnection)
{
    ServerProcess server(s_firebird->database(),
        { "--user", "SYSDBA", "--password-file", s_firebird->passwordFile(), "--threads", "3" });
    ASSERT_NE(server.port(), 0);
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", server.port()));
        clients.back()->set_keep_alive(true);
    }
    const std::string before = firstNameOver(*clients[0]);
    for (auto& client : clients)
        EXPECT_EQ(firstNameOver(*client), before);

    for (const char* name : { "伺服器一", "伺服器二" }) {
        admin().execute(renameStatement(name));
        ASSERT_TRUE(eventually([&] { return firstNameOver(*clients[0]) == name; })) << name;
        for (int round = 0; round < 3; ++round) {
            for (auto& client : clients)
                EXPECT_EQ(firstNameOver(*client), name);
        }
    }
}

} // namespace
