#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include "tests/support/TempFolder.h"

namespace {

using clientpick::testing::TempFolder;

int run(const std::string& arguments)
{
    const char* binary = std::getenv("CLIENTPICK_BINARY_DIR");
    const std::string command = std::string(binary && *binary ? binary : CLIENTPICK_BINARY_DIR)
        + "/bin/clientpick-demo-db " + arguments + " 2>/dev/null";
    return WEXITSTATUS(std::system(command.c_str()));
}

} // namespace

TEST(DemoDbCommand, keepsAnExistingFileUnlessForcedAndReplacesItWhenForced)
{
    const TempFolder folder("clientpick-demo-db-test");
    const std::string path = (folder.path() / "demo.fdb").string();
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
}
