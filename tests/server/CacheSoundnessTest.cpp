// The shared results on a Firebird server where keeping them would be wrong, or where their events
// stop arriving: every answer after a committed change is the engine's. Each case has a Firebird
// server of its own, since most change the database's schema.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "server/ChangeEvents.h"
#include "server/ProviderServer.h"
#include "server/SharedResults.h"
#include "tests/server/SharedResultsSupport.h"
#include "tests/server/TestPacket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/FirebirdAttachment.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TcpProxy.h"

using namespace clientpick;
using namespace clientpick::testing;
using server::ChangeListener;
using server::ProviderServer;
using server::ServerSettings;
using server::SharedResults;

namespace {

const char* kMember = kTaipeiMember;

class CacheSoundness : public ::testing::Test {
protected:
    void TearDown() override { stop(); }

    // A Firebird server of the case's own, with the triggers that --report-change-events prints; false
    // when there is none to be had.
    bool makeServer()
    {
        stop();
        m_firebird.reset();
        m_auxPort = unusedLoopbackPort();
        m_firebird = std::make_unique<FirebirdServer>(100, "RemoteAuxPort = " + std::to_string(m_auxPort));
        if (!m_firebird->running())
            return false;
        m_settings.database = m_firebird->database();
        m_settings.user = "SYSDBA";
        m_settings.password = m_firebird->password();
        for (const std::string& statement : server::changeEventStatements())
            admin().execute(statement);
        return true;
    }

    // makeServer(), without the DDL trigger unless ddlTrigger, then start().
    bool startOnANewServer(bool ddlTrigger)
    {
        if (!makeServer())
            return false;
        if (!ddlTrigger)
            admin().execute("DROP TRIGGER CLIENTPICK_METADATA_CHANGED");
        start();
        return true;
    }

    void stop()
    {
        m_a.reset();
        m_b.reset();
        m_listener.reset();
    }

    // The listener on listenerDatabase (the server's own when empty) and two workers sharing its cache.
    void start(const std::string& listenerDatabase = {})
    {
        m_results = std::make_shared<SharedResults>(64 * 1024 * 1024);
        ServerSettings listener = m_settings;
        if (!listenerDatabase.empty())
            listener.database = listenerDatabase;
        m_listener = std::make_unique<ChangeListener>(listener, m_results);
        ASSERT_TRUE(m_listener->waitForFirstAttempt(std::chrono::seconds(20)));
        ServerSettings shared = m_settings;
        shared.sharedResults = m_results;
        m_a = std::make_unique<ProviderServer>(shared);
        m_b = std::make_unique<ProviderServer>(shared);
    }

    // What the engine answers now: a new attachment that keeps nothing and runs the text as written.
    std::string engine(const std::string& text) const
    {
        ServerSettings plain = m_settings;
        plain.resultReuse = std::chrono::milliseconds(0);
        plain.substrAsBuiltin = false;
        plain.dialogPlans = false;
        ProviderServer server(plain);
        return open(server, text);
    }

    FirebirdAttachment admin() const { return FirebirdAttachment(m_firebird->database(), m_firebird->password()); }

    ProgramRun runServer(const std::string& options) const
    {
        return runCommand(buildArtifact("bin/clientpick-server") + " " + options + " --database "
            + shellWord(m_firebird->database()) + " --user SYSDBA --password-file "
            + shellWord(m_firebird->passwordFile()) + " 2>&1");
    }

