#pragma once

#include <cstdint>
#include <string>

#include "tests/support/TempFolder.h"

namespace clientpick::testing {

// A demo database made by clientpick-demo-db in a temporary folder of its own, removed at the end.
// Every test process makes its own, so tests that run side by side never share a database file.
class DemoDatabase {
public:
    explicit DemoDatabase(std::uint64_t customers = 500, std::uint64_t seed = 7);
    ~DemoDatabase();
    DemoDatabase(const DemoDatabase&) = delete;
    DemoDatabase& operator=(const DemoDatabase&) = delete;

    // The database file.
    const std::string& path() const { return m_path; }
    // The temporary folder that holds it; other files of a test may go there too.
    const std::string& folder() const { return m_folder; }

    // Runs a statement that returns one integer, on an attachment of its own.
    std::int64_t scalar(const std::string& sql) const;
    // Runs a statement in a read-write transaction of its own that commits.
    void execute(const std::string& sql) const;

private:
    std::string m_folder;
    std::string m_path;
};

// A file of the build tree: "bin/clientpick-demo-db", "lib/libClientPickProvider.so".
std::string buildArtifact(const std::string& relative);

} // namespace clientpick::testing
