#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <sys/wait.h>

namespace {

std::string binaryDir()
{
    const char* binary = std::getenv("CLIENTPICK_BINARY_DIR");
    return binary && *binary ? binary : CLIENTPICK_BINARY_DIR;
}

int run(const std::string& arguments)
{
    const std::string command = binaryDir() + "/bin/clientpick-demo-db " + arguments + " 2>/dev/null";
    return WEXITSTATUS(std::system(command.c_str()));
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(DemoDbCommand, keepsAnExistingFileUnlessForcedAndReplacesItWhenForced)
{
    char folder[] = "/tmp/clientpick-demo-db-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/demo.fdb";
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
    EXPECT_EQ(run(path + " --customers many"), 2);
    std::filesystem::remove_all(folder);
}

// The package's desk copy of the demo database: operators may read the file but not write it, and
// several of them open it in process at once. The engine must then open it without writing a byte.
TEST(DemoDbCommand, readOnlyDatabaseIsServedWithoutWritingTheFileAlsoToAUserWhoMayOnlyReadIt)
{
    char folder[] = "/tmp/clientpick-demo-db-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/demo.fdb";
    ASSERT_EQ(run(path + " --customers 20 --read-only"), 0);
    std::filesystem::permissions(path,
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    const std::string before = fileBytes(path);
    const std::string check = binaryDir() + "/bin/clientpick-server --check --database " + path + " >&2";

    EXPECT_EQ(WEXITSTATUS(std::system(check.c_str())), 0);
    EXPECT_TRUE(fileBytes(path) == before) << "the check wrote to the read-only database";
    if (::geteuid() == 0) {
        // root may write any file; an ordinary user (nobody) shows what a desk may do.
        std::filesystem::permissions(folder, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
            std::filesystem::perm_options::add);
        const std::string locks = std::string(folder) + "/locks";
        std::filesystem::create_directory(locks);
        ASSERT_EQ(::chown(locks.c_str(), 65534, 65534), 0);
        const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups env FIREBIRD_LOCK=" + locks
            + " FIREBIRD_TMP=" + locks + " " + check;
        EXPECT_EQ(WEXITSTATUS(std::system(asNobody.c_str())), 0);
        EXPECT_TRUE(fileBytes(path) == before);
    }
    std::filesystem::remove_all(folder);
}
