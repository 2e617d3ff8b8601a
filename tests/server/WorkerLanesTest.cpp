// clientpick-server's lanes: small requests are answered while every general worker runs a slow
// statement, and no large request is starved by a stream of small ones.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/GetRecordsRequest.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/RawHttp.h"
#include "tests/support/ServerProcess.h"

using namespace clientpick::testing;

namespace {

std::string request(const std::string& provider, const std::string& commandText)
{
    clientpick::packet::GetRecordsRequest body;
    body.count = -1;
    body.options = 1;
    body.commandText = commandText;
    const std::string bytes = clientpick::packet::encodeRequest(body);
    return "POST /v1/providers/" + provider + "/records HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        + "Content-Type: application/x-msgpack\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
}

// Runs until the statement timeout ends it: four copies of the table joined.
const std::string kSlow = "SELECT COUNT(*) FROM CUSTOMER A, CUSTOMER B, CUSTOMER C, CUSTOMER D";

bool answered(int fd)
{
    pollfd p { fd, POLLIN, 0 };
    return ::poll(&p, 1, 0) > 0;
}

// One database for the tests here, made when the first asks for it.
const DemoDatabase& database()
{
    static const DemoDatabase shared(200);
    return shared;
}

struct SmallCase {
    const char* what;
    const char* provider;
    std::string text;
    bool askedBefore; // its cost is known from the last time
};

} // namespace

TEST(WorkerLanes, smallRequestsAreAnsweredWhileEveryGeneralWorkerRunsASlowStatement)
{
    const std::vector<SmallCase> cases {
        { "a lookup by identifier", "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE CUST_ID = 'NOBODY'", false },
        { "a sample page", "DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER", false },
        { "a group list that cost little the last time", "DataSetProvider2",
            "SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1)", true },
        { "a free query that cost little the last time", "DataSetProvider1",
            "SELECT CUST_NAME FROM CUSTOMER WHERE CUST_ID STARTING WITH 'A'", true },
    };
    ServerProcess server(database().path(), { "--threads", "1", "--statement-timeout", "8" });
    ASSERT_NE(server.port(), 0);
    for (const SmallCase& c : cases) {
        // Twice: the first time also attaches the worker to the database.
        for (int i = 0; c.askedBefore && i < 2; ++i)
            ASSERT_EQ(exchange(server.port(), request(c.provider, c.text)).status, 200) << c.what;
    }
    // The one general worker runs a slow statement; a second waits for it.
    std::vector<int> slow;
    for (int i = 0; i < 2; ++i) {
        slow.push_back(connectRaw(server.port(), 60));
        sendAll(slow.back(), request("DataSetProvider1", kSlow));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (const SmallCase& c : cases) {
        const RawAnswer answer = exchange(server.port(), request(c.provider, c.text));

        EXPECT_EQ(answer.status, 200) << c.what << ": " << answer.body;
        EXPECT_FALSE(answered(slow[0])) << c.what << " was answered after the slow statement ended";
    }
    const RawAnswer first = readAnswer(slow[0]);
    EXPECT_EQ(first.status, 422) << first.body;
    for (int fd : slow)
        ::close(fd);
}

TEST(WorkerLanes, everyLargeRequestIsAnsweredUnderAStreamOfSmallOnes)
{
    // Without the one-second reuse every small request runs its statement: one that takes a while
    // and that costs little enough, once measured, to be small.
    ServerProcess server(database().path(), { "--threads", "1", "--small-workers", "1", "--result-reuse", "0" });
    ASSERT_NE(server.port(), 0);
    const std::string small = request("DataSetProvider1",
        "SELECT COUNT(*) FROM (SELECT FIRST 80 CUST_ID FROM CUSTOMER) A, (SELECT FIRST 80 CUST_ID FROM CUSTOMER) B");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(exchange(server.port(), small).status, 200);
    constexpr int kLarge = 3;
    std::atomic<int> largeAnswered { 0 };
    std::atomic<long> smallAfterLarge { 0 };
    std::atomic<int> failures { 0 };
    // More operators asking small things one after another than the two workers can answer at once:
    // small requests always wait.
    std::vector<std::thread> operators;
    for (int i = 0; i < 24; ++i) {
        operators.emplace_back([&] {
            for (int n = 0; n < 3000 && smallAfterLarge < 200; ++n) {
                if (exchange(server.port(), small).status != 200) {
                    ++failures;
                    break;
                }
                if (largeAnswered == kLarge)
                    ++smallAfterLarge;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // More large requests than general workers, each a text of its own (new, so large), at once:
    // they wait for each other as well as for the small ones.
    std::vector<RawAnswer> large(kLarge);
    std::vector<std::thread> askers;
    for (int i = 0; i < kLarge; ++i) {
        askers.emplace_back([&, i] {
            large[static_cast<std::size_t>(i)] = exchange(server.port(),
                request("DataSetProvider1",
                    "SELECT COUNT(*) FROM CUSTOMER A, CUSTOMER B WHERE A.CUST_ID > '" + std::to_string(i) + "'"));
            ++largeAnswered;
        });
    }
    for (std::thread& t : askers)
        t.join();
    for (std::thread& t : operators)
        t.join();

    for (const RawAnswer& answer : large)
        EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(failures, 0);
    EXPECT_GE(smallAfterLarge, 200) << "the small requests stopped before every large one was answered";
}
