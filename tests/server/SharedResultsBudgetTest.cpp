// The shared results on their own: the budget of bytes, least recently used out first, and no
// result kept across a drop or while the cache is off.

#include <gtest/gtest.h>

#include "server/SharedResults.h"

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

} // namespace

namespace {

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
