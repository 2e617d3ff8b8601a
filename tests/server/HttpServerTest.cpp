// clientpick-server as a real process on a loopback port, called over HTTP.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <httplib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "protocol/GetRecordsRequest.h"
#include "tests/server/ModuleServer.h"
#include "tests/server/TestDatabase.h"
#include "tests/server/TestPacket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServerProcess.h"

using namespace clientpick::testing;
using clientpick::packet::encodeRequest;
using clientpick::packet::GetRecordsRequest;

namespace {

const char* const kSample = "SELECT First 10 Skip 0 * FROM CUSTOMER";
const char* const kGroup
    = "SELECT SUBSTR(CUST_ID,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,2) Order by 1";

std::string writeFile(const std::string& name, const std::string& content)
{
    const std::string path = TestDatabase::folder() + "/" + name;
    std::ofstream(path) << content;
    return path;
}

// A raw kept-alive connection: sends bytes as given (several requests in one write, if so given) and
// reads the answers one after the other. Its reads give up after 30 s, so a fault cannot hang a test.
class RawConnection {
public:
    explicit RawConnection(int port)
        : m_fd(connectToLoopback(port))
    {
        timeval limit { 30, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    static std::string request(const std::string& provider, const std::string& body)
    {
        return "POST /v1/providers/" + provider
            + "/records HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
              "application/x-msgpack\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The next answer's status and body; status 0 when the connection ended (or stalled) first.
    std::pair<int, std::string> next()
    {
        std::size_t headEnd;
        while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
            if (!receive())
                return { 0, {} };
        const std::string head = m_buffer.substr(0, headEnd);
        const std::size_t at = head.find("Content-Length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
        while (m_buffer.size() < headEnd + 4 + length)
            if (!receive())
                return { 0, {} };
        std::string body = m_buffer.substr(headEnd + 4, length);
        m_buffer.erase(0, headEnd + 4 + length);
        return { std::atoi(head.c_str() + 9), std::move(body) };
    }

private:
    bool receive()
    {
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_buffer.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int m_fd;
    std::string m_buffer;
};

class HttpServer : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& arguments = {})
    {
        server = std::make_unique<ServerProcess>(TestDatabase::path(), arguments);
        ASSERT_NE(server->port(), 0) << "the server did not start";
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(60);
    }

    httplib::Result post(const std::string& provider, const std::string& body,
        const std::string& type = "application/x-msgpack", httplib::Headers headers = {})
    {
        return client->Post(("/v1/providers/" + provider + "/records").c_str(), headers, body, type.c_str());
    }

    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<httplib::Client> client;
};

} // namespace

TEST_F(HttpServer, printsItsAddressFirstAndAnswersHealthz)
{
    start();

    auto health = client->Get("/healthz");

    EXPECT_EQ(server->address(), "http://127.0.0.1:" + std::to_string(server->port()));
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "ok");
}

TEST_F(HttpServer, msgpackRequestGetsThePacketAndItsRowCount)
{
    start();

    auto response = post("DataSetProvider1", openRequest(kSample));

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/x-msgpack");
    EXPECT_EQ(response->get_header_value("X-Recs-Out"), "10");
    const TestPacket p = decodeTestPacket(response->body);
    EXPECT_EQ(p.rows.size(), 10u);
    EXPECT_EQ(p.fields.size(), 44u);
}

TEST_F(HttpServer, theKeptRepeatOfAStatementIsTheSameBytesWithTheirLength)
{
    start();
    const std::string body = openRequest(kGroup);

    auto first = post("DataSetProvider2", body);
    auto repeat = post("DataSetProvider2", body);

    ASSERT_TRUE(first);
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->status, 200);
    EXPECT_EQ(repeat->get_header_value("Content-Length"), std::to_string(first->body.size()));
    EXPECT_EQ(repeat->get_header_value("X-Recs-Out"), first->get_header_value("X-Recs-Out"));
    EXPECT_EQ(repeat->body, first->body);
    EXPECT_EQ(std::to_string(decodeTestPacket(first->body).rows.size()), first->get_header_value("X-Recs-Out"));
}

TEST(HttpServerPacket, isByteForByteTheInProcessModulesForTheSameDatabase)
{
    // The engine holds a database file for one process: the server gets a copy of its own.
    const std::string copy = TestDatabase::folder() + "/copy-for-the-server.fdb";
    std::filesystem::copy_file(TestDatabase::path(), copy, std::filesystem::copy_options::overwrite_existing);
    ServerProcess server(copy, {});
    ASSERT_NE(server.port(), 0);
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(60);
    ModuleServer module({ { "Database", TestDatabase::path() } });

    for (const auto& [provider, text] : { std::pair { "DataSetProvider2", kGroup },
             std::pair {
                 "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'TP' ORDER BY CUST_ID" },
             std::pair { "DataSetProvider1", "SELECT * FROM KINDS" } }) {
        auto response = client.Post((std::string("/v1/providers/") + provider + "/records").c_str(), openRequest(text),
            "application/x-msgpack");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200) << response->body;
        EXPECT_TRUE(response->body == module.open(provider, text)) << text;
    }
}