    int m_auxPort = 0;
    std::unique_ptr<FirebirdServer> m_firebird;
    ServerSettings m_settings;
    std::shared_ptr<SharedResults> m_results;
    std::unique_ptr<ChangeListener> m_listener;
    std::unique_ptr<ProviderServer> m_a;
    std::unique_ptr<ProviderServer> m_b;
};

// Schemas where CUSTOMER's trigger does not see every change of what a result holds: a soft-delete
// view over a base table, and a column computed from another table. The cache stays off there, and
// --check and --report-change-events say why.
struct UnfitSchema {
    const char* name;
    std::vector<const char*> make;
    const char* change; // written to another table than the trigger's
    const char* reason;
};

const UnfitSchema kUnfitSchemas[] = {
    { "view",
        { "CREATE TABLE CUSTOMER_ROWS (CUST_ID VARCHAR(10) NOT NULL PRIMARY KEY, CUST_NAME VARCHAR(60), DELETED "
          "SMALLINT DEFAULT 0 NOT NULL)",
            "INSERT INTO CUSTOMER_ROWS (CUST_ID, CUST_NAME) SELECT CUST_ID, CUST_NAME FROM CUSTOMER",
            "DROP TRIGGER CLIENTPICK_CUSTOMER_CHANGED", "DROP TABLE CUSTOMER",
            "CREATE VIEW CUSTOMER AS SELECT CUST_ID, CUST_NAME FROM CUSTOMER_ROWS WHERE DELETED = 0" },
        "UPDATE CUSTOMER_ROWS SET DELETED = 1 WHERE CUST_ID STARTING WITH 'TP'", "CUSTOMER is a view" },
    { "computed column",
        { "CREATE TABLE SALESMAN (SALES_ID VARCHAR(10) NOT NULL PRIMARY KEY, NAME VARCHAR(60))",
            "INSERT INTO SALESMAN SELECT DISTINCT SALES_ID, 'S' || SALES_ID FROM CUSTOMER WHERE SALES_ID IS NOT NULL",
            "ALTER TABLE CUSTOMER DROP SALES_NAME",
            "ALTER TABLE CUSTOMER ADD SALES_NAME COMPUTED BY ((SELECT NAME FROM SALESMAN S WHERE S.SALES_ID = "
            "CUSTOMER.SALES_ID))" },
        "UPDATE SALESMAN SET NAME = 'RENAMED'", "CUSTOMER has computed columns (SALES_NAME)" },
};

TEST_F(CacheSoundness, keepsNothingWhereTheTriggerMissesChangesAndSaysWhy)
{
    for (const UnfitSchema& schema : kUnfitSchemas) {
        SCOPED_TRACE(schema.name);
        if (!makeServer())
            GTEST_SKIP() << m_firebird->why();
        for (const char* statement : schema.make)
            admin().execute(statement);
        // The trigger as the report prints it, on the view too.
        for (const std::string& statement : server::changeEventStatements())
            admin().execute(statement);
        start();
        open(*m_a, kMember);
        open(*m_b, kMember);

        admin().execute(schema.change);
        ProviderServer third(m_b->settings());
        const std::string after = open(third, kMember);
        const ProgramRun report = runServer("--report-change-events");
        const ProgramRun check = runServer("--check");

        EXPECT_TRUE(after == engine(kMember)) << "the answer after the change is not the engine's";
        EXPECT_FALSE(m_results->live());
        EXPECT_EQ(m_results->counts().results, 0u);
        EXPECT_EQ(report.exitCode, server::kCacheUnfitExitCode) << report.output;
        EXPECT_NE(report.output.find(std::string("--   ") + schema.reason), std::string::npos) << report.output;
        EXPECT_NE(check.output.find(std::string("ok: Note: ") + schema.reason), std::string::npos) << check.output;
    }
}

// The events travel on an auxiliary connection of their own, which a firewall or NAT box can drop
// without telling either end. Here both of the listener's connections go through relays on 127.0.0.2
// (the client takes the auxiliary connection's address from the main one, its port from the server's
// RemoteAuxPort), and the relay of the events goes silent: the listener's heartbeat does not come
// back, the cache turns off, and once the listener has listened anew it is kept right again.
TEST_F(CacheSoundness, turnsOffWhenItsEventConnectionIsSilentlyLost)
{
    if (!makeServer())
        GTEST_SKIP() << m_firebird->why();
    TcpProxy main("127.0.0.2", 0, m_firebird->port());
    TcpProxy aux("127.0.0.2", m_auxPort, m_auxPort);
    start("127.0.0.2/" + std::to_string(main.port()) + ":" + m_firebird->path());
    ASSERT_TRUE(eventually([&] { return aux.accepted() > 0; }));
    open(*m_a, kMember);
    ASSERT_EQ(m_results->counts().results, 1u);

    aux.silenceConnections();
    admin().execute(renameStatement("無聲斷線"));

    EXPECT_TRUE(eventually([&] { return open(*m_b, kMember) == engine(kMember); }));
    EXPECT_GT(m_listener->missedHeartbeats(), 0u);
    ASSERT_TRUE(eventually([&] { return m_listener->listening() && aux.accepted() > 1; }));
    open(*m_a, kMember);
    admin().execute(renameStatement("重新收聽"));
    EXPECT_TRUE(eventually([&] { return open(*m_b, kMember) == engine(kMember); }));
}

// An import script turns the change trigger off, writes, and turns it on again within a second: the
// writes posted no event, but both changes of the trigger are changes of metadata. Seen at once
// through the DDL trigger's event, and without it by the record versions of the trigger's row.
TEST_F(CacheSoundness, seesChangesMadeWhileTheTriggerWasBrieflyOff)
{
    for (const bool ddlTrigger : { true, false }) {
        SCOPED_TRACE(ddlTrigger ? "with the DDL trigger" : "without the DDL trigger");
        if (!startOnANewServer(ddlTrigger))
            GTEST_SKIP() << m_firebird->why();
        for (const char* name : { "匯入一", "匯入二", "匯入三" }) {
            open(*m_a, kMember);
            {
                FirebirdAttachment script = admin();
                script.execute("ALTER TRIGGER CLIENTPICK_CUSTOMER_CHANGED INACTIVE");
                script.execute(renameStatement(name));
                script.execute("ALTER TRIGGER CLIENTPICK_CUSTOMER_CHANGED ACTIVE");
            }
            EXPECT_TRUE(eventually([&] { return open(*m_b, kMember) == engine(kMember); })) << name;
        }
    }
}

// SUBSTR changed while the server runs: the workers judge again whether its built-in form gives the
// same rows, for free queries too.
TEST_F(CacheSoundness, judgesTheBuiltinFormAgainAfterSubstrIsAltered)
{
    const char* freeQuery = "SELECT SUBSTR('abcd', 2, 2) AS S FROM RDB$DATABASE";
    for (const bool ddlTrigger : { true, false }) {
        SCOPED_TRACE(ddlTrigger ? "with the DDL trigger" : "without the DDL trigger");
        if (!startOnANewServer(ddlTrigger))
            GTEST_SKIP() << m_firebird->why();
        ASSERT_EQ(decodeTestPacket(open(*m_a, freeQuery)).text(0, "S"), "bc");

        // A legacy library's substr(s, start, end).
        admin().execute("CREATE OR ALTER FUNCTION SUBSTR(S VARCHAR(200), P INTEGER, N INTEGER) RETURNS VARCHAR(200) "
                        "AS BEGIN RETURN SUBSTRING(S FROM P FOR N - P + 1); END");

        EXPECT_EQ(decodeTestPacket(engine(freeQuery)).text(0, "S"), "b");
        EXPECT_TRUE(eventually([&] { return decodeTestPacket(open(*m_a, freeQuery)).text(0, "S") == "b"; }));
    }
}

} // namespace
