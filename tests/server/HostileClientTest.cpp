// clientpick-server against clients that do not play fair: slow, idle, crafted bodies, a second
// server on the same file, signals in the middle of an answer. Every client is on loopback and
// bounded in count and time; nothing here measures speed, a bound only keeps a fault from hanging.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "tests/server/TestDatabase.h"
#include "tests/server/TestPacket.h"
#include "tests/support/RawHttp.h"
#include "tests/support/ServerProcess.h"

using namespace clientpick::testing;

namespace {

// A text of many rows, about 8 KB each: count rows of it make a large result.
std::string wideRows(int count)
{
    // LPAD fills the value to 8000 characters, and the join of CUSTOMER with itself yields the
    // square of its row count, which is where enough rows come from. ROWS cuts that to count: 4000
    // rows carry 32,000,000 bytes of text.
    return "SELECT CAST(LPAD('', 8000, 'x') AS VARCHAR(8000)) AS WIDE FROM CUSTOMER A, CUSTOMER B ROWS "
        + std::to_string(count);
}

// Builds the head only. Whatever stands in extra must be whole header lines, each with its own
// CRLF, because the CRLF added after it is the empty line that ends the head. The caller appends
// the body.
std::string recordsHead(const std::string& extra, const std::string& type = "application/x-msgpack")
{
    return "POST /v1/providers/DataSetProvider1/records HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type + "\r\n"
        + extra + "\r\n";
}

// The server's resident memory in KiB: VmRSS, or VmHWM for the peak.
long memoryOf(pid_t pid, const char* field = "VmRSS:")
{
    // Linux writes such a line as a name, white space, a number and "kB". The field is matched
    // with its colon at the start of the line, and stol skips the white space and stops at the
    // unit, so "VmRSS:   51200 kB" gives 51200.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    }
    // Reached when the status file cannot be opened or has no such line, as for a process that has
    // already ended.
    return -1;
}

// A file that does not exist reads as an empty string, which the log rotation test relies on while
// it waits for the new log to appear.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// clientpick-server with its standard error in a file, for the tests that read what it says.
struct LoudServer {
    // Set back to -1 once the process has been reaped, since the system may then give the old
    // number to another process.
    pid_t pid = -1;
    // Stays 0 when the server never came to listen. Tests that expect a refusal to start check for
    // exactly that.
    int port = 0;
    std::string errors; // the file that holds its standard error

    LoudServer(const std::vector<std::string>& arguments, const std::string& errorFile)
        : errors(errorFile)
    {
        // Port 0 lets the system choose a free port, so servers of different tests cannot collide.
        // The port really taken comes back in StartedServer.
        std::vector<std::string> args { "--listen", "127.0.0.1:0" };
        args.insert(args.end(), arguments.begin(), arguments.end());
        ServerLaunch launch;
        launch.errorFile = errorFile;
        const StartedServer started = startServer(args, launch);
        pid = started.pid;
        port = started.port;
    }

    // Also runs when a failed ASSERT leaves the test early, so no server outlives its test.
    ~LoudServer() { stopServer(pid); }