// A large answer goes out from a sending thread, which has the connection until it is out: on a
// kept-alive connection every answer still comes whole, the very bytes of the in-process module,
// in the order of the requests, whether they came one by one or pipelined in one write, on several
// connections at once and while another client leaves a large answer of its own unread.
TEST(HttpServerPacket, largeAnswersOnKeptConnectionsComeWholeAndInOrderWhileAnotherClientStalls)
{
    const std::string copy = TestDatabase::folder() + "/copy-for-large-answers.fdb";
    std::filesystem::copy_file(TestDatabase::path(), copy, std::filesystem::copy_options::overwrite_existing);
    ServerProcess server(copy, { "--threads", "4" });
    ASSERT_NE(server.port(), 0);
    ModuleServer module({ { "Database", TestDatabase::path() } });
    // Large (8 MB, about 1 MB, a few hundred KB) and small answers mixed, so that both ways out (a
    // sending thread, the connection thread) take turns.
    const std::vector<std::pair<std::string, std::string>> statements {
        { "DataSetProvider1",
            "SELECT CUST_ID, CAST(LPAD('', 4000, CUST_ID) AS VARCHAR(4000)) AS WIDE FROM CUSTOMER ORDER BY CUST_ID" },
        { "DataSetProvider1", "SELECT * FROM CUSTOMER ORDER BY CUST_ID" },
        { "DataSetProvider1", kSample },
        { "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'TP' ORDER BY CUST_ID" },
        { "DataSetProvider2", kGroup },
        { "DataSetProvider1", "SELECT * FROM CUSTOMER ORDER BY CUST_NAME DESC" },
    };
    std::vector<std::string> expected;
    for (const auto& [provider, text] : statements)
        expected.push_back(module.open(provider, text));
    ASSERT_GT(expected[0].size(), 4u << 20);

    // 24 MB asked for and not read: more than the sockets' buffers hold, so its sender stays on it.
    RawConnection staller(server.port());
    staller.send(RawConnection::request("DataSetProvider1",
        openRequest(
            "SELECT CAST(LPAD('', 8000, 'x') AS VARCHAR(8000)) AS WIDE FROM CUSTOMER A, CUSTOMER B ROWS 3000")));

    std::vector<std::vector<std::pair<int, std::string>>> answers(4);
    std::vector<std::thread> clients;
    for (std::size_t c = 0; c < answers.size(); ++c) {
        clients.emplace_back([&, c] {
            RawConnection connection(server.port());
            for (const auto& [provider, text] : statements) {
                connection.send(RawConnection::request(provider, openRequest(text)));
                answers[c].push_back(connection.next());
            }
            std::string pipelined;
            for (const auto& [provider, text] : statements)
                pipelined += RawConnection::request(provider, openRequest(text));
            connection.send(pipelined);
            for (std::size_t i = 0; i < statements.size(); ++i)
                answers[c].push_back(connection.next());
        });
    }
    for (std::thread& t : clients)
        t.join();
    const auto [stalledStatus, stalledBody] = staller.next();

    for (std::size_t c = 0; c < answers.size(); ++c) {
        ASSERT_EQ(answers[c].size(), 2 * statements.size());
        for (std::size_t i = 0; i < answers[c].size(); ++i) {
            const std::size_t s = i % statements.size();
            EXPECT_EQ(answers[c][i].first, 200) << "client " << c << ", answer " << i << ": " << statements[s].second;
            EXPECT_TRUE(answers[c][i].second == expected[s])
                << "client " << c << ", answer " << i << " (" << answers[c][i].second.size() << " bytes, "
                << expected[s].size() << " expected): " << statements[s].second;
        }
    }
    EXPECT_EQ(stalledStatus, 200);
    EXPECT_GT(stalledBody.size(), 24'000'000u); // whole: next() waits for its Content-Length
}

