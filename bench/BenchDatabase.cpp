/*
 * Keeps Firebird database files on disk between bench runs: one function has another program build
 * a file, the other derives a second file from it. warmCopy therefore needs the path of an
 * existing file, such as benchDatabase returns.
 */
#include "bench/BenchDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "server/ChangeEvents.h"
#include "tests/support/FirebirdAttachment.h"

namespace clientpick::bench {

std::string benchDatabase(const std::string& name, std::uint64_t customers)
{
    const std::string binaryDir = CLIENTPICK_BINARY_DIR;
    const std::string folder = binaryDir + "/bench-data";
    const std::string path = folder + "/" + name + "-" + std::to_string(customers) + ".fdb";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(folder);
        // The tool's standard output goes to stderr, which keeps it out of the figures a bench
        // prints on stdout.
        const std::string command = binaryDir + "/bin/clientpick-demo-db " + path + " --customers "
            + std::to_string(customers) + " --seed 1 >&2";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "cannot create %s\n", path.c_str());
            std::exit(1);
        }
    }
    return path;
}

std::string warmCopy(const std::string& path)
{
    // Drops the four characters of ".fdb": customers-8000.fdb gives customers-8000-warm.fdb.
    const std::string copy = path.substr(0, path.size() - 4) + "-warm.fdb";
    // Existence is tested first because last_write_time throws for a missing file.
    if (!std::filesystem::exists(copy)
        || std::filesystem::last_write_time(copy) < std::filesystem::last_write_time(path)) {
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        clientpick::testing::FirebirdAttachment attachment(copy);
        for (const std::string& statement : clientpick::server::changeEventStatements())
            attachment.execute(statement);
    }
    return copy;
}

} // namespace clientpick::bench
