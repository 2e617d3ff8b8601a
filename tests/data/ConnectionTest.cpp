/*
 * Checks how a connection finds its server through a class registration in a temporary folder, and
 * what the calls made over it return or raise. A base fixture writes the registration and points
 * the environment at it; one fixture derived from it loads an in-process module, the other runs an
 * HTTP server on a thread of its own. Opening a data set goes through the connection to the server
 * and ends in rows or in an exception, whose message the tests compare. The HTTP handler chooses
 * its answer by provider name and command text, so a test sets these, and the registration, before
 * it opens anything.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <zstd.h>

#include "DataTestSupport.h"
#include "data/CustomerFields.h"
#include "data/HttpAppServer_p.h"
#include "data/TClientDataSet.h"
#include "data/TDCOMConnection.h"
#include "protocol/ContentCoding.h"
#include "protocol/Errors.h"
#include "protocol/GetRecordsRequest.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempFolder.h"

namespace clientpick::testing {
namespace {

constexpr const char* kGuid = "{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}";
// Written into each registration and used as ServerName by the test that finds the class without
// its GUID.
constexpr const char* kProgId = "ClientPick.CustomerServer";

// A class registration in a folder of its own, found through XDG_CONFIG_HOME.
class RegisteredTest : public ::testing::Test {
protected:
    void registerClass(const std::string& keys)
    {
        // The path is the same each time, so a second call replaces the registration. An open
        // connection does not notice; tests that change the keys rely on the next Open reading
        // them anew.
        temp.write(
            "config/clientpick/classes.ini", std::string("[") + kGuid + "]\nProgID=" + kProgId + "\n" + keys + "\n");
    }

    // Has to be declared before the two environment members, whose initializers use its path.
    // Destruction runs in reverse, so the connection goes first and the folder last.
    TempFolder temp;
    ScopedEnv home { "XDG_CONFIG_HOME", (temp.path() / "config").string() };
    // Names a folder that is never created, which keeps registrations installed on the machine out
    // of the tests.
    ScopedEnv dirs { "XDG_CONFIG_DIRS", (temp.path() / "none").string() };
    TDCOMConnection connection { "DCOMConnection1" };
};

TEST_F(RegisteredTest, bothServerSettingsEmptyCannotConnect)
{
    // A new connection has neither ServerName nor ServerGUID, so it fails before any registration
    // is looked up.
    EXPECT_EQ(messageOf<EDatabaseError>([&] { connection.Open(); }),
        "Cannot connect, DCOMConnection1 must contain a valid ServerName or ServerGUID");
    EXPECT_FALSE(connection.Connected());
}

TEST_F(RegisteredTest, aClassWithoutRegistrationIsNotRegistered)
{
    // No classes.ini has been written here, so the GUID leads to nothing.
    connection.SetServerGUID(kGuid);

    EXPECT_EQ(messageOf<EServerError>([&] { connection.Open(); }), "Class not registered");
}

TEST_F(RegisteredTest, aRegistrationWithoutAServerSaysSo)
{
    // The class is found by its GUID, but a Database key alone does not say where the server is.
    registerClass("Database=/x.fdb");
    connection.SetServerGUID(kGuid);

    EXPECT_NE(
        messageOf<EServerError>([&] { connection.Open(); }).find("names neither an InprocServer nor a RemoteServer"),
        std::string::npos);
}

TEST_F(RegisteredTest, aTimeoutThatIsNoNumberIsRefused)
{
    // The error must be about the Timeout value, so the key has to be checked before the address
    // is contacted.
    registerClass("RemoteServer=http://127.0.0.1:1\nTimeout=soon");
    connection.SetServerGUID(kGuid);

    EXPECT_NE(messageOf<EServerError>([&] { connection.Open(); }).find("Invalid Timeout 'soon'"), std::string::npos);
}

// The first IPv4 address of this machine that is not loopback; empty when it has none.
std::string lanAddress()
{
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return {};
    std::string found;
    for (ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before the
        // family is read through it. Loopback is skipped because the caller needs an address that
        // is not treated as local.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        // The text is copied into the string, so the result stays valid once the interface list
        // has been freed.
        if (::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text))
            found = text;
    }
    ::freeifaddrs(all);
    return found;
}

TEST_F(RegisteredTest, byDefaultTheCodingsAreOfferedToAServerOnAnotherAddressThanLoopback)
{
    const std::string address = lanAddress();
    // Skipped rather than failed, because the default for a non-loopback address cannot be
    // observed on such a machine.
    if (address.empty())
        GTEST_SKIP() << "this machine has no address but loopback";
    httplib::Server server;
    std::string offered = "(none asked)";
    // Runs on a server thread and writes a local variable of the test. The test reads it only
    // after the server thread has been joined, so no lock is needed.
    server.Get("/healthz", [&](const httplib::Request& req, httplib::Response& res) {
        offered = req.get_header_value("Accept-Encoding");
        res.set_content("ok", "text/plain");
    });
    const int port = server.bind_to_any_port(address);
    ASSERT_GT(port, 0);
    std::thread thread([&] { server.listen_after_bind(); });
    // The accept loop must be running before the test goes on, since a stop() that came earlier
    // would have no effect and the join would never return.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    registerClass("RemoteServer=http://" + address + ":" + std::to_string(port));
    connection.SetServerGUID(kGuid);

    connection.Open();

    server.stop();
    thread.join();
    // No Compression key is registered, so this is the default for a remote address. On loopback
    // the same registration offers nothing.
    EXPECT_EQ(offered, "zstd, gzip");
}

TEST(DCOMConnection, aServerObjectGivenDirectlyConnectsTheConnection)
{
    TDCOMConnection connection("DCOMConnection1");
    auto server = std::make_unique<RecordingServer>();
    // Ownership moves into the connection below. The raw pointer is kept only to check that
    // AppServer() is this very object and not a wrapper or copy.
    RecordingServer* raw = server.get();

    connection.SetAppServer(std::move(server));

    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(&connection.AppServer(), raw);
    connection.Close();
    EXPECT_FALSE(connection.Connected());
}

TEST(DCOMConnection, destroyingTheConnectionLeavesItsDataSetsWithNone)
{
    TClientDataSet dataSet("ClientDataSet1");
    {
        TDCOMConnection connection("DCOMConnection1");
        dataSet.SetRemoteServer(&connection);
    }

    EXPECT_EQ(dataSet.RemoteServer(), nullptr);
}

// The in-process server: the tests' provider module, loaded through the registration.
class InprocServerTest : public RegisteredTest {
protected:
    // Nothing is connected here. Each test writes its registration first, and the module is loaded
    // when the data set or the connection opens.
    InprocServerTest()
    {
        connection.SetServerGUID(kGuid);
        dataSet.SetRemoteServer(&connection);
        dataSet.SetProviderName("Echo");
    }

    TClientDataSet dataSet { "ClientDataSet1" };
};

TEST_F(InprocServerTest, opensThroughTheModuleWithEveryKeyOfTheRegistration)
{
    registerClass(std::string("InprocServer=") + CLIENTPICK_TEST_PROVIDER + "\nDatabase=/var/db/demo.fdb");
    // Holds one real parameter and a colon inside a quoted string. Only "name" may be reported,
    // since the text between quotes, including its multibyte characters, is not searched for
    // parameters.
    dataSet.SetCommandText("SELECT * FROM CUSTOMER WHERE CUST_NAME = :name AND X = '台北:no'");

    dataSet.Open();

    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(dataSet.FieldByName("PROVIDER")->AsString(), "Echo");
    EXPECT_EQ(
        dataSet.FieldByName("COMMAND")->AsString(), "SELECT * FROM CUSTOMER WHERE CUST_NAME = :name AND X = '台北:no'");
    EXPECT_EQ(dataSet.FieldByName("PARAMS")->AsString(), "name");
    // The module echoes what it was given at creation. Every key arrives in the order of the
    // registration, even InprocServer, which the library itself uses.
    EXPECT_EQ(dataSet.FieldByName("SETTINGS")->AsString(),
        std::string("ProgID=") + kProgId + ";InprocServer=" + CLIENTPICK_TEST_PROVIDER + ";Database=/var/db/demo.fdb;");
}

TEST_F(InprocServerTest, closingMakesTheResetCallToTheModule)
{
    registerClass(std::string("InprocServer=") + CLIENTPICK_TEST_PROVIDER + "\nDatabase=x");
    dataSet.Open();

    // Closing the data set leaves the connection open, so the second Open reaches the same server
    // and can read how many resets it has counted: one, from this Close.
    dataSet.Close();
    dataSet.Open();

    EXPECT_EQ(dataSet.FieldByName("RESETS")->AsString(), "1");
}

TEST_F(InprocServerTest, aRefusedStatementComesBackWithTheModulesMessage)
{
    registerClass(std::string("InprocServer=") + CLIENTPICK_TEST_PROVIDER + "\nDatabase=x");
    dataSet.SetProviderName("Refuse");
    dataSet.SetCommandText("DELETE FROM CUSTOMER");

    EXPECT_EQ(messageOf<EServerError>([&] { dataSet.Open(); }), "Refused: DELETE FROM CUSTOMER");
    // A refused statement must not leave the data set half open.
    EXPECT_FALSE(dataSet.Active());
}

TEST_F(InprocServerTest, aModuleThatCannotCreateItsServerFailsToConnectWithItsMessage)
{
    // The Database key is left out, and it is the module that insists on it. Its own message has
    // to reach the caller, with the connection still closed.
    registerClass(std::string("InprocServer=") + CLIENTPICK_TEST_PROVIDER);

    EXPECT_EQ(messageOf<EServerError>([&] { connection.Open(); }), "Database is not set");
    EXPECT_FALSE(connection.Connected());
}

TEST_F(InprocServerTest, aMissingModuleOrAnotherInterfaceVersionIsRefused)
{
    registerClass("InprocServer=/nonexistent/libnothing.so\nDatabase=x");
    const std::string missing = messageOf<EServerError>([&] { connection.Open(); });
    // Only the start is compared, because the reason that follows comes from the system's loader
    // and its wording varies.
    EXPECT_EQ(missing.rfind("Cannot load the provider module /nonexistent/libnothing.so: ", 0), 0u) << missing;

    // This module can be loaded but reports interface version 99. It must be turned away by its
    // version before a server is created from it.
    registerClass(std::string("InprocServer=") + CLIENTPICK_TEST_PROVIDER_OLD_ABI + "\nDatabase=x");
    EXPECT_EQ(messageOf<EServerError>([&] { connection.Open(); }),
        std::string("The provider module ") + CLIENTPICK_TEST_PROVIDER_OLD_ABI
            + " speaks interface version 99; this library needs version 2");
}

TEST_F(InprocServerTest, theProgramIdentifierFindsTheClassWhenTheGuidIsEmpty)
{
    registerClass(std::string("InprocServer=") + CLIENTPICK_TEST_PROVIDER + "\nDatabase=x");
    // With an empty GUID the class is looked up by ServerName, compared with the ProgID of the
    // registrations.
    connection.SetServerGUID("");
    connection.SetServerName(kProgId);

    dataSet.Open();

    EXPECT_TRUE(dataSet.Active());
}

TEST_F(InprocServerTest, theWrapperSeesEveryCallToTheServerItWraps)
{
    registerClass(std::string("InprocServer=") + CLIENTPICK_TEST_PROVIDER + "\nDatabase=x");
    // Forwards each call unchanged after noting it. It owns the inner server, so the connection
    // has only the outer object to keep.
    class Recorder : public IAppServer {
    public:
        Recorder(std::unique_ptr<IAppServer> inner, std::vector<std::string>& log)
            : m_inner(std::move(inner))
            , m_log(log)
        {
        }
        std::string AS_GetRecords(const std::string& provider, std::int32_t count, std::int32_t& recsOut,
            std::int32_t options, const std::string& text, const std::vector<std::string>& params,
            std::string& ownerData) override
        {
            m_log.push_back(provider + " " + std::to_string(options) + " " + text);
            return m_inner->AS_GetRecords(provider, count, recsOut, options, text, params, ownerData);
        }

    private:
        std::unique_ptr<IAppServer> m_inner;
        std::vector<std::string>& m_log;
    };
    std::vector<std::string> log;
    // Set before Open, because the wrapper receives the server at the moment of connecting. An
    // already connected server would not pass through it.
    connection.SetServerWrapper(
        [&](std::unique_ptr<IAppServer> inner) { return std::make_unique<Recorder>(std::move(inner), log); });
    dataSet.SetCommandText("SELECT 1");

    dataSet.Open();
    dataSet.Close();

    // Opening asks with options 1 and the statement; closing sends options 2 with an empty text,
    // which leaves the trailing space. Both calls pass through the wrapper.
    EXPECT_EQ(log, (std::vector<std::string> { "Echo 1 SELECT 1", "Echo 2 " }));
}

// What a balancer or proxy in front of the servers answers in their place, by command text.
struct ProxyAnswer {
    // Compared as a whole with the request's command text; a test selects an answer by setting
    // this as its statement.
    const char* commandText;
    int status;
    const char* contentType; // empty: none sent
    const char* body;
    const char* expected; // the message raised; {} for the address of the server under test
};
// Markup is recognized by its content type or, when none is sent, by the body, even after a
// leading newline. The "angle" entry shows the limit: it begins with "<" but is declared as plain
// text, so it must be shown as it stands.
const ProxyAnswer kProxyAnswers[] = {
    { "PROXY haproxy", 503, "text/html",
        "<html><body><h1>503 Service Unavailable</h1>\nNo server is available to handle this "
        "request.\n</body></html>\n",
        "the application server is unavailable (503)" },
    { "PROXY nginx", 502, "text/html; charset=utf-8",
        "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
        "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
        "the application server is unavailable (502)" },
    { "PROXY untyped", 504, "", "\n<!DOCTYPE html><html><body>Gateway Timeout</body></html>",
        "the application server is unavailable (504)" },
    { "PROXY xml", 503, "application/xhtml+xml", "<?xml version=\"1.0\"?><html/>",
        "the application server is unavailable (503)" },
    // The shipped balancer samples' own error file, and the server's messages: plain text, shown as
    // they are, even where they hold a < of their own.
    { "PROXY plain", 503, "text/plain",
        "No application server answers behind the balancer (503); try again in a moment", nullptr },
    { "PROXY angle", 422, "text/plain; charset=utf-8", "<- Token unknown - line 1, column 1", nullptr },
};

// A small clientpick-server stand-in on a free loopback port, answering as docs/protocol.md says.
class HttpServerTest : public RegisteredTest {
protected:
    void SetUp() override
    {
        // The connection asks for this path when it opens, so the server has to answer it before
        // any records request is sent.
        server.Get(
            "/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
        server.Post(R"(/v1/providers/([^/]+)/records)",
            [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        // Binding first yields the port before the loop starts, so address() is usable as soon as
        // SetUp is done.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
        // stop() before the accept loop runs would be lost, so wait for it.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        connection.SetServerGUID(kGuid);
        customers.SetRemoteServer(&connection);
        customers.SetProviderName("DataSetProvider1");
        DeclareCustomerFields(customers);
    }

    void TearDown() override
    {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so that a handler about to wait cannot miss it. Waking the
            // handlers comes before stop() and join(), which would otherwise wait for a slow
            // answer to run its course.
            released = true;
        }
        wake.notify_all();
        server.stop();
        thread.join();
    }

    void answer(const httplib::Request& req, httplib::Response& res)
    {
        // An empty token means that none is demanded. The check stands before the decoding, so a
        // request with a wrong token gets 401 whatever its body holds.
        if (!token.empty() && req.get_header_value("Authorization") != "Bearer " + token) {
            res.status = 401;
            res.set_content("Missing or wrong token", "text/plain; charset=utf-8");
            return;
        }
        packet::GetRecordsRequest request;
        try {
            request = packet::decodeRequest(req.body);
        } catch (const EPacketError& e) {
            res.status = 400;
            res.set_content(e.what(), "text/plain; charset=utf-8");
            return;
        }
        // The path segment captured by the route, already percent-decoded, so a name with a space
        // appears as the client gave it.
        const std::string provider = req.matches[1];
        {
            // The lock covers the recording only. The "Slow" branch below locks the same mutex,
            // which is not recursive, so this scope must have ended by then.
            std::lock_guard lock(mutex);
            offered.push_back(req.get_header_value("Accept-Encoding"));
            // Gives lines such as "DataSetProvider1 0 2 " for a reset: provider, count, options
            // and an empty text after the last space.
            seen.push_back(provider + " " + std::to_string(request.count) + " " + std::to_string(request.options) + " "
                + request.commandText);
        }
        if (provider == "Slow") {
            std::unique_lock lock(mutex);
            // Waits for TearDown or for ten seconds at most, and then goes on to the ordinary
            // answer. Waiting releases the mutex, so other requests can still be recorded.
            wake.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
        } else if (provider != "DataSetProvider1") {
            res.status = 404;
            res.set_content("Unknown provider '" + provider + "'", "text/plain; charset=utf-8");
            return;
        }
        // Tested before the command texts, since a reset carries no statement and needs no packet,
        // only an empty 204.
        if (request.options & packet::kOptionReset) {
            res.status = 204;
            return;
        }
        if (request.commandText == "SELECT * FROM HUGE") {
            // Announces 2 GiB and sends none of it.
            res.set_content_provider(std::size_t(2) << 30, "application/x-msgpack",
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (request.commandText == "SELECT * FROM BROKEN") {
            // One byte of twenty, then the connection closes.
            res.set_content_provider(
                20, "application/x-msgpack", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return offset == 0 && sink.write("\x94", 1);
                });
            return;
        }
        if (request.commandText == "SELECT * FROM TRICKLE") {
            // Twenty bytes, one every 300 ms: each read is quick, the whole answer is not.
            res.set_content_provider(
                20, "application/x-msgpack", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(mutex);
                    if (wake.wait_for(lock, std::chrono::milliseconds(300), [this] { return released; }))
                        return false;
                    // Released before the write, so a client slow to read cannot hold up TearDown,
                    // which needs the same mutex.
                    lock.unlock();
                    return sink.write(offset == 0 ? "\x94" : "\x01", 1);
                });
            return;
        }
        // Sent exactly as stored, whatever the client accepts, so a test can also send a coding
        // that was not offered or a damaged body.
        if (const auto coded = codedAnswers.find(request.commandText); coded != codedAnswers.end()) {
            res.set_header("Content-Encoding", coded->second.first);
            res.set_content(coded->second.second, "application/x-msgpack");
            return;
        }
        for (const ProxyAnswer& proxy : kProxyAnswers) {
            if (request.commandText == proxy.commandText) {
                res.status = proxy.status;
                res.body = proxy.body;
                // Without a type no header is set at all, which is what the untyped page needs;
                // set_content would always add one.
                if (*proxy.contentType)
                    res.set_header("Content-Type", proxy.contentType);
                return;
            }
        }
        if (request.commandText.find("bogus") != std::string::npos) {
            res.status = 422;
            res.set_content("Dynamic SQL Error\nSQL error code = -104\nToken unknown - line 1, column 8\nbogus",
                "text/plain; charset=utf-8");
            return;
        }
        // The header has to agree with the two rows of the packet below.
        res.set_header("X-Recs-Out", "2");
        res.set_content(customerPacket({ "C1", "C2" }), "application/x-msgpack");
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string token;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by the mutex and never reset; once true, the waiting handlers end and later waits
    // return at once.
    bool released = false;
    std::vector<std::string> seen;
    std::vector<std::string> offered; // the Accept-Encoding of each records request
    // Bodies sent as they are given, in the Content-Encoding given, by command text.
    std::map<std::string, std::pair<std::string, std::string>> codedAnswers;
    TClientDataSet customers { "ClientDataSet1" };
};

TEST_F(HttpServerTest, opensTheCustomerListOverHttpAndResetsOnClose)
{
    registerClass("RemoteServer=" + address());
    customers.SetCommandText("SELECT First 10 Skip 0 * FROM CUSTOMER");

    customers.Open();
    customers.Close();

    // Compared before the second Open, so it covers exactly one opening and one closing: all
    // records (-1) with options 1, then count 0 with options 2 and no text.
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            "DataSetProvider1 -1 1 SELECT First 10 Skip 0 * FROM CUSTOMER", "DataSetProvider1 0 2 " }));
    customers.Open();
    EXPECT_EQ(customers.RecordCount(), 2);
    EXPECT_EQ(customers.Fields(0)->AsString(), "C1");
}

TEST_F(HttpServerTest, aConnectionThatTheServerLetGoWhileIdleIsMadeAnewForTheNextCall)
{
    // The server closes an idle keep-alive connection after a second.
    server.set_keep_alive_timeout(1);
    registerClass("RemoteServer=" + address());
    customers.SetCommandText("SELECT First 10 Skip 0 * FROM CUSTOMER");
    customers.Open();
    customers.Close();

    // Half a second longer than the keep-alive time, so the kept connection is surely closed by
    // the server. The next Open must replace it without raising an error.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    customers.Open();

    EXPECT_EQ(customers.RecordCount(), 2);
}

TEST_F(HttpServerTest, aRejectedStatementRaisesTheServersTextUnchanged)
{
    registerClass("RemoteServer=" + address());
    customers.SetCommandText("SELECT bogus FROM CUSTOMER");

    // The newlines are part of the expected text: nothing is prefixed, joined or cut when the
    // server itself explains the refusal.
    EXPECT_EQ(messageOf<EServerError>([&] { customers.Open(); }),
        "Dynamic SQL Error\nSQL error code = -104\nToken unknown - line 1, column 8\nbogus");
    EXPECT_FALSE(customers.Active());
}

TEST_F(HttpServerTest, aProxysErrorPageIsToldInAShortMessageNeverAsItsMarkup)
{
    registerClass("RemoteServer=" + address());
    for (const ProxyAnswer& proxy : kProxyAnswers) {
        customers.SetCommandText(proxy.commandText);

        const std::string message = messageOf<EServerError>([&] { customers.Open(); });

        EXPECT_EQ(message,
            proxy.expected ? "Cannot reach the application server at " + address() + ": " + proxy.expected
                           : std::string(proxy.body))
            << proxy.commandText;
        EXPECT_FALSE(customers.Active());
    }
}

TEST_F(HttpServerTest, anAnswerAnnouncedLargerThanTheCeilingIsRefusedBeforeItsBodyIsTaken)
{
    registerClass("RemoteServer=" + address());
    customers.SetCommandText("SELECT * FROM HUGE");

    EXPECT_EQ(messageOf<EServerError>([&] { customers.Open(); }),
        "Cannot reach the application server at " + address()
            + ": the answer of 2147483648 bytes is larger than this client's limit of 1073741824 bytes (1 GiB)");
    EXPECT_FALSE(customers.Active());
}

TEST_F(HttpServerTest, theBearerTokenComesFromTheTokenFile)
{
    token = "s3cr3t-token";
    // The file ends in a newline and the address in a slash. Neither may survive: the token has to
    // match exactly and the request path must still fit the route.
    const auto file = temp.write("token", token + "\n");
    registerClass("RemoteServer=" + address() + "/\nTokenFile=" + file.string());

    customers.Open();

    EXPECT_TRUE(customers.Active());
}

TEST_F(HttpServerTest, aWrongTokenIsRefusedWithTheServersText)
{
    token = "right";
    const auto file = temp.write("token", "wrong");
    registerClass("RemoteServer=" + address() + "\nTokenFile=" + file.string());

    // The 401 carries a plain text, so it is passed on like any other message of the server.
    EXPECT_EQ(messageOf<EServerError>([&] { customers.Open(); }), "Missing or wrong token");
}

TEST_F(HttpServerTest, anUnreadableTokenFileIsAClearError)
{
    registerClass("RemoteServer=" + address() + "\nTokenFile=" + (temp.path() / "absent").string());

    // Already opening the connection fails; the token file is not left to be read at the first
    // records request.
    const std::string message = messageOf<EServerError>([&] { connection.Open(); });

    EXPECT_EQ(message.rfind("Cannot read the token file " + (temp.path() / "absent").string(), 0), 0u) << message;
}

TEST_F(HttpServerTest, anUnknownProviderRaisesTheServersText)
{
    registerClass("RemoteServer=" + address());
    // The space checks that the name is encoded in the request path: the server's answer must show
    // it as it was set.
    customers.SetProviderName("Data Set");

    EXPECT_EQ(messageOf<EServerError>([&] { customers.Open(); }), "Unknown provider 'Data Set'");
}

TEST_F(HttpServerTest, aServerThatDoesNotAnswerInTimeGivesAnError)
{
    // The handler waits up to ten seconds, far beyond 0.3. The message repeats the value as the
    // registration gives it and says where it was set.
    registerClass("RemoteServer=" + address() + "\nTimeout=0.3");
    customers.SetProviderName("Slow");

    const std::string message = messageOf<EServerError>([&] { customers.Open(); });

    EXPECT_EQ(message,
        "The application server at " + address()
            + " did not answer within 0.3 seconds (the Timeout of the class registration)");
}

TEST_F(HttpServerTest, timeoutIsTheDeadlineForTheWholeAnswerNotForEachRead)
{
    // Twenty bytes at 300 ms each take about 6 seconds, while no single read waits longer than 300
    // ms. A limit applied per read would never expire here, whereas the deadline ends the call
    // after 1 second.
    registerClass("RemoteServer=" + address() + "\nTimeout=1");
    customers.SetCommandText("SELECT * FROM TRICKLE");

    const std::string message = messageOf<EServerError>([&] { customers.Open(); });

    EXPECT_EQ(message,
        "The application server at " + address()
            + " did not answer within 1 seconds (the Timeout of the class registration)");
    EXPECT_FALSE(customers.Active());
}

TEST_F(HttpServerTest, aConnectionLostBeforeTheAnswerIsToldApartFromATimeOut)
{
    // A long Timeout rules out the deadline as the cause: the call has to end when the server
    // closes the connection after one of the twenty announced bytes.
    registerClass("RemoteServer=" + address() + "\nTimeout=30");
    customers.SetCommandText("SELECT * FROM BROKEN");

    const std::string message = messageOf<EServerError>([&] { customers.Open(); });

    EXPECT_EQ(message,
        "Cannot reach the application server at " + address() + ": the connection was lost before the answer came");
    EXPECT_FALSE(customers.Active());
}

// What a host's posted call may try while a call runs (a user interface delivers those during its
// wait): every start or change of a call is refused, and a drop of the server object leaves the
// running call its own share.
TEST_F(HttpServerTest, whileACallRunsTheDataSetsRefuseAnotherAndTheCallKeepsItsServer)
{
    registerClass("RemoteServer=" + address());
    TClientDataSet other("ClientDataSet2");
    other.SetRemoteServer(&connection);
    other.SetProviderName("DataSetProvider1");
    std::vector<std::string> refusals;
    // Stands in the place of the direct call, so its body runs while customers.Open() is in
    // progress and the connection counts as busy.
    connection.SetCallRunner([&](std::function<void()> call, const std::function<void()>&) {
        refusals.push_back(messageOf<EDatabaseError>([&] { customers.Open(); }));
        refusals.push_back(messageOf<EDatabaseError>([&] { customers.SetCommandText("SELECT 2"); }));
        // The second data set shares the connection, so it is refused as well, and the message
        // carries its own name.
        refusals.push_back(messageOf<EDatabaseError>([&] { other.Open(); }));
        // Allowed during a call. The connection lets go of the server here, yet call() on the next
        // line still succeeds because the call holds a share of it.
        connection.Close();
        call();
    });

    customers.Open();

    const std::string busy = ": Cannot perform this operation while a call to the application server is running";
    EXPECT_EQ(refusals,
        (std::vector<std::string> { "ClientDataSet1" + busy, "ClientDataSet1" + busy, "ClientDataSet2" + busy }));
    EXPECT_TRUE(customers.Active());
    // The Close from inside the runner stands: the data set has its rows, but the connection does
    // not come back afterwards.
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(connection.Busy());
}

// A runner that gives a call up: abandon closes the call's connection, so the call ends at once
// with an error although the server would still take long, and the next call connects anew.
TEST_F(HttpServerTest, anAbandonedCallHasItsConnectionClosedAndTheNextCallConnectsAnew)
{
    registerClass("RemoteServer=" + address() + "\nTimeout=30");
    customers.SetProviderName("Slow");
    std::thread worker;
    std::string callError = "<still running>";
    connection.SetCallRunner([&](std::function<void()> call, const std::function<void()>& abandon) {
        // The call is moved into the thread because the runner leaves by its exception while the
        // call may still be running; a reference to the parameter would then dangle.
        worker = std::thread([&callError, call = std::move(call)] {
            try {
                call();
                callError.clear();
            } catch (const EServerError& e) {
                callError = e.what();
            }
        });
        // Gives the call time to reach the server, so that abandon interrupts a pending answer and
        // not a request still to be sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        abandon();
        // Reaches the caller of Open() as its error, while the error of the call itself remains on
        // the worker thread and is caught there.
        throw EDatabaseError("abandoned");
    });

    EXPECT_EQ(messageOf<EDatabaseError>([&] { customers.Open(); }), "abandoned");
    // The thread has to end before callError is read. As the provider would hold its answer for up
    // to ten seconds, it is the closed connection that ends the call.
    worker.join();
    EXPECT_EQ(callError.rfind("Cannot reach the application server at " + address(), 0), 0u) << callError;
    EXPECT_FALSE(customers.Active());
    EXPECT_FALSE(connection.Connected());
    // An empty runner restores the direct call, so the next Open shows that the connection
    // recovers by itself.
    connection.SetCallRunner({});
    customers.SetProviderName("DataSetProvider1");
    customers.Open();
    EXPECT_TRUE(customers.Active());
    customers.Close();
    connection.Close(); // lets the test server end without waiting for the kept connection
}

TEST_F(HttpServerTest, aServerThatIsNotThereCannotBeReached)
{
    // Asks for a port where nobody listens; the fixture's own server keeps running on another one
    // and must not be the one contacted.
    const std::string gone = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort());
    registerClass("RemoteServer=" + gone);

    const std::string message = messageOf<EServerError>([&] { connection.Open(); });

    EXPECT_EQ(message, "Cannot reach the application server at " + gone + ": Connection refused");
    EXPECT_FALSE(connection.Connected());
}

TEST_F(HttpServerTest, httpsToAPlainServerFailsTheHandshake)
{
    // The port is that of the plain HTTP server, which cannot answer a TLS handshake. Only the
    // start of the message is checked, as the rest depends on the TLS failure.
    registerClass("RemoteServer=https://127.0.0.1:" + std::to_string(port));

    const std::string message = messageOf<EServerError>([&] { connection.Open(); });

    EXPECT_NE(message.find("Cannot reach the application server at https://127.0.0.1:"), std::string::npos) << message;
}

TEST_F(HttpServerTest, anAddressThatIsNotHttpIsRefused)
{
    registerClass("RemoteServer=ftp://127.0.0.1:21");

    // The scheme is checked while the registration is read, so the message quotes the address and
    // no attempt to connect is made.
    EXPECT_EQ(messageOf<EServerError>([&] { connection.Open(); }),
        "Invalid RemoteServer address 'ftp://127.0.0.1:21' in the class registration: it must start with "
        "http:// or https://");
}

TEST_F(HttpServerTest, theRegistrationsCompressionSaysWhichCodingsAreOffered)
{
    // The stand-in is on loopback, where the codings are offered only when asked for.
    const struct {
        const char* keys;
        const char* offered;
    } cases[] = {
        { "", "" },
        { "Compression=1", "zstd, gzip" },
        { "Compression=zstd", "zstd" },
        { "Compression=gzip", "gzip" },
        { "Compression=0", "" },
    };
    for (const auto& c : cases) {
        registerClass("RemoteServer=" + address() + "\n" + c.keys);
        customers.Open();
        customers.Close();
        // Closing the connection makes the next round read the registration again; with the
        // connection left open, the new Compression value would not apply.
        connection.Close();
        ASSERT_FALSE(offered.empty());
        // The first entry belongs to the records request of Open; the reset sent by Close adds
        // another. Clearing the list afterwards keeps each case from seeing the one before.
        EXPECT_EQ(offered.front(), c.offered) << c.keys;
        offered.clear();
    }
    registerClass("RemoteServer=" + address() + "\nCompression=yes");
    EXPECT_NE(messageOf<EServerError>([&] { connection.Open(); }).find("Invalid Compression 'yes'"), std::string::npos);
}

// The start of a zstd frame that announces that many decoded bytes: its head and a first block.
std::string zstdAnnouncing(std::size_t size)
{
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // Puts the announced size into the frame's header, although only 64 KiB of input follow.
    ZSTD_CCtx_setPledgedSrcSize(cctx, size);
    const std::string zeros(1 << 16, '\0');
    std::string out(1 << 17, '\0');
    ZSTD_outBuffer o { out.data(), out.size(), 0 };
    ZSTD_inBuffer in { zeros.data(), zeros.size(), 0 };
    // Flushing writes out a complete block without ending the frame. Ending it would fail, since
    // the input is far shorter than the size pledged.
    ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_flush);
    ZSTD_freeCCtx(cctx);
    // Cuts the 128 KiB buffer down to the bytes the compressor has written.
    out.resize(o.pos);
    return out;
}

// A compressed answer that cannot be read ends the call with a clear error, and the next call on the
// connection gets its packet.
TEST_F(HttpServerTest, aCompressedAnswerThatDoesNotDecodeIsAClearError)
{
    // Three rows, one more than the server's ordinary answer, so a count of 3 proves that the
    // compressed packet was the one read.
    const std::string packet = customerPacket({ "C1", "C2", "C3" });
    codedAnswers["SELECT * FROM GOOD"] = { "zstd", packet::compressBody(packet::ContentCoding::Zstd, packet) };
    // The first 20 bytes of a valid gzip body: it begins correctly and breaks off, unlike the
    // noise below, which is wrong from its first byte.
    codedAnswers["SELECT * FROM CUT"]
        = { "gzip", packet::compressBody(packet::ContentCoding::Gzip, packet).substr(0, 20) };
    codedAnswers["SELECT * FROM NOISE"] = { "zstd", "this is no zstd frame" };
    codedAnswers["SELECT * FROM BROTLI"] = { "br", "\x0b\x02\x80hi\x03" };
    // Announces 2147483648 decoded bytes, twice the client's limit, in a frame that takes little
    // room on the wire.
    codedAnswers["SELECT * FROM BOMB"] = { "zstd", zstdAnnouncing(std::size_t(2) << 30) };
    registerClass("RemoteServer=" + address() + "\nCompression=1");
    const std::string cannot = "Cannot read the answer of the application server at " + address() + ": ";
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        { "SELECT * FROM CUT", cannot + "The answer's gzip body ends before its end" },
        { "SELECT * FROM NOISE", cannot + "The answer's zstd body is malformed: Unknown frame descriptor" },
        { "SELECT * FROM BROTLI",
            cannot + "the answer comes in the Content-Encoding 'br', which this client cannot read" },
        { "SELECT * FROM BOMB",
            cannot + "The answer decodes to more than 1073741824 bytes, this client's limit for one answer" },
    };
    for (const auto& c : cases) {
        customers.SetCommandText(c.text);
        EXPECT_EQ(messageOf<EServerError>([&] { customers.Open(); }), c.message) << c.text;
        EXPECT_FALSE(customers.Active());
        // Run after each failure on the same connection, so leftovers of the unreadable answer
        // would spoil this packet.
        customers.SetCommandText("SELECT * FROM GOOD");
        customers.Open();
        EXPECT_EQ(customers.RecordCount(), 3) << c.text;
        customers.Close();
    }
}

TEST_F(HttpServerTest, aSmallBodyThatDecodesBeyondTheAnswersLimitIsStoppedThere)
{
    // 16 MiB of zeros in some 16 KB, against a client limit of 1 MiB.
    codedAnswers["SELECT * FROM BOMB"]
        = { "gzip", packet::compressBody(packet::ContentCoding::Gzip, std::string(16 << 20, '\0')) };
    // The server object is built directly here, so that the limit can be set to 1 << 20, or
    // 1048576 bytes, the number in the message. The tests that go through a registration meet a
    // limit of 1 GiB.
    detail::RemoteServerSettings settings;
    settings.address = address();
    settings.maxAnswerBytes = 1 << 20;
    settings.compressOnLoopback = true;
    // Hides the fixture's member of the same name: this is the client side, while address() still
    // leads to the fixture's HTTP server.
    detail::HttpAppServer server(settings);
    std::int32_t recsOut = 0;
    std::string ownerData;

    // The compressed body is far below the limit, so its length on the wire cannot trigger the
    // refusal; the count of decoded bytes has to.
    EXPECT_EQ(messageOf<EServerError>([&] {
        server.AS_GetRecords("DataSetProvider1", -1, recsOut, 1, "SELECT * FROM BOMB", {}, ownerData);
    }),
        "Cannot read the answer of the application server at " + address()
            + ": The answer decodes to more than 1048576 bytes, this client's limit for one answer");
}

} // namespace
} // namespace clientpick::testing
