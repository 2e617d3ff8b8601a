// The shared results on their own: the budget of bytes, what costs least to rebuild per byte out
// first, no result kept across a drop, while the cache is off or past its age, and one text built
// once at a time.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "server/ResultBudget.h"
#include "server/SharedResults.h"

using clientpick::server::kMinResultBudget;
using clientpick::server::resultBudgetFor;
using clientpick::server::SharedResults;

namespace {

SharedResults::Result packetOf(std::size_t bytes)
{
    return { std::make_shared<const std::string>(bytes, 'x'), 1 };
}

TEST(SharedResults, staysWithinItsBudgetAndLetsTheLeastRecentlyUsedGoFirst)
{
    const std::uint64_t entry = 1000 + 1 + SharedResults::kEntryOverhead; // a packet, a key of one byte
    SharedResults results(3 * entry);
    results.setLive(true);
    for (const char* key : { "a", "b", "c" })
        ASSERT_TRUE(results.keep(key, packetOf(1000), results.ticket()));
    EXPECT_EQ(results.counts().bytes, 3 * entry);
    ASSERT_TRUE(results.find("a")); // now b is the least recently used
    ASSERT_TRUE(results.keep("d", packetOf(1000), results.ticket()));

    EXPECT_FALSE(results.find("b"));
    EXPECT_TRUE(results.find("a"));
    EXPECT_TRUE(results.find("c"));
    EXPECT_TRUE(results.find("d"));
    EXPECT_EQ(results.counts().evictions, 1u);
    EXPECT_LE(results.counts().bytes, results.budget());
    // A result larger than the whole budget is never kept, and pushes nothing out.
    EXPECT_FALSE(results.keep("e", packetOf(3 * entry), results.ticket()));
    EXPECT_EQ(results.counts().results, 3u);
    // The same key again replaces its result.
    ASSERT_TRUE(results.keep("a", packetOf(10), results.ticket()));
    EXPECT_EQ(results.find("a")->packet->size(), 10u);
    EXPECT_EQ(results.counts().results, 3u);
}

TEST(SharedResults, keepsNothingAcrossADropOrWhileOff)
{
    SharedResults results(1 << 20);
    // Off until the listener hears the events.
    EXPECT_FALSE(results.keep("a", packetOf(10), results.ticket()));
    results.setLive(true);
    ASSERT_TRUE(results.keep("a", packetOf(10), results.ticket()));

    // A statement that started before a drop may not have seen the change that caused it.
    const SharedResults::Ticket started = results.ticket();
    results.dropAll();
    EXPECT_FALSE(results.find("a"));
    EXPECT_FALSE(results.keep("b", packetOf(10), started));
    EXPECT_TRUE(results.keep("b", packetOf(10), results.ticket()));

    // Turning off drops everything and finds nothing; turning on again starts empty.
    const SharedResults::Ticket beforeOff = results.ticket();
    results.setLive(false);
    EXPECT_FALSE(results.find("b"));
    EXPECT_EQ(results.counts().results, 0u);
    results.setLive(true);
    EXPECT_FALSE(results.find("b"));
    EXPECT_FALSE(results.keep("c", packetOf(10), beforeOff));
}

// Results priced by what they cost to build again per byte: with equal bytes the one built slower
// stays, with equal building times the smaller, and a result asked for again is worth more.
TEST(SharedResults, letsTheResultThatCostsLeastToRebuildPerByteGoFirst)
{
    using std::chrono::microseconds;
    auto result = [](std::size_t bytes, long micros) {
        return SharedResults::Result { std::make_shared<const std::string>(bytes, 'x'), 1, microseconds(micros) };
    };
    const std::uint64_t overhead = 1 + SharedResults::kEntryOverhead;
    SharedResults results(100 + 10'000 + 10'000 + 3 * overhead);
    results.setLive(true);
    ASSERT_TRUE(results.keep("g", result(100, 1'500'000), results.ticket())); // a group: small, dear
    ASSERT_TRUE(results.keep("m", result(10'000, 1'500'000), results.ticket())); // a member packet
    ASSERT_TRUE(results.keep("f", result(10'000, 100'000), results.ticket())); // as large, built fast

    // The newcomer makes room by the cheapest per byte: the fast one, then the member packet.
    ASSERT_TRUE(results.keep("n", result(10'000, 1'000), results.ticket()));
    EXPECT_FALSE(results.find("f"));
    EXPECT_TRUE(results.find("m"));
    ASSERT_TRUE(results.keep("o", result(10'000, 1'000), results.ticket()));
    EXPECT_TRUE(results.find("g"));
    EXPECT_FALSE(results.find("n")) << "n cost least per byte, m has been asked for again";
    EXPECT_TRUE(results.find("m"));
    EXPECT_TRUE(results.find("o"));
    EXPECT_EQ(results.counts().evictions, 2u);
}

// The budget when the command line sets none: 4 times the table's packet, at least the floor, at
// most an eighth of the machine's memory (and never below the floor for that).
TEST(ResultBudget, isFourTablesWithinTheFloorAndAnEighthOfTheMemory)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    struct Case {
        std::uint64_t table, physical, budget;
    };
    for (const Case& c : {
             Case { 0, 0, kMinResultBudget }, // nothing known
             Case { 51 * MiB, 24'000 * MiB, kMinResultBudget }, // 100,000 customers
             Case { 515 * MiB, 24'000 * MiB, 2'060 * MiB }, // 1,000,000 customers
             Case { 515 * MiB, 0, 2'060 * MiB }, // the machine does not tell
             Case { 515 * MiB, 8'192 * MiB, 1'024 * MiB }, // a smaller machine bounds it
             Case { 515 * MiB, 1'024 * MiB, kMinResultBudget }, // never below the floor
         }) {
        EXPECT_EQ(resultBudgetFor(c.table, c.physical), c.budget) << c.table << " " << c.physical;
    }
}

// Only results grouped by a stored column of the table are kept and found; a sample has no field.
TEST(SharedResults, keepsOnlyWhatIsGroupedByAStoredColumn)
{
    SharedResults results(1 << 20);
    results.setLive(true, { "CUST_ID", "CUST_NAME" });

    EXPECT_TRUE(results.keep("sample", packetOf(10), results.ticket()));
    EXPECT_TRUE(results.keep("member", packetOf(10), results.ticket(), "CUST_NAME"));
    // A context variable or a computed column in the field's place.
    for (const char* field : { "CURRENT_TIME", "SALES_NAME", "cust_name" })
        EXPECT_FALSE(results.keep(std::string("by ") + field, packetOf(10), results.ticket(), field)) << field;

    EXPECT_TRUE(results.find("member", "CUST_NAME"));
    EXPECT_FALSE(results.find("member", "SALES_NAME"));
    EXPECT_TRUE(results.find("sample"));
    // Turned on again with other columns, nothing of before is found.
    results.setLive(true, { "CUST_ID" });
    EXPECT_FALSE(results.find("member", "CUST_NAME"));
}

// The last wall: a result is not found once its statement started longer ago than the age bound.
TEST(SharedResults, findsNoResultOlderThanItsAgeBound)
{
    SharedResults results(1 << 20, std::chrono::minutes(5));
    results.setLive(true);
    SharedResults::Ticket old = results.ticket();
    old.started -= std::chrono::minutes(6);
    ASSERT_TRUE(results.keep("old", packetOf(10), old));
    ASSERT_TRUE(results.keep("new", packetOf(10), results.ticket()));

    EXPECT_FALSE(results.find("old"));
    EXPECT_TRUE(results.find("new"));
    EXPECT_EQ(results.counts().expired, 1u);
    EXPECT_EQ(results.counts().results, 1u);
}

} // namespace

// One text is built once at a time: a caller that misses while another builds the same key waits,
// and gets that result when no drop came during its statement and it is within the age bound (also
// when it is too large to keep); else, or when the builder gives up, it looks again and builds it
// itself.
TEST(SharedResults, aMissWaitsForTheSameTextBuiltElsewhereAndGetsItOnlyWhenSound)
{
    struct Case {
        const char* name;
        std::size_t bytes; // of the leader's result
        bool dropDuring, abandoned, pastItsAge;
        bool followerGetsIt;
    };
    for (const Case& c : {
             Case { "kept", 100, false, false, false, true },
             Case { "too large to keep", 4000, false, false, false, true },
             Case { "a drop during the statement", 100, true, false, false, false },
             Case { "the statement failed", 100, false, true, false, false },
             Case { "started beyond the age bound", 100, false, false, true, false },
         }) {
        SharedResults results(2000);
        results.setLive(true, { "CUST_ID" });
        bool leads = false;
        ASSERT_FALSE(results.findOrWait("m", "CUST_ID", leads));
        ASSERT_TRUE(leads) << c.name;
        SharedResults::Ticket ticket = results.ticket();
        if (c.pastItsAge)
            ticket.started -= SharedResults::kDefaultMaxAge + std::chrono::minutes(1);

        std::optional<SharedResults::Result> got;
        bool followerLeads = true;
        std::thread follower([&] { got = results.findOrWait("m", "CUST_ID", followerLeads); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (results.counts().waiting == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(results.counts().waiting, 1u) << c.name;
        // Another text is not held up by it.
        bool otherLeads = false;
        EXPECT_FALSE(results.findOrWait("n", "CUST_ID", otherLeads));
        EXPECT_TRUE(otherLeads) << c.name;

        if (c.dropDuring)
            results.dropAll();
        if (c.abandoned)
            results.abandon("m");
        else
            results.keep("m", packetOf(c.bytes), ticket, "CUST_ID");
        follower.join();

        EXPECT_EQ(got.has_value(), c.followerGetsIt) << c.name;
        EXPECT_EQ(followerLeads, !c.followerGetsIt) << c.name << ": it builds the result itself";
        if (got) {
            EXPECT_EQ(got->packet->size(), c.bytes) << c.name;
        }
        EXPECT_EQ(results.counts().waited, c.followerGetsIt ? 1u : 0u) << c.name;
    }
}

// A cache that is off makes nobody wait nor lead.
TEST(SharedResults, whileOffNobodyWaitsNorLeads)
{
    SharedResults results(2000);
    bool leads = true;
    EXPECT_FALSE(results.findOrWait("m", "", leads));
    EXPECT_FALSE(leads);
    results.setLive(true, { "CUST_ID" });
    EXPECT_FALSE(results.findOrWait("m", "SALES_NAME", leads)) << "not a stored column";
    EXPECT_FALSE(leads);
}
