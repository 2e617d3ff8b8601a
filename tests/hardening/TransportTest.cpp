// clientpick-server's HTTP front on raw bytes: how each request head that strict and lenient readers
// take apart is answered, who gives up a connection slot when the server is full, and that slow
// readers of large answers hold no one else up.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "protocol/GetRecordsRequest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/RawHttp.h"
#include "tests/support/ServerProcess.h"

using namespace clientpick::testing;

namespace {

std::string recordsBody(const std::string& commandText)
{
    clientpick::packet::GetRecordsRequest request;
    request.options = 1;
    request.commandText = commandText;
    return clientpick::packet::encodeRequest(request);
}

const std::string kSmall = recordsBody("SELECT First 1 Skip 0 CUST_ID FROM CUSTOMER");

// A records request with those extra fields and its body as given.
std::string records(const std::string& fields, const std::string& body, const std::string& version = "HTTP/1.1")
{
    return "POST /v1/providers/DataSetProvider1/records " + version + "\r\nContent-Type: application/x-msgpack\r\n"
        + fields + "\r\n" + body;
}

std::string length(const std::string& body)
{
    return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

std::string chunked(const std::string& body)
{
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

class Transport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_database = std::make_unique<DemoDatabase>(200); }
    static void TearDownTestSuite() { s_database.reset(); }
    static const DemoDatabase& database() { return *s_database; }

private:
    static std::unique_ptr<DemoDatabase> s_database;
};

std::unique_ptr<DemoDatabase> Transport::s_database;

} // namespace

TEST_F(Transport, answersEachRequestHeadAsHttp11Says)
{
    ServerProcess server(database().path(), { "--threads", "2" });
    ASSERT_NE(server.port(), 0);
    const std::string host = "Host: 127.0.0.1\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        { "a plain request", records(host + length(kSmall), kSmall), 200 },
        { "a chunked body", records(host + "Transfer-Encoding: chunked\r\n", chunked(kSmall)), 200 },
        // A field value is visible characters, spaces and tabs: CR, LF and NUL end or split it for
        // one reader and not for another.
        { "a bare CR in a field value", records(host + "X-Note: a\rb\r\n" + length(kSmall), kSmall), 400 },
        { "a NUL in a field value", records(host + std::string("X-Note: a\0b\r\n", 13) + length(kSmall), kSmall), 400 },
        { "another control character in a field value",
            records(host
                    + "X-Note: a\x01"
                      "b\r\n"
                    + length(kSmall),
                kSmall),
            400 },
        { "a bare LF as a line end", "GET /healthz HTTP/1.1\nHost: 127.0.0.1\n\n", 400 },
        { "a folded field line", records(host + "X-Note: a\r\n b\r\n" + length(kSmall), kSmall), 400 },
        { "white space before the colon", records(host + "Content-Length : 2\r\n", "ab"), 400 },
        // Host: exactly one on HTTP/1.1, at most one on HTTP/1.0.
        { "no Host on HTTP/1.1", records(length(kSmall), kSmall), 400 },
        { "two Host fields", records(host + host + length(kSmall), kSmall), 400 },
        { "no Host on HTTP/1.0", records(length(kSmall), kSmall, "HTTP/1.0"), 200 },
        // The body's length beyond doubt.
        { "chunked on HTTP/1.0", records("Transfer-Encoding: chunked\r\n", chunked(kSmall), "HTTP/1.0"), 400 },
        { "a chunk size after spaces",
            records(host + "Transfer-Encoding: chunked\r\n", "  " + chunked(kSmall) + "\r\n"), 400 },
        { "a chunk size that is no number", records(host + "Transfer-Encoding: chunked\r\n", "zz\r\nab\r\n0\r\n\r\n"),
            400 },
        { "an empty Transfer-Encoding before Content-Length",
            records(host + "Transfer-Encoding: \r\n" + length(kSmall), kSmall), 400 },
        { "an empty Transfer-Encoding after Content-Length",
            records(host + length(kSmall) + "Transfer-Encoding: \r\n", kSmall), 400 },
        { "Content-Length beside chunked",
            records(host + length(kSmall) + "Transfer-Encoding: chunked\r\n", chunked(kSmall)), 400 },
        { "chunked in two fields",
            records(host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunked(kSmall)), 400 },
        { "a coding before chunked, in two fields",
            records(host + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked(kSmall)), 400 },
        { "a transfer coding other than chunked", records(host + "Transfer-Encoding: gzip\r\n", ""), 501 },
        { "two Content-Length that disagree", records(host + length(kSmall) + "Content-Length: 3\r\n", kSmall), 400 },
        { "the same Content-Length twice", records(host + length(kSmall) + length(kSmall), kSmall), 200 },
        // Content codings of every field together: identity in the first does not hide gzip in the
        // second.
        { "identity, then gzip in a second field",
            records(host + "Content-Encoding: identity\r\nContent-Encoding: gzip\r\n" + length(kSmall), kSmall), 415 },
        { "identity and gzip in one field",
            records(host + "Content-Encoding: identity, gzip\r\n" + length(kSmall), kSmall), 415 },
        { "identity alone", records(host + "Content-Encoding: identity\r\n" + length(kSmall), kSmall), 200 },
        // What a server must take.
        { "an absolute-form target", "GET http://127.0.0.1/healthz HTTP/1.1\r\n" + host + "\r\n", 200 },
        { "an absolute-form target with a port and a query",
            "GET HTTP://127.0.0.1:8470/healthz?x=1 HTTP/1.1\r\n" + host + "\r\n", 200 },
        { "an authority-form target", "GET 127.0.0.1:8470 HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "HTTP/1.2, read as 1.1", "GET /healthz HTTP/1.2\r\n" + host + "\r\n", 200 },
        { "HTTP/2.0", "GET /healthz HTTP/2.0\r\n" + host + "\r\n", 505 },
        { "a version that is no version", "GET /healthz HTTP/one\r\n" + host + "\r\n", 400 },
        { "a version too short to be one", "GET /healthz 1.1\r\n" + host + "\r\n", 400 },
        { "a head over 64 KiB", "GET /healthz HTTP/1.1\r\n" + host + "X: " + std::string(70000, 'a') + "\r\n\r\n",
            431 },
    };
    for (const Case& c : cases) {
        const RawAnswer answer = exchange(server.port(), c.bytes);

        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.head << "\n" << answer.body;
    }
    EXPECT_EQ(exchange(server.port(), "GET /healthz HTTP/1.1\r\n" + host + "\r\n").status, 200);
}

