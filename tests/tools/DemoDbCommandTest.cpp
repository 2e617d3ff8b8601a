#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace clientpick::testing;

std::string binaryDir()
{
    const char* binary = std::getenv("CLIENTPICK_BINARY_DIR");
    // The environment variable wins over the path compiled in; an empty one counts as unset.
    return binary && *binary ? binary : CLIENTPICK_BINARY_DIR;
}

int run(const std::string& arguments)
{
    return runCommand(shellWord(binaryDir() + "/bin/clientpick-demo-db") + " " + arguments + " 2>/dev/null").exitCode;
}

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(DemoDbCommand, keepsAnExistingFileUnlessForcedAndReplacesItWhenForced)
{
    const TempFolder folder("clientpick-demo-db-test");
    const std::string path = (folder.path() / "demo.fdb").string();
    // Fourteen bytes that are no database: the command has to refuse because the file exists,
    // whatever it contains, and the size shows whether it was touched.
    std::ofstream(path) << "not a database";

    const int refused = run(path + " --customers 10");
    const auto keptSize = std::filesystem::file_size(path);
    const int forced = run(path + " --customers 10 --force");
    const auto newSize = std::filesystem::file_size(path);

    EXPECT_EQ(refused, 1);
    EXPECT_EQ(keptSize, std::string("not a database").size());
    EXPECT_EQ(forced, 0);
    EXPECT_GT(newSize, 100000u);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    // A malformed count gives status 2, distinct from the 1 for a refused overwrite.
    EXPECT_EQ(run(path + " --customers many"), 2);
}

// The package's desk copy of the demo database: operators may read the file but not write it, and
// several of them open it in process at once. The engine must then open it without writing a byte.
TEST(DemoDbCommand, readOnlyDatabaseIsServedWithoutWritingTheFileAlsoToAUserWhoMayOnlyReadIt)
{
    namespace fs = std::filesystem;
    const TempFolder folder("clientpick-demo-db-test");
    const std::string path = (folder.path() / "demo.fdb").string();
    ASSERT_EQ(run(path + " --customers 20 --read-only"), 0);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = fileBytes(path);
    ChildProcess asOwner({ binaryDir() + "/bin/clientpick-server", "--check", "--database", path });

    EXPECT_EQ(asOwner.wait(120), 0) << asOwner.errors();
    EXPECT_TRUE(fileBytes(path) == before) << "the check wrote to the read-only database";
    if (::geteuid() == 0) {
        // root may write any file; an ordinary user (nobody) shows what a desk may do. nobody runs a
        // copy of the server, as the build tree may lie where nobody cannot reach it.
        fs::permissions(folder.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        const std::string server = copyForEveryUser("bin/clientpick-server", folder.path() / "installed");
        const std::string locks = (folder.path() / "locks").string();
        fs::create_directory(locks);
        ASSERT_EQ(::chown(locks.c_str(), kNobody, kNobody), 0);
        std::vector<std::string> desk = asNobody();
        desk.insert(desk.end(), { server, "--check", "--database", path });
        ChildProcess asDesk(desk, { "FIREBIRD_LOCK=" + locks, "FIREBIRD_TMP=" + locks });
        EXPECT_EQ(asDesk.wait(120), 0) << asDesk.errors();
        EXPECT_TRUE(fileBytes(path) == before);
    }
}
