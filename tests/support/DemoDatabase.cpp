/*
 * Makes a Firebird database for a test by running the built demo program through the shell and
 * waiting for it to end. scalar and execute each open an attachment for one statement and drop it
 * again, so the object holds no connection between calls.
 */
#include "tests/support/DemoDatabase.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "server/FirebirdClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FirebirdAttachment.h"

namespace clientpick::testing {

std::string buildArtifact(const std::string& relative)
{
    const char* env = std::getenv("CLIENTPICK_BINARY_DIR");
    // The environment variable wins at run time; when it is unset or empty, the folder compiled in
    // is used.
    const std::string root = env && *env ? env : CLIENTPICK_BINARY_DIR;
    return root + "/" + relative;
}

DemoDatabase::DemoDatabase(std::uint64_t customers, std::uint64_t seed)
    : m_folder(makeTempFolder("clientpick-test"))
    , m_path(m_folder + "/customers.fdb")
{
    const std::string command = shellWord(buildArtifact("bin/clientpick-demo-db")) + " " + shellWord(m_path)
        + " --customers " + std::to_string(customers) + " --seed " + std::to_string(seed) + " 2>/dev/null";
    if (runCommand(command).exitCode != 0)
        throw std::runtime_error("cannot create the demo database: " + command);
}

DemoDatabase::~DemoDatabase()
{
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::int64_t DemoDatabase::scalar(const std::string& sql) const
{
    return FirebirdAttachment(m_path).scalar(sql);
}

void DemoDatabase::execute(const std::string& sql) const
{
    FirebirdAttachment(m_path).execute(sql);
}

} // namespace clientpick::testing