TEST_F(Transport, readsConnectionAsAListOfTokens)
{
    ServerProcess server(database().path(), {});
    ASSERT_NE(server.port(), 0);
    struct Case {
        const char* what;
        std::string connection;
        bool staysOpen;
    };
    const Case cases[] = {
        { "a token that contains close", "Connection: x-close-later, keep-alive\r\n", true },
        { "none", "", true },
        { "close among others", "Connection: keep-alive, Close\r\n", false },
        { "close in a second field", "Connection: x-a\r\nConnection: close\r\n", false },
    };
    for (const Case& c : cases) {
        const int fd = connectRaw(server.port());
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.connection + "\r\n");
        const RawAnswer first = readAnswer(fd);
        EXPECT_EQ(first.status, 200) << c.what;
        EXPECT_EQ(first.header("Connection") == "close", !c.staysOpen) << c.what << ": " << first.head;
        if (c.staysOpen) {
            sendAll(fd, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            EXPECT_EQ(readAnswer(fd).status, 200) << c.what;
        } else {
            EXPECT_TRUE(peerClosed(fd, 10000)) << c.what;
        }
        ::close(fd);
    }
}

TEST_F(Transport, errorBodiesCarryNoControlCharactersAndValidUtf8)
{
    ServerProcess server(database().path(), {});
    ASSERT_NE(server.port(), 0);
    struct Case {
        const char* what;
        std::string escapedName;
        std::string body;
    };
    const Case cases[] = {
        // ESC, BEL and CR as U+FFFD, the line end kept, a stray lead byte as U+FFFD.
        { "control characters and a stray lead byte", "A%1B%5B31m%07%0D%0AB%C3C",
            "Unknown provider: A\xEF\xBF\xBD[31m\xEF\xBF\xBD\xEF\xBF\xBD\nB\xEF\xBF\xBD"
            "C" },
        // A message that ends in the middle of a character loses that character only.
        { "a character cut off at the end", "%E4%B8%AD%E6%96", "Unknown provider: \xE4\xB8\xAD" },
        { "DEL and a C1 control", "a%7Fb%C2%85c",
            "Unknown provider: a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c" },
    };
    for (const Case& c : cases) {
        const RawAnswer answer = exchange(server.port(),
            "POST /v1/providers/" + c.escapedName + "/records HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                + "Content-Type: application/x-msgpack\r\n" + length(kSmall) + "\r\n" + kSmall);

        EXPECT_EQ(answer.status, 404) << c.what;
        EXPECT_EQ(answer.body, c.body) << c.what;
    }
}

TEST_F(Transport, aNewConnectionTakesTheSlotOfAHalfSentHeadNotOfARequestInWork)
{
    ServerProcess server(database().path(), { "--max-connections", "8", "--connections-per-peer", "8" });
    ASSERT_NE(server.port(), 0);
    // Every slot taken by connections that sent one byte of a head.
    std::vector<int> halfSent;
    for (int i = 0; i < 8; ++i) {
        halfSent.push_back(connectRaw(server.port()));
        sendAll(halfSent.back(), "G");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Four operators' connections, kept open after their answer: each took the slot of the oldest
    // half-sent head.
    std::vector<int> kept;
    for (int i = 0; i < 4; ++i) {
        kept.push_back(connectRaw(server.port()));
        sendAll(kept.back(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const RawAnswer answer = readAnswer(kept.back());
        EXPECT_EQ(answer.status, 200) << answer.body;
    }
    int closed = 0;
    for (std::size_t i = 0; i < halfSent.size(); ++i) {
        const bool gone = peerClosed(halfSent[i], 0);
        EXPECT_EQ(gone, i < 4) << "the half-sent head opened " << i + 1 << ".";
        closed += gone ? 1 : 0;
        ::close(halfSent[i]);
    }
    EXPECT_EQ(closed, 4);
    for (int fd : kept)
        ::close(fd);
}

TEST_F(Transport, aPeerAtItsLimitGivesUpItsOwnIdleSlot)
{
    ServerProcess server(database().path(), { "--connections-per-peer", "3" });
    ASSERT_NE(server.port(), 0);
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(connectRaw(server.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const RawAnswer answer = exchange(server.port(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(peerClosed(idle.front(), 5000));
    for (int fd : idle)
        ::close(fd);
}

TEST_F(Transport, healthzTellsWhenEverySlotHoldsARequestInWork)
{
    const std::string large = recordsBody(
        "SELECT CAST(LPAD('', 8000, 'x') AS VARCHAR(8000)) AS WIDE FROM CUSTOMER A, CUSTOMER B ROWS 2000");
    ServerProcess server(database().path(), { "--threads", "1", "--max-connections", "8" });
    ASSERT_NE(server.port(), 0);
    // Seven requests that stay in work: queued for the one worker, then answers their clients do not
    // read; the eighth slot is /healthz's own.
    std::vector<int> working;
    for (int i = 0; i < 7; ++i) {
        working.push_back(connectRaw(server.port()));
        sendAll(working.back(), records("Host: 127.0.0.1\r\n" + length(large), large));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const RawAnswer health = exchange(server.port(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body.rfind("The server's connections are all in use", 0), 0u) << health.body;
    for (int fd : working)
        ::close(fd);
}

TEST_F(Transport, oneKeptResultOnItsWayToSeveralReadersCountsOnceInTheOutputBudget)
{
    // About 16 MB an answer; the budget takes two of them, held apart.
    const std::string large = recordsBody(
        "SELECT CAST(LPAD('', 8000, 'x') AS VARCHAR(8000)) AS WIDE FROM CUSTOMER A, CUSTOMER B ROWS 2000");
    const std::string log = database().folder() + "/shared-packet.log";
    ServerProcess server(database().path(),
        { "--threads", "1", "--small-workers", "0", "--output-budget", "40000000", "--log-statements", log });
    ASSERT_NE(server.port(), 0);
    const std::string host = "Host: 127.0.0.1\r\n";
    // Three readers of the same statement within a second, reading nothing yet: the one worker runs it
    // once and hands the other two the same packet.
    std::vector<int> readers;
    for (int i = 0; i < 3; ++i) {
        const int fd = connectRaw(server.port());
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sendAll(fd, records(host + length(large), large));
        readers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // One packet held: the budget is not full.
    const RawAnswer health = exchange(server.port(), "GET /healthz HTTP/1.1\r\n" + host + "\r\n");
    for (int fd : readers) {
        // Each answer has begun: its status line is there.
        std::string statusLine(12, '\0');
        std::size_t got = 0;
        while (got < statusLine.size()) {
            const ssize_t n = ::recv(fd, statusLine.data() + got, statusLine.size() - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(statusLine, "HTTP/1.1 200");
        ::close(fd);
    }
    const ProgramRun lines = runCommand("grep -c 'from=reuse' " + shellWord(log));
    ASSERT_EQ(lines.output, "2\n") << "the statement was not reused, so no packet was shared";
    EXPECT_EQ(health.status, 200) << health.body;
}

TEST_F(Transport, slowReadersOfLargeAnswersHoldUpNoOtherRequest)
{
    // About 16 MB an answer; the budget takes two of them.
    const std::string large = recordsBody(
        "SELECT CAST(LPAD('', 8000, 'x') AS VARCHAR(8000)) AS WIDE FROM CUSTOMER A, CUSTOMER B ROWS 2000");
    ServerProcess server(database().path(), { "--threads", "2", "--output-budget", "40000000" });
    ASSERT_NE(server.port(), 0);
    const std::string host = "Host: 127.0.0.1\r\n";
    // Three clients that ask for a large answer and read none of it.
    std::vector<int> slow;
    std::vector<RawAnswer> refused;
    for (int i = 0; i < 3; ++i) {
        const int fd = connectRaw(server.port());
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sendAll(fd, records(host + length(large), large));
        slow.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    // The budget is full: /healthz says so, and another operator's request is still answered.
    const RawAnswer health = exchange(server.port(), "GET /healthz HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(health.status, 503);
    EXPECT_NE(health.body.find("output budget is full"), std::string::npos) << health.body;
    const RawAnswer operatorRequest = exchange(server.port(), records(host + length(kSmall), kSmall));
    EXPECT_EQ(operatorRequest.status, 200) << operatorRequest.body;

    // Readers below the minimum rate are given up, and the budget is free again.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(peerGaveUp(slow[static_cast<std::size_t>(i)], 60000)) << "slow reader " << i;
    // The third answer waited for room without a worker; it goes once the others are given up, or is
    // refused when its wait ends first.
    const int third = readAnswer(slow.back()).status;
    EXPECT_TRUE(third == 200 || third == 503) << third;
    for (int fd : slow)
        ::close(fd);
}