TEST_F(HttpServer, jsonRequestWithAcceptJsonGetsFieldsAndRowsAsJson)
{
    start();
    const std::string body
        = std::string(R"({"count":-1,"options":1,"commandText":")") + kGroup + R"(","params":[],"ownerData":null})";

    auto response = post("DataSetProvider2", body, "application/json", { { "Accept", "application/json" } });

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(response->body.rfind(R"({"fields":[{"name":"ID","kind":"String","size":200,"required":false,)", 0), 0u)
        << response->body;
    EXPECT_NE(response->body.find(R"({"name":"COUNT","kind":"LargeInt","size":0,"required":true,)"), std::string::npos);
    EXPECT_NE(response->body.find(R"("rows":[["CH",)"), std::string::npos) << response->body;
}

TEST_F(HttpServer, resetCallAnswersNoContent)
{
    start();
    GetRecordsRequest reset;
    reset.count = 0;
    reset.options = 2;

    auto response = post("DataSetProvider2", encodeRequest(reset));

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 204);
    EXPECT_TRUE(response->body.empty());
}

TEST_F(HttpServer, badRequestsGetTheirStatusAndAMessageAndTheServerGoesOn)
{
    start({ "--max-body", "4096" });
    struct Case {
        const char* what;
        std::string provider;
        std::string body;
        std::string type;
        int status;
        std::string message;
    };
    const Case cases[] = {
        { "unknown provider", "DataSetProvider9", openRequest(kSample), "application/x-msgpack", 404,
            "Unknown provider: DataSetProvider9" },
        { "msgpack that is no map", "DataSetProvider1", std::string("\x92\x01\x02", 3), "application/x-msgpack", 400,
            "Malformed request: the body must be a map" },
        { "truncated msgpack", "DataSetProvider1", openRequest(kSample).substr(0, 20), "application/x-msgpack", 400,
            "Malformed request" },
        { "broken JSON", "DataSetProvider1", R"({"commandText": "SELECT)", "application/json", 400,
            "Malformed request: unterminated string" },
        { "JSON of the wrong shape", "DataSetProvider1", R"({"params": "x"})", "application/json", 400,
            "Malformed request" },
        { "deeply nested JSON", "DataSetProvider1", R"({"x":)" + std::string(100, '[') + std::string(100, ']') + "}",
            "application/json", 400, "Malformed request: nested too deeply" },
        { "unknown body type", "DataSetProvider1", "SELECT 1", "text/plain", 400, "Unsupported Content-Type" },
        { "rejected statement", "DataSetProvider1", openRequest("INSERT INTO CUSTOMER (CUST_ID) VALUES ('X')"),
            "application/x-msgpack", 422, "Only SELECT statements are allowed; this text is an INSERT statement" },
        { "engine error", "DataSetProvider1", openRequest("SELECT * FROM NO_SUCH_TABLE"), "application/x-msgpack", 422,
            "Dynamic SQL Error" },
        { "body too large", "DataSetProvider1", openRequest(std::string(8192, ' ') + kSample), "application/x-msgpack",
            413, "The request body is larger than 4096 bytes" },
    };
    for (const Case& c : cases) {
        auto response = post(c.provider, c.body, c.type);

        ASSERT_TRUE(response) << c.what;
        EXPECT_EQ(response->status, c.status) << c.what;
        EXPECT_EQ(response->body.rfind(c.message, 0), 0u) << c.what << ": " << response->body;
    }
    auto unknownPath = client->Get("/v1/nothing");
    ASSERT_TRUE(unknownPath);
    EXPECT_EQ(unknownPath->status, 404);
    auto health = client->Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

