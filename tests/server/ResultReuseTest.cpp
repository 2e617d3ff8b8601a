// The result kept for the same text, provider and count: the second of two identical statements
// gets it, for at most ResultReuse, and only when the setting allows.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/server/ModuleServer.h"
#include "tests/server/TestDatabase.h"
#include "tests/server/TestPacket.h"

using namespace clientpick::testing;

namespace {

const char* kMember = "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'TP' ORDER BY CUST_ID";

std::string firstName(ModuleServer& server, const char* provider = "DataSetProvider1", const char* text = kMember)
{
    return decodeTestPacket(server.open(provider, text)).text(0, "CUST_NAME");
}

void renameFirstCustomer(const std::string& name)
{
    TestDatabase::execute("UPDATE CUSTOMER SET CUST_NAME = '" + name
        + "' WHERE CUST_ID = (SELECT MIN(CUST_ID) FROM CUSTOMER WHERE CUST_ID STARTING WITH 'TP')");
}

} // namespace

TEST(ResultReuse, theSecondIdenticalStatementWithinASecondGetsTheFirstsResult)
{
    ModuleServer server({ { "Database", TestDatabase::path() } });
    const std::string before = firstName(server);
    renameFirstCustomer("改名");

    EXPECT_EQ(firstName(server), before);
    // Another provider or another text runs anew.
    EXPECT_EQ(firstName(server, "DataSetProvider2"), "改名");
    EXPECT_EQ(firstName(server, "DataSetProvider1",
                  "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'TP' "
                  "ORDER BY CUST_ID, CUST_NAME"),
        "改名");
}

// The start-up sends its group statement as "... Order by 1" and then as "... ORDER BY 1": words in
// another case and other white space are the same statement; a literal in another case is not.
TEST(ResultReuse, textsThatDifferOnlyInTheCaseOfWordsOrInWhiteSpaceAreOneStatement)
{
    ModuleServer server({ { "Database", TestDatabase::path() } });
    const std::string before = firstName(server);
    renameFirstCustomer("改名");

    EXPECT_EQ(firstName(server, "DataSetProvider1",
                  "select *  from customer\n WHERE SUBSTR(cust_id,1, 2) = 'TP' order by CUST_ID "),
        before);
    // Now the kept result is the one above, under the same key.
    EXPECT_EQ(firstName(server), before);
    EXPECT_EQ(firstName(server, "DataSetProvider1",
                  "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'tp' OR CUST_ID STARTING WITH 'TP' "
                  "ORDER BY CUST_ID"),
        "改名");
}

TEST(ResultReuse, theTimeCountsFromTheMomentTheResultWasCompleteNotFromTheStatementsStart)
{
    // A statement that runs longer than the window and tells when it started.
    const char* slow = "SELECT CURRENT_TIMESTAMP, (SELECT COUNT(*) FROM CUSTOMER A, CUSTOMER B) FROM RDB$DATABASE";
    ModuleServer server({ { "Database", TestDatabase::path() }, { "ResultReuse", "250" } });
    const auto started = std::chrono::steady_clock::now();
    const std::string first = server.open("DataSetProvider1", slow);
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(300))
        GTEST_SKIP() << "the statement ran within the window";

    EXPECT_EQ(server.open("DataSetProvider1", slow), first);
}

TEST(ResultReuse, aKeptResultIsNotGivenOnceItsTimeIsUpOrWhenSwitchedOff)
{
    ModuleServer kept({ { "Database", TestDatabase::path() }, { "ResultReuse", "200" } });
    ModuleServer off({ { "Database", TestDatabase::path() }, { "ResultReuse", "0" } });
    firstName(kept);
    firstName(off);
    renameFirstCustomer("改名");

    EXPECT_EQ(firstName(off), "改名");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(firstName(kept), "改名");
}

TEST(ResultReuse, aKeptResultIsLetGoWhenItsWindowEndsWithoutAnotherCall)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "resident memory under AddressSanitizer holds its quarantine";
#endif
    auto residentKiB = [] {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        }
        return -1L;
    };
    ModuleServer server({ { "Database", TestDatabase::path() } });
    firstName(server);
    const long before = residentKiB();

    // About 64 MB, kept for a second after it is handed out.
    const std::size_t size
        = server
              .open("DataSetProvider1",
                  "SELECT CAST(LPAD('', 8000, 'x') AS VARCHAR(8000)) AS WIDE FROM CUSTOMER A, CUSTOMER B ROWS 8000")
              .size();
    const long holding = residentKiB();
    long after = holding;
    for (int i = 0; i < 100 && after > before + 32 * 1024; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = residentKiB();
    }

    ASSERT_GT(size, 60'000'000u);
    EXPECT_GT(holding, before + 48 * 1024) << "the result should be kept during its window";
    EXPECT_LT(after, before + 32 * 1024) << "RSS KiB before " << before << ", holding " << holding;
}