    // Waits up to 30 s for the process to end by itself; its exit status, -1 when it did not end.
    int waitForExit()
    {
        // The result is the raw wait status, to be read with WIFEXITED and WEXITSTATUS: an exit
        // with 1 arrives as 256. The -1 of a timeout does not count as a normal exit, so the
        // callers' WIFEXITED check fails on it too.
        int status = 0;
        for (int i = 0; i < 3000; ++i) {
            // WNOHANG makes each call return at once, so the bound is the loop's own: 3000 rounds
            // of 10 ms are 30 s.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

// Under AddressSanitizer freed memory stays resident in its quarantine and every block has red
// zones around it: the server's resident memory then says nothing about its own bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// A copy of the test database for one test, so that its server has the file to itself.
std::string databaseCopy(const std::string& name)
{
    // The name must differ between tests, as it alone makes the path. A copy left by an earlier
    // run is overwritten, so each test starts from the contents of the shared database.
    const std::string copy = TestDatabase::folder() + "/" + name + ".fdb";
    std::filesystem::copy_file(TestDatabase::path(), copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

} // namespace

// The honest requests go out while all 88 bad connections are open. They must be answered although
// there are far more such connections than workers.
TEST(HostileClient, slowAndIdleClientsNeitherStopOthersNorHoldTheServerForEver)
{
    const std::string tokenFile = TestDatabase::folder() + "/hostile-token";
    // The temporary stream is closed at the end of this statement, so the token is on disk before
    // the server is started.
    std::ofstream(tokenFile) << "tok\n";
    ServerProcess server(databaseCopy("slow-clients"), { "--token-file", tokenFile });
    ASSERT_NE(server.port(), 0);

    // Eight clients each send one header line a second and never finish their head; eighty more
    // open a connection and send nothing. The server has two workers.
    std::vector<int> idle;
    for (int i = 0; i < 80; ++i)
        idle.push_back(connectRaw(server.port()));
    std::atomic<int> cutOff { 0 };
    std::vector<std::thread> tricklers;
    for (int i = 0; i < 8; ++i) {
        tricklers.emplace_back([&, i] {
            const int fd = connectRaw(server.port());
            sendAll(fd, "POST /v1/providers/DataSetProvider1/records HTTP/1.1\r\n");
            // At one line a second this lasts about 25 s at most. The server has to cut the
            // connection within that time, or the thread ends without counting.
            for (int line = 0; line < 25; ++line) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                // A zero timeout only asks whether something has arrived; the thread must go on
                // trickling when nothing has.
                pollfd p { fd, POLLIN, 0 };
                if (::poll(&p, 1, 0) > 0) {
                    char c[512];
                    const ssize_t n = ::recv(fd, c, sizeof c, MSG_DONTWAIT);
                    // A plain close and a 408 both count as being cut off. Any other answer leaves
                    // the count below eight and fails the test at its end. The break that follows
                    // keeps each thread to one count.
                    if (n == 0 || (n > 0 && std::string(c, static_cast<std::size_t>(n)).rfind("HTTP/1.1 408", 0) == 0))
                        ++cutOff;
                    break;
                }
                sendAll(fd, "X-Line-" + std::to_string(i) + "-" + std::to_string(line) + ": more\r\n");
            }
            ::close(fd);
        });
    }
    // Gives every trickler time to connect and get part of its head across before the honest
    // client asks.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    httplib::Client client("127.0.0.1", server.port());
    // If the slow clients did hold the workers, the requests below would fail after this time
    // instead of hanging the test.
    client.set_read_timeout(20);

    auto health = client.Get("/healthz");
    auto records = client.Post("/v1/providers/DataSetProvider1/records", { { "Authorization", "Bearer tok" } },
        openRequest("SELECT First 10 Skip 0 * FROM CUSTOMER"), "application/x-msgpack");
    // Joined before the first ASSERT on the answers: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole test program.
    for (std::thread& t : tricklers)
        t.join();
    for (int fd : idle)
        ::close(fd);

    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->status, 200);
    EXPECT_EQ(records->get_header_value("X-Recs-Out"), "10");
    // A head that does not arrive within its whole deadline ends the connection, however the bytes
    // trickle in.
    EXPECT_EQ(cutOff.load(), 8);
}

TEST(HostileClient, bodiesThatTheServerWillNotReadAreRefusedByTheirHead)
{
    ServerProcess server(databaseCopy("bodies"), { "--max-body", "4096" });
    ASSERT_NE(server.port(), 0);
    const std::string request = openRequest("SELECT First 1 Skip 0 CUST_ID FROM CUSTOMER");
    // 3e8 is hexadecimal for 1000. Ten chunks make 10,000 bytes against a limit of 4096, which the
    // fifth chunk already passes. No closing zero chunk is added, so the refusal has to come
    // without the end of the body.
    std::string chunkedOverLimit;
    for (int i = 0; i < 10; ++i)
        chunkedOverLimit += "3e8\r\n" + std::string(1000, ' ') + "\r\n";
    std::ostringstream chunkedRequest;
    // The whole request as one chunk, its size in hexadecimal as the chunked coding demands, then
    // the zero chunk that ends the body.
    chunkedRequest << std::hex << request.size() << "\r\n" << request << "\r\n0\r\n\r\n";
    // message is compared with the start of the body only, and an empty one skips the comparison,
    // as the accepted cases answer with a packet.
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string message;
    };
    const Case cases[] = {
        // The head alone: a compressed body is refused before a byte of it is sent.
        { "gzip body", recordsHead("Content-Encoding: gzip\r\nContent-Length: 600000\r\n"), 415,
            "Content-Encoding 'gzip' is not accepted" },
        { "deflate body", recordsHead("Content-Encoding: deflate\r\nContent-Length: 10\r\n"), 415,
            "Content-Encoding 'deflate' is not accepted" },
        { "chunked body beyond --max-body", recordsHead("Transfer-Encoding: chunked\r\n") + chunkedOverLimit, 413,
            "The request body is larger than 4096 bytes" },
        { "two different Content-Length",
            recordsHead("Content-Length: " + std::to_string(request.size()) + "\r\nContent-Length: 5\r\n") + request,
            400, "Bad request" },
        { "Content-Length beside chunked",
            recordsHead("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + chunkedRequest.str(), 400,
            "Bad request" },
        { "a coding other than chunked", recordsHead("Transfer-Encoding: gzip, chunked\r\n"), 400,
            "Transfer-Encoding" },
        { "the same Content-Length twice",
            recordsHead("Content-Length: " + std::to_string(request.size())
                + "\r\nContent-Length: " + std::to_string(request.size()) + "\r\n")
                + request,
            200, "" },
        { "identity encoding",
            recordsHead("Content-Encoding: identity\r\nContent-Length: " + std::to_string(request.size()) + "\r\n")
                + request,
            200, "" },
        { "a chunked body within the limit", recordsHead("Transfer-Encoding: chunked\r\n") + chunkedRequest.str(), 200,
            "" },
    };
    // All cases go to one server, so a refusal must leave it able to serve the next. The request
    // to /healthz after the loop checks this once more for the last case.
    for (const Case& c : cases) {
        const RawAnswer answer = exchange(server.port(), c.bytes);

        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.head;
        if (!c.message.empty()) {
            EXPECT_EQ(answer.body.rfind(c.message, 0), 0u) << c.what << ": " << answer.body;
        }
    }
    EXPECT_EQ(exchange(server.port(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 200);
}

// The limit is set to the exact size of the packet. The packet must still pass, while the same
// rows written as JSON must go over it and be refused.
TEST(HostileClient, aJsonAnswerKeepsTheByteCeilingAndWritesLargeNumbersExactly)
{
    const std::string database = databaseCopy("json");
    const std::string everything = "SELECT * FROM CUSTOMER";
    std::size_t packetBytes = 0;
    {
        // This server lives only in the inner block, to measure the packet. It has to be gone
        // before the next one starts, because an embedded file is held by one process at a time.
        ServerProcess server(database, {});
        ASSERT_NE(server.port(), 0);
        packetBytes = exchange(server.port(),
            recordsHead("Content-Length: " + std::to_string(openRequest(everything).size()) + "\r\n")
                + openRequest(everything))
                          .body.size();
    }
    // Guards the measurement: the body of an error answer would be far smaller and would make a
    // meaningless limit.
    ASSERT_GT(packetBytes, 100'000u);
    ServerProcess server(database, { "--max-bytes", std::to_string(packetBytes) });
    ASSERT_NE(server.port(), 0);
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(30);
    auto json = [&](const std::string& text) {
        return client.Post("/v1/providers/DataSetProvider1/records", { { "Accept", "application/json" } },
            openRequest(text), "application/x-msgpack");
    };

    auto packet
        = client.Post("/v1/providers/DataSetProvider1/records", openRequest(everything), "application/x-msgpack");
    auto tooLarge = json(everything);
    // 2^63 is 9223372036854775808, one more than a signed 64-bit integer can hold, while -2^63
    // just fits. Doubles from 2^63 up lie 2048 apart, so adding 4096 is exact and must show in the
    // last digits. Rounding, an exponent or a cast to a 64-bit integer would each change the
    // expected text.
    auto numbers = json("SELECT POWER(2e0, 63) AS P63, -POWER(2e0, 63) AS M63, POWER(2e0, 63) + 4096 AS P63B, "
                        "CAST(0.5 AS DOUBLE PRECISION) AS HALF FROM RDB$DATABASE");

    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->status, 200);
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 422);
    EXPECT_EQ(tooLarge->body,
        "The result is larger than " + std::to_string(packetBytes) + " bytes, the server's limit (MaxBytes)");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->status, 200) << numbers->body;
    EXPECT_NE(numbers->body.find(R"("rows":[[9223372036854775808,-9223372036854775808,9223372036854779904,0.5]])"),
        std::string::npos)
        << numbers->body;
}

// Compares resident memory before the request, right after the answer and once the window has
// passed. The result is about 62,500 KiB of text, so the two thresholds, 48 MiB and 32 MiB above
// the start, lie well below it and apart from each other.
TEST(HostileClient, aKeptResultIsLetGoWhenItsReuseWindowEnds)
{
    if (!kMemoryIsMeasurable)
        GTEST_SKIP() << "resident memory under AddressSanitizer holds its quarantine";
    ServerProcess server(databaseCopy("kept"), { "--threads", "1", "--max-rows", "0" });
    ASSERT_NE(server.port(), 0);
    const std::string request = openRequest(wideRows(8000)); // about 64 MB
    const long before = memoryOf(server.pid());

    const RawAnswer answer
        = exchange(server.port(), recordsHead("Content-Length: " + std::to_string(request.size()) + "\r\n") + request);
    const long holding = memoryOf(server.pid());
    // The window is one second; the worker lets the result go when it ends, with no request.
    long after = holding;
    // Polls for up to 10 s, 100 rounds of 100 ms, and stops as soon as the memory has fallen. No
    // request is sent here, as one could itself make the worker drop the result.
    for (int i = 0; i < 100 && after > before + 32 * 1024; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = memoryOf(server.pid());
    }

    ASSERT_EQ(answer.status, 200);
    // 8000 rows of 8000 characters are 64,000,000 bytes. A smaller answer would make the memory
    // figures below say nothing.
    ASSERT_GT(answer.body.size(), 60'000'000u);
    EXPECT_GT(holding, before + 48 * 1024) << "the result should be kept during its window";
    EXPECT_LT(after, before + 32 * 1024) << "RSS KiB before " << before << ", holding " << holding;
}

TEST(HostileClient, aSecondServerOnAnEmbeddedFileThatAnotherHoldsRefusesToStart)
{
    const std::string database = databaseCopy("held");
    ServerProcess first(database, {});
    ASSERT_NE(first.port(), 0);
    const std::string errors = TestDatabase::folder() + "/second-server.err";

    // Its standard error goes to a file because the reason for the refusal is told only there; the
    // exit status alone would not tell it from another failure at start.
    LoudServer second({ "--database", database }, errors);
    const int status = second.waitForExit();

    EXPECT_EQ(second.port, 0) << "the second server should not listen";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readFile(errors).find("is open in another process"), std::string::npos) << readFile(errors);
    // The failed start must not have disturbed the server that holds the file, so that one is
    // asked for a row afterwards.
    httplib::Client client("127.0.0.1", first.port());
    auto records = client.Post("/v1/providers/DataSetProvider1/records",
        openRequest("SELECT First 1 Skip 0 CUST_ID FROM CUSTOMER"), "application/x-msgpack");
    ASSERT_TRUE(records);
    EXPECT_EQ(records->status, 200);
}

TEST(HostileClient, theStatementLogEscapesControlsTellsAFailureOnceAndReopensOnSighup)
{
    const std::string database = databaseCopy("log");
    {
        // /dev/full: every write fails with "No space left on device".
        LoudServer server(
            { "--database", database, "--log-statements", "/dev/full" }, TestDatabase::folder() + "/full-log.err");
        ASSERT_NE(server.port, 0);
        httplib::Client client("127.0.0.1", server.port);
        // Three statements give three failed writes, so a message told for each failure would show
        // up more than once in the error file.
        for (int i = 0; i < 3; ++i)
            client.Post("/v1/providers/DataSetProvider1/records", openRequest("SELECT First 1 Skip 0 * FROM CUSTOMER"),
                "application/x-msgpack");
        auto health = client.Get("/healthz");
        // Stopped by hand, before the error file is read, so that nothing can be added to it any
        // more. The pid is then cleared so that the destructor does not stop it a second time.
        stopServer(server.pid);
        server.pid = -1;

        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
        EXPECT_EQ(health->body, "ok; The statement log /dev/full cannot be written: No space left on device");
        const std::string errors = readFile(server.errors);
        EXPECT_NE(errors.find("The statement log /dev/full cannot be written"), std::string::npos) << errors;
        // The first and the last place of the text are the same only if it occurs once. That it
        // occurs at all is checked just before, as two failed searches would also be equal.
        EXPECT_EQ(errors.find("statement log"), errors.rfind("statement log")) << "told more than once: " << errors;
    }
    const std::string log = TestDatabase::folder() + "/rotated.log";
    // Logs of an earlier run would spoil the test: the wait below takes a log that is not empty as
    // the sign that the server has reopened it.
    std::filesystem::remove(log);
    std::filesystem::remove(log + ".1");
    ServerProcess server(database, { "--log-statements", log });
    ASSERT_NE(server.port(), 0);
    httplib::Client client("127.0.0.1", server.port());
    // The C++ escapes put a real ESC, a real BEL and a single backslash into the statement. The
    // log must show \x1b, \x07 and a doubled backslash, so that an escape can be told from text
    // that merely looks like one.
    client.Post("/v1/providers/DataSetProvider1/records",
        openRequest("SELECT 1 FROM RDB$DATABASE WHERE 'a\x1b[2J\x07' <> 'b\\'"), "application/x-msgpack");
    // The rename comes before the signal. An open file keeps its descriptor when renamed, so the
    // server goes on writing to the .1 file until SIGHUP makes it open the old path anew. In the
    // other order it would reopen the same file and then follow it to its new name.
    std::filesystem::rename(log, log + ".1");
    ::kill(server.pid(), SIGHUP);
    std::string reopened;
    // The signal is handled at some later moment, and statements logged before then still land in
    // the .1 file. So the statement is repeated until the new log has content, for at least 5 s
    // before giving up.
    for (int i = 0; i < 100 && reopened.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        client.Post("/v1/providers/DataSetProvider1/records", openRequest("SELECT 2 FROM RDB$DATABASE"),
            "application/x-msgpack");
        reopened = readFile(log);
    }

    const std::string first = readFile(log + ".1");
    EXPECT_NE(first.find(R"( SELECT 1 FROM RDB$DATABASE WHERE 'a\x1b[2J\x07' <> 'b\\')"), std::string::npos) << first;
    EXPECT_EQ(first.find('\x1b'), std::string::npos);
    EXPECT_NE(reopened.find(" SELECT 2 FROM RDB$DATABASE"), std::string::npos) << reopened;
}

// One client has the start of a large answer, the other is still sending its head. SIGTERM must
// let the first have every byte and must not let the second delay the exit.
TEST(HostileClient, sigtermFinishesAnAnswerWhoseHeadIsOutAndDoesNotWaitForATrickler)
{
    ServerProcess server(databaseCopy("sigterm"), { "--max-rows", "0" });
    ASSERT_NE(server.port(), 0);
    // Far more than socket buffers usually hold, so most of the answer is still in the server when
    // the signal comes.
    const std::string request = openRequest(wideRows(4000)); // about 32 MB
    const int reader = connectRaw(server.port());
    const int trickler = connectRaw(server.port());
    sendAll(trickler, "POST /v1/providers/DataSetProvider1/records HTTP/1.1\r\n");
    sendAll(reader, recordsHead("Content-Length: " + std::to_string(request.size()) + "\r\n") + request);
    // The answer's head and its first bytes are here; the rest waits in the server until read.
    std::string first(256, '\0');
    // MSG_WAITALL blocks until all 256 bytes are there, which proves that the answer has begun
    // before the signal is sent. The check comes before the thread is started, so a failure here
    // leaves no thread unjoined.
    const ssize_t got = ::recv(reader, first.data(), first.size(), MSG_WAITALL);
    ASSERT_EQ(got, 256);
    std::atomic<bool> trickling { true };
    std::thread trickle([&] {
        // Goes on through the whole shutdown until the flag is cleared; 60 rounds of 500 ms bound
        // it to about 30 s.
        for (int i = 0; trickling && i < 60; ++i) {
            sendAll(trickler, "X-Slow: " + std::to_string(i) + "\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });

    ::kill(server.pid(), SIGTERM);
    // Leaves the answer unread for a while after the signal, so the server has to keep it through
    // the start of its shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string rest;
    char buffer[65536];
    // Ends when the server closes the connection or on an error. Which of the two it was does not
    // matter here, as a cut answer shows in the length check below.
    for (ssize_t n; (n = ::recv(reader, buffer, sizeof buffer, 0)) > 0;)
        rest.append(buffer, static_cast<std::size_t>(n));
    const std::string whole = first + rest;
    const int status = server.stop();
    // The thread is joined before the sockets are closed, because it still writes to trickler, and
    // a closed descriptor number can be reused.
    trickling = false;
    trickle.join();
    ::close(reader);
    ::close(trickler);

    const std::size_t headEnd = whole.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(whole.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    const std::size_t at = whole.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of "Content-Length: ", and stoull stops at the CR behind the digits. The 4
    // is the empty line's CRLFCRLF, so the left side is the number of body bytes received.
    EXPECT_EQ(whole.size() - headEnd - 4, std::stoull(whole.substr(at + 16))) << "the answer was cut";
    // Exited by itself, not killed after the stop limit.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostileClient, aDatabaseServerThatIsDownAtStartIsWaitedForWhileHealthzSaysSo)
{
    const std::string errors = TestDatabase::folder() + "/waiting.err";
    // Host/port:file is Firebird's form for a database behind a server. Nothing listens on that
    // port, so each attempt to attach fails for the whole 3 s of waiting.
    LoudServer server({ "--database", "127.0.0.1/" + std::to_string(unusedLoopbackPort()) + ":/srv/none.fdb",
                          "--wait-for-database", "3" },
        errors);
    ASSERT_NE(server.port, 0) << readFile(errors);
    httplib::Client client("127.0.0.1", server.port);

    // Must be asked before waitForExit: the server answers only during its 3 s of waiting and then
    // exits with 1.
    auto health = client.Get("/healthz");
    const int status = server.waitForExit();

    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_EQ(health->body.rfind("The database cannot be reached yet: Cannot attach the database", 0), 0u)
        << health->body;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = readFile(errors);
    EXPECT_NE(said.find("waiting for the database for up to 3 s"), std::string::npos) << said;
    EXPECT_NE(said.find("gave up waiting for the database after 3 s"), std::string::npos) << said;
}

TEST(HostileClient, aConfigurationFaultStillEndsTheServerAtOnce)
{
    const std::string errors = TestDatabase::folder() + "/missing.err";
    const std::string missing = TestDatabase::folder() + "/no-such-database.fdb";

    // Started without --wait-for-database. Unlike the unreachable server in the test before, a
    // missing file must end the process before it listens, so the port stays 0.
    LoudServer server({ "--database", missing }, errors);
    const int status = server.waitForExit();

    EXPECT_EQ(server.port, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readFile(errors).find("The database file " + missing + " does not exist"), std::string::npos)
        << readFile(errors);
}

// Loads the server with six clients at once and compares the peak of its resident memory with the
// documented formula, worked out from the same limits it was started with.
TEST(HostileClient, theServersMemoryStaysWithinItsDocumentedBound)
{
    if (!kMemoryIsMeasurable)
        GTEST_SKIP() << "resident memory under AddressSanitizer holds its quarantine";
    // docs/server.md: at most base + 5 x threads x MaxBytes + connections x (64 KiB + max-body).
    constexpr long kMaxBytes = 16 << 20;
    constexpr long kThreads = 2;
    ServerProcess server(databaseCopy("bound"),
        { "--threads", std::to_string(kThreads), "--max-bytes", std::to_string(kMaxBytes), "--max-rows", "0" });
    ASSERT_NE(server.port(), 0);
    httplib::Client warm("127.0.0.1", server.port());
    // One ordinary request first, so that what the server sets up for its first answer counts as
    // base and not as growth under load.
    warm.Post("/v1/providers/DataSetProvider1/records", openRequest("SELECT First 10 Skip 0 * FROM CUSTOMER"),
        "application/x-msgpack");
    const long base = memoryOf(server.pid());
    // Forty one-byte cells a row: as a tree of unpacked objects this is some twenty times the packet.
    std::string columns;
    // MessagePack stores an integer from 0 to 127 in one byte, and i % 100 keeps each value in
    // that range. 380,000 rows of 40 such cells are 15,200,000 bytes, below the ceiling of
    // 16,777,216 even with the few bytes each row adds.
    for (int i = 1; i <= 40; ++i)
        columns += std::string(i > 1 ? ", " : "") + std::to_string(i % 100) + " AS C" + std::to_string(i);
    const std::string small = "SELECT " + columns + " FROM CUSTOMER A, CUSTOMER B ROWS 380000"; // 15.6 MB
    // 2200 rows of 8000 characters are 17,600,000 bytes, above the ceiling of 16,777,216 before
    // any framing is counted.
    const std::string wide = wideRows(2200); // 17.6 MB of text, over the ceiling

    // Six clients at once: packets read slowly, JSON answers, a result over the ceiling.
    std::vector<std::thread> clients;
    // Sized before the threads start. Each thread writes only its own element, and the vector is
    // read after the joins, so it needs no lock.
    std::vector<int> statuses(6);
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&, i] {
            // Clients 0, 2 and 4 ask for the small result as a packet and get 200. Clients 1 and 3
            // ask for it as JSON, where a row of 71 digits, 39 commas and two brackets takes 112
            // bytes, about 42 MB in all, hence 422. Client 5 asks for the wide result and gets 422
            // as well.
            const std::string body = openRequest(i == 5 ? wide : small);
            const std::string accept = i % 2 == 1 ? "Accept: application/json\r\n" : "";
            const int fd = connectRaw(server.port());
            sendAll(fd, recordsHead(accept + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
            std::string head(64, '\0');
            if (::recv(fd, head.data(), head.size(), MSG_WAITALL) == 64 && i % 2 == 0)
                std::this_thread::sleep_for(std::chrono::seconds(2)); // a slow reader holds its answer
            // The status starts behind the nine characters of "HTTP/1.1 ". If nothing arrived, the
            // string still holds zero bytes and the status becomes 0, which fails the comparison.
            statuses[static_cast<std::size_t>(i)] = std::atoi(head.c_str() + 9);
            char buffer[65536];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) { }
            ::close(fd);
        });
    }
    for (std::thread& t : clients)
        t.join();
    // The kernel keeps this high mark for the life of the process, so it can be read after the
    // load instead of being sampled during it.
    const long peak = memoryOf(server.pid(), "VmHWM:");

    EXPECT_EQ(statuses, (std::vector<int> { 200, 422, 200, 422, 200, 422 }));
    // In bytes, 5 x 2 x 16,777,216 is 167,772,160, and eight connections of 64 KiB plus 1 MiB are
    // 8,912,896. Divided by 1024 that allows 172,544 KiB above base, in the unit that memoryOf
    // returns.
    const long bound = base + (5 * kThreads * kMaxBytes + 8 * ((64 << 10) + (1 << 20))) / 1024;
    EXPECT_LE(peak, bound) << "peak " << peak << " KiB, base " << base << " KiB";
    std::printf("memory: base %ld KiB, peak %ld KiB, bound %ld KiB\n", base, peak, bound);
}

TEST(HostileClient, aTokenFileThatEveryUserCanReadIsUsedWithAWarning)
{
    const std::string tokenFile = TestDatabase::folder() + "/readable-token";
    std::ofstream(tokenFile) << "tok\n";
    // Set explicitly, because the mode of a newly created file depends on the umask of whoever
    // runs the tests.
    std::filesystem::permissions(tokenFile, std::filesystem::perms(0644));
    const std::string errors = TestDatabase::folder() + "/readable-token.err";

    LoudServer server({ "--database", databaseCopy("readable-token"), "--token-file", tokenFile }, errors);

    // A port shows that the server started in spite of the open permissions: they lead to a
    // warning, not to a refusal.
    ASSERT_NE(server.port, 0);
    EXPECT_NE(readFile(errors).find("the token file " + tokenFile + " can be read by every user of this machine"),
        std::string::npos)
        << readFile(errors);
}
