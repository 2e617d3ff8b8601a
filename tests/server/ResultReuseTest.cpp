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