namespace {

const std::string kGroup = "SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1";

// A customer of a group of its own while it lives, so that the group statement's answer changes.
class AddedCustomer {
public:
    AddedCustomer() { TestDatabase::execute("INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('Q000000001', '加')"); }
    ~AddedCustomer() { TestDatabase::execute("DELETE FROM CUSTOMER WHERE CUST_ID = 'Q000000001'"); }
    AddedCustomer(const AddedCustomer&) = delete;
    AddedCustomer& operator=(const AddedCustomer&) = delete;
};

// About `megabytes` MB in one packet named `name`, each row with the number of customers.
std::string wideStatement(int megabytes, const std::string& name)
{
    return "SELECT (SELECT COUNT(*) FROM CUSTOMER) AS N, CAST(LPAD('', 8000, 'x') AS VARCHAR(8000)) AS " + name
        + " FROM CUSTOMER A, CUSTOMER B ROWS " + std::to_string(megabytes * 125);
}

} // namespace

// The start-up sends the field change's group statement, the first group's two member statements and
// then its own group statement: the member packets in between leave the group's result kept.
TEST(ResultReuse, theStartUpsSecondGroupStatementGetsTheFirstsResultAfterItsMemberStatements)
{
    ModuleServer server({ { "Database", TestDatabase::path() } });
    const std::string groups = server.open("DataSetProvider2", kGroup + ") Order by 1");
    const std::string member = "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = '"
        + decodeTestPacket(groups).text(0, "ID") + "' ORDER BY CUST_ID";
    const std::string members = server.open("DataSetProvider1", member);
    server.open("DataSetProvider1", member);
    AddedCustomer added;

    EXPECT_EQ(server.open("DataSetProvider2", kGroup + ") ORDER BY 1"), groups);
    EXPECT_EQ(server.open("DataSetProvider1", member), members);
    // A text that was never asked runs, and sees the change.
    EXPECT_NE(server.open("DataSetProvider2", kGroup + ")  ORDER BY 1 DESC"), groups);
}

// The newest result is kept whatever its size; beside it the older ones hold at most 16 MiB, the
// small ones staying when a large one goes.
TEST(ResultReuse, aLargeOlderResultGoesWhileTheSmallOnesBesideItStay)
{
    ModuleServer server({ { "Database", TestDatabase::path() } });
    const std::string groups = server.open("DataSetProvider2", kGroup + ") Order by 1");
    const std::string older = server.open("DataSetProvider1", wideStatement(20, "OLDER"));
    const std::string sample = server.open("DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER");
    const std::string newest = server.open("DataSetProvider1", wideStatement(20, "NEWEST"));
    AddedCustomer added;

    ASSERT_GT(older.size(), 20'000'000u);
    EXPECT_EQ(server.open("DataSetProvider1", wideStatement(20, "NEWEST")), newest);
    EXPECT_EQ(server.open("DataSetProvider2", kGroup + ") ORDER BY 1"), groups);
    EXPECT_EQ(server.open("DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER"), sample);
    EXPECT_NE(server.open("DataSetProvider1", wideStatement(20, "OLDER")), older);
}

// Each call renews the window of every kept result, up to five windows after it was complete.
TEST(ResultReuse, callsThatFollowEachOtherKeepTheResultsUpToFiveWindows)
{
    ModuleServer renewed({ { "Database", TestDatabase::path() }, { "ResultReuse", "1000" } });
    ModuleServer bounded({ { "Database", TestDatabase::path() }, { "ResultReuse", "100" } });
    const std::string kept = renewed.open("DataSetProvider2", kGroup + ")");
    bounded.open("DataSetProvider2", kGroup + ")");
    AddedCustomer added;
    const auto started = std::chrono::steady_clock::now();
    // Calls a tenth of a second apart, for more than one window of the first server and more than
    // five of the second.
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1500)) {
        renewed.open("DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER");
        bounded.open("DataSetProvider1", "SELECT First 10 Skip 0 * FROM CUSTOMER");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    EXPECT_EQ(renewed.open("DataSetProvider2", kGroup + ")"), kept);
    EXPECT_NE(bounded.open("DataSetProvider2", kGroup + ")"), kept);
}
