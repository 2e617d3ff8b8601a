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
        ASSERT_TRUE(results.keep(key, packetOf(1000), results.generation()));
    EXPECT_EQ(results.counts().bytes, 3 * entry);
    ASSERT_TRUE(results.find("a")); // now b is the least recently used
    ASSERT_TRUE(results.keep("d", packetOf(1000), results.generation()));

    EXPECT_FALSE(results.find("b"));
    EXPECT_TRUE(results.find("a"));
    EXPECT_TRUE(results.find("c"));
    EXPECT_TRUE(results.find("d"));
    EXPECT_EQ(results.counts().evictions, 1u);
    EXPECT_LE(results.counts().bytes, results.budget());
    // A result larger than the whole budget is never kept, and pushes nothing out.
    EXPECT_FALSE(results.keep("e", packetOf(3 * entry), results.generation()));
    EXPECT_EQ(results.counts().results, 3u);
    // The same key again replaces its result.
    ASSERT_TRUE(results.keep("a", packetOf(10), results.generation()));
    EXPECT_EQ(results.find("a")->packet->size(), 10u);
    EXPECT_EQ(results.counts().results, 3u);
}

TEST(SharedResults, keepsNothingAcrossADropOrWhileOff)
{
    SharedResults results(1 << 20);
    // Off until the listener hears the events.
    EXPECT_FALSE(results.keep("a", packetOf(10), results.generation()));
    results.setLive(true);
    ASSERT_TRUE(results.keep("a", packetOf(10), results.generation()));

    // A statement that started before a drop may not have seen the change that caused it.
    const std::uint64_t started = results.generation();
    results.dropAll();
    EXPECT_FALSE(results.find("a"));
    EXPECT_FALSE(results.keep("b", packetOf(10), started));
    EXPECT_TRUE(results.keep("b", packetOf(10), results.generation()));

    // Turning off drops everything and finds nothing; turning on again starts empty.
    const std::uint64_t beforeOff = results.generation();
    results.setLive(false);
    EXPECT_FALSE(results.find("b"));
    EXPECT_EQ(results.counts().results, 0u);
    results.setLive(true);
    EXPECT_FALSE(results.find("b"));
    EXPECT_FALSE(results.keep("c", packetOf(10), beforeOff));
}

} // namespace
