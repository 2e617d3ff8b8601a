// Every kept input of the fuzzers (the seed corpora and the inputs that once found a fault) replays
// through the same entries the fuzzers call, so a fault found once stays fixed.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/FuzzEntries.h"

namespace clientpick::fuzz {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

struct Case {
    std::string target;
    fs::path file;
};

std::vector<Case> keptInputs()
{
    std::vector<Case> cases;
    for (const char* folder : { "corpus", "regressions" }) {
        const fs::path root = fs::path(CLIENTPICK_SOURCE_DIR) / "fuzz" / folder;
        for (const fs::directory_entry& targetDir : fs::directory_iterator(root))
            if (targetDir.is_directory())
                for (const fs::directory_entry& file : fs::directory_iterator(targetDir.path()))
                    if (file.is_regular_file() && file.path().filename().string()[0] != '.')
                        cases.push_back({ targetDir.path().filename().string(), file.path() });
    }
    return cases;
}

TEST(FuzzRegression, EveryKeptInputGoesThroughItsDecoderWithoutAFault)
{
    const std::vector<Case> cases = keptInputs();
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const Entry entry = entryFor(c.target);
        ASSERT_NE(entry, nullptr) << "no fuzz entry named " << c.target;
        EXPECT_NO_THROW(entry(readBytes(c.file)));
    }
}

} // namespace
} // namespace clientpick::fuzz