TEST_F(HttpServer, withATokenFileOnlyTheRightBearerTokenGetsRecords)
{
    start({ "--token-file", writeFile("token", "s3cret-token\n") });
    struct Case {
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        { {}, 401 },
        { { { "Authorization", "Bearer wrong" } }, 401 },
        { { { "Authorization", "Bearer s3cret-token-and-more" } }, 401 },
        { { { "Authorization", "Basic s3cret-token" } }, 401 },
        { { { "Authorization", "Bearer s3cret-token" } }, 200 },
    };
    for (const Case& c : cases) {
        auto response = post("DataSetProvider1", openRequest(kSample), "application/x-msgpack", c.headers);

        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
    }
}

// How many times the server's standard error (in FILE) holds TEXT, once it holds it at least COUNT
// times or 30 s went by.
std::size_t waitForLines(const std::string& file, const std::string& text, std::size_t count)
{
    std::size_t found = 0;
    for (int i = 0; i < 300 && found < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(file);
        found = 0;
        for (std::string line; std::getline(in, line);)
            found += line.find(text) != std::string::npos;
    }
    return found;
}

TEST(HttpServerTokens, sighupReadsTheTokenFileAgainSoThatATokenIsRotatedWithoutARestart)
{
    const std::string tokenFile = writeFile("rotating-token", "old-token\n");
    // As an administrator keeps it (0644 would add a warning at every reading).
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string errors = TestDatabase::folder() + "/rotating-token.err";
    const StartedServer server = startServer(
        { "--database", TestDatabase::path(), "--listen", "127.0.0.1:0", "--token-file", tokenFile }, { "", errors });
    ASSERT_NE(server.port, 0) << "the server did not start";
    httplib::Client client("127.0.0.1", server.port);
    auto statusWith = [&](const std::string& token) {
        auto response = client.Post("/v1/providers/DataSetProvider1/records",
            { { "Authorization", "Bearer " + token } }, openRequest(kSample), "application/x-msgpack");
        return response ? response->status : 0;
    };
    // Each step: the file's new text (null: unchanged), then which tokens are accepted after SIGHUP.
    struct Step {
        const char* text;
        const char* expectedLine;
        int oldStatus, newStatus;
    };
    const Step steps[] = {
        { nullptr, nullptr, 200, 401 },
        { "old-token\nnew-token\n", "2 tokens", 200, 200 }, // the desks move to the new token
        { "# rotated in the spring\n\n  new-token \r\n", "1 token", 401, 200 }, // the old one is out
        { "# nothing yet\n", "kept the 1 token read before", 401, 200 }, // a slip keeps them
    };
    std::size_t reloads = 0;
    for (const Step& step : steps) {
        if (step.text) {
            std::ofstream(tokenFile, std::ios::trunc) << step.text;
            ::kill(server.pid, SIGHUP);
            ASSERT_EQ(waitForLines(errors, "token file", ++reloads), reloads);
            EXPECT_EQ(waitForLines(errors, step.expectedLine, 1), 1u) << (step.text ? step.text : "");
        }

        EXPECT_EQ(statusWith("old-token"), step.oldStatus) << (step.text ? step.text : "at the start");
        EXPECT_EQ(statusWith("new-token"), step.newStatus) << (step.text ? step.text : "at the start");
        EXPECT_EQ(statusWith("new-toke"), 401);
    }
    stopServer(server.pid);

    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* token : { "old-token", "new-token" })
        EXPECT_EQ(said.find(token), std::string::npos) << "a token reached the log: " << said;
}

