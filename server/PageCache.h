#pragma once

#include <cstdint>
#include <string>

namespace clientpick::server {

// Firebird reads a database through the system's file cache only while its page cache is smaller
// than FileSystemCacheThreshold (pages, default 65536): at or above it the engine opens the file
// with O_DIRECT, and every page that its own cache misses goes to the disk.

// The engine's default FileSystemCacheThreshold.
inline constexpr std::uint64_t kDefaultFileSystemCacheThreshold = 65536;

// FileSystemCacheThreshold for database as this process's engine reads its configuration
// (databases.conf over firebird.conf). For a database on a Firebird server this is the client's
// own configuration, which says nothing certain about the server's. 0 when the file cache is never
// used. Never throws: the default when the configuration cannot be read.
std::uint64_t fileSystemCacheThreshold(const std::string& database);

// The page cache, in pages of pageSize bytes, that holds a database of databaseBytes and a quarter
// more, at least 2,048 pages, at most a quarter of physicalBytes (0: unknown, no such bound), and
// below a threshold other than 0, so that the system's file cache stays on.
std::uint64_t pageBuffersToHold(
    std::uint64_t databaseBytes, std::uint64_t pageSize, std::uint64_t threshold, std::uint64_t physicalBytes);

// The machine's physical memory in bytes, 0 when it cannot be told.
std::uint64_t physicalMemoryBytes();

} // namespace clientpick::server
