// The page cache that clientpick-demo-db gives a database: one that holds it where the memory is
// there, and never one that turns the system's file cache off.

#include <gtest/gtest.h>

#include <cstdint>

#include "server/PageCache.h"

namespace {

using clientpick::server::pageBuffersToHold;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

TEST(DemoPageCache, holdsTheDatabaseBelowTheThresholdAndWithinAQuarterOfTheMemory)
{
    struct Case {
        std::uint64_t databaseBytes;
        std::uint64_t threshold;
        std::uint64_t memory;
        std::uint64_t pages;
    };
    const Case cases[] = {
        { 1 * kMiB, 65536, 24 * kGiB, 2048 }, // a small database gets the floor
        { 80 * kMiB, 65536, 24 * kGiB, 12800 }, // 10,240 pages and a quarter more
        { 864 * kMiB, 65536, 24 * kGiB, 65535 }, // 1,000,000 customers: one page below the threshold
        { 512 * kMiB, 65536, 24 * kGiB, 65535 }, // exactly at the threshold with the quarter: below it
        { 864 * kMiB, 262144, 24 * kGiB, 138240 }, // a raised threshold lets the cache hold it
        { 864 * kMiB, 262144, 2 * kGiB, 65536 }, // but not beyond a quarter of the machine's memory
        { 864 * kMiB, 262144, 0, 138240 }, // memory unknown: no bound from it
        { 864 * kMiB, 0, 24 * kGiB, 138240 }, // the file cache is never on: nothing to keep below
        { 1 * kMiB, 65536, 16 * kMiB, 2048 }, // never under the floor
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageBuffersToHold(c.databaseBytes, 8192, c.threshold, c.memory), c.pages)
            << c.databaseBytes << " bytes, threshold " << c.threshold << ", memory " << c.memory;
        if (c.threshold) {
            EXPECT_LT(pageBuffersToHold(c.databaseBytes, 8192, c.threshold, c.memory), c.threshold);
        }
    }
}

TEST(DemoPageCache, readsTheEnginesDefaultThreshold)
{
    // The machine's firebird.conf leaves FileSystemCacheThreshold at its default.
    EXPECT_EQ(clientpick::server::fileSystemCacheThreshold("/nonexistent/customers.fdb"), 65536u);
}

} // namespace