TEST_F(HttpServer, statementLogHasOneLineForEveryRequestWithLineBreaksEscaped)
{
    const std::string log = TestDatabase::folder() + "/statements.log";
    start({ "--log-statements", log });
    GetRecordsRequest reset;
    reset.count = 0;
    reset.options = 2;

    post("DataSetProvider1", openRequest("SELECT * FROM CUSTOMER\r\n WHERE CUST_ID = 'TP0000001'"));
    post("DataSetProvider1", encodeRequest(reset));
    post("DataSetProvider1", openRequest("DELETE FROM CUSTOMER"));
    server->stop();

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" DataSetProvider1 200 rows="), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"( SELECT * FROM CUSTOMER\r\n WHERE CUST_ID = 'TP0000001')"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" DataSetProvider1 204 rows=0 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" DataSetProvider1 422 rows=- "), std::string::npos) << lines[2];
}

// What a dialog's start-up sends (Statements.cpp): the sample, the field change's group statement and
// the first group's two member statements, then the start-up's group statement and the two member
// statements again. Without the shared results the one-second reuse alone keeps the second group
// statement from running: the member packets in between do not push the group's result out.
TEST_F(HttpServer, theStartUpsGroupStatementRunsOnceWithoutTheSharedResults)
{
    const std::string log = TestDatabase::folder() + "/start-up.log";
    std::filesystem::remove(log);
    start({ "--log-statements", log, "--result-cache-bytes", "0" });
    // The dialog keeps its connection: its statements go to the worker that served it.
    client->set_keep_alive(true);
    const std::string group = "SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1";
    auto groups = post("DataSetProvider1", openRequest(kSample));
    groups = post("DataSetProvider2", openRequest(group + ") Order by 1"));
    ASSERT_TRUE(groups);
    const std::string first = decodeTestPacket(groups->body).text(0, "ID");
    const std::string member = "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = '" + first + "' ORDER BY CUST_ID";

    for (const std::string& text : { member, member })
        ASSERT_TRUE(post("DataSetProvider1", openRequest(text)));
    auto again = post("DataSetProvider2", openRequest(group + ") ORDER BY 1"));
    for (const std::string& text : { member, member })
        ASSERT_TRUE(post("DataSetProvider1", openRequest(text)));
    server->stop();

    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, groups->body);
    std::ifstream in(log);
    std::vector<std::string> sources;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(" from=");
        sources.push_back(at == std::string::npos ? line : line.substr(at + 6, line.find(' ', at + 6) - at - 6));
    }
    const std::vector<std::string> expected { "database", "database", "database", "reuse", "reuse", "reuse", "reuse" };
    EXPECT_EQ(sources, expected);
}

