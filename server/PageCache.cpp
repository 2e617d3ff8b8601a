/*
 * Works out how many pages Firebird's page cache should hold, from the database's size, the
 * machine's memory and the engine's configured threshold for using the system's file cache.
 */
#include "server/PageCache.h"

#include <algorithm>

#include <unistd.h>

#include "server/FirebirdClient.h"

namespace clientpick::server {

std::uint64_t fileSystemCacheThreshold(const std::string& database)
{
    Firebird::IConfigManager* config = firebirdMaster()->getConfigManager();
    if (!config)
        return kDefaultFileSystemCacheThreshold;
    Firebird::IFirebirdConf* conf = config->getDatabaseConf(database.c_str());
    if (!conf)
        conf = config->getFirebirdConf();
    if (!conf)
        return kDefaultFileSystemCacheThreshold;
    // getKey answers ~0u for a name this engine does not know; the default then stands in.
    const unsigned key = conf->getKey("FileSystemCacheThreshold");
    const ISC_INT64 value
        = key == ~0u ? static_cast<ISC_INT64>(kDefaultFileSystemCacheThreshold) : conf->asInteger(key);
    conf->release();
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

std::uint64_t pageBuffersToHold(
    std::uint64_t databaseBytes, std::uint64_t pageSize, std::uint64_t threshold, std::uint64_t physicalBytes)
{
    const std::uint64_t pages = pageSize ? databaseBytes / pageSize : 0;
    std::uint64_t buffers = std::max<std::uint64_t>(pages + pages / 4, 2048);
    if (physicalBytes && pageSize)
        buffers = std::min(buffers, std::max<std::uint64_t>(physicalBytes / 4 / pageSize, 2048));
    // Applied last so that it overrides even the 2,048 minimum. An 8 GiB database with 8 KiB pages
    // asks for 1,310,720 buffers; 16 GiB of memory cuts that to 524,288, and a threshold of 65,536
    // to 65,535.
    if (threshold > 0)
        buffers = std::min(buffers, threshold - 1);
    return buffers;
}

std::uint64_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

} // namespace clientpick::server