// A statement asked again on a connection goes to the worker that answered it there, which holds its
// kept result, also when the connection's statement in between went to another worker because that
// one was busy with another client's statement.
TEST_F(HttpServer, aStatementAskedAgainGoesBackToTheWorkerThatKeptItsResult)
{
    const std::string log = TestDatabase::folder() + "/back-to-its-worker.log";
    std::filesystem::remove(log);
    start({ "--log-statements", log, "--result-cache-bytes", "0", "--small-workers", "0" });
    client->set_keep_alive(true);
    const std::string group
        = "SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1) ORDER BY 1";
    const std::string member = "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'TP' ORDER BY CUST_ID";
    const std::string slow = "SELECT COUNT(*) FROM CUSTOMER A, CUSTOMER B";

    ASSERT_TRUE(post("DataSetProvider2", openRequest(group))); // on the first worker
    // Another client's statement takes the first worker for a while.
    std::thread other([&] {
        httplib::Client second("127.0.0.1", server->port());
        second.set_read_timeout(60);
        second.Post("/v1/providers/DataSetProvider1/records", openRequest(slow), "application/x-msgpack");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(post("DataSetProvider1", openRequest(member))); // the second worker, the first being busy
    other.join();
    auto again = post("DataSetProvider2", openRequest(group));
    server->stop();

    ASSERT_TRUE(again);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Each line is written as its request ends.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find(" from=database SELECT COUNT(*) FROM CUSTOMER A"), std::string::npos)
        << "the other client's statement should have ended after the member statement: " << lines[2];
    EXPECT_NE(lines[3].find(" from=reuse "), std::string::npos) << lines[3];
}

TEST_F(HttpServer, sigtermStopsTheServerCleanly)
{
    start();
    ASSERT_TRUE(post("DataSetProvider1", openRequest(kSample)));

    const int status = server->stop();

    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ServerCommandLine, refusesANonLoopbackAddressWithoutATokenFileAndDocumentsEveryOption)
{
    const std::string server = TestDatabase::artifact("bin/clientpick-server");

    const int refused = runCommand(shellWord(server) + " --database x.fdb --listen 0.0.0.0:0 2>/dev/null").exitCode;
    const ProgramRun help = runCommand(shellWord(server) + " --help");
    const std::string& text = help.output;

    EXPECT_EQ(refused, 2);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
        { "--database", "--user", "--password-file", "--listen", "--token-file", "--log-statements", "--max-rows",
            "--max-bytes", "--statement-timeout", "--threads", "--max-body", "--page-buffers", "--max-connections",
            "--wait-for-database", "--result-reuse", "--result-cache-bytes", "--result-cache-age",
            "--report-change-events", "--allow-system-tables", "--connections-per-peer", "--exempt-peer",
            "--output-budget", "--min-send-rate", "--small-workers", "--compress-min-bytes", "--help" })
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(ServerCommandLine, refusesAResultReuseOrACacheBudgetThatIsNoWholeNumberOrTooLong)
{
    const std::string server = TestDatabase::artifact("bin/clientpick-server");
    for (const char* arguments : { "--result-reuse 1001", "--result-reuse soon", "--result-cache-bytes -1",
             "--result-cache-bytes many", "--result-cache-age 0", "--result-cache-age soon" }) {
        const int exitCode = runCommand(shellWord(server) + " --database " + shellWord(TestDatabase::path())
            + " --check " + arguments + " >/dev/null 2>&1")
                                 .exitCode;
        EXPECT_EQ(exitCode, 2) << arguments;
    }
}

TEST(ServerCommandLine, refusesATransportSettingThatCannotBeUsed)
{
    const std::string server = TestDatabase::artifact("bin/clientpick-server");
    for (const char* arguments : { "--connections-per-peer 0", "--exempt-peer balancer.local", "--exempt-peer 10.0.0",
             "--output-budget 1000", "--min-send-rate fast", "--small-workers 65", "--small-workers few",
             "--compress-min-bytes -1", "--compress-min-bytes big" }) {
        const int exitCode = runCommand(shellWord(server) + " --database " + shellWord(TestDatabase::path())
            + " --check " + arguments + " >/dev/null 2>&1")
                                 .exitCode;
        EXPECT_EQ(exitCode, 2) << arguments;
    }
    const int accepted = runCommand(shellWord(server) + " --database " + shellWord(TestDatabase::path())
        + " --check --exempt-peer ::ffff:10.0.0.7 --exempt-peer [::1] --connections-per-peer 4 --min-send-rate 0"
          " --small-workers 0 --compress-min-bytes 0 >/dev/null 2>&1")
                             .exitCode;
    EXPECT_EQ(accepted, 0);
}
