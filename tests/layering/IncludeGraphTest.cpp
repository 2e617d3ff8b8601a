/*
 * Holds the real source tree to the include rules, and proves on small graphs and a temporary tree
 * that the search and the reading can be relied on for that. The hand-written graphs go straight
 * to layeringBreaks without touching the disk, while the temporary tree exercises readIncludeGraph
 * alone. A failure in the real tree therefore points at an include, provided the other tests pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/layering/IncludeGraph.h"

using namespace clientpick::testing;

namespace {

// Comparing the described text checks the chain, the rule and the order of the breaks in one go.
std::vector<std::string> descriptions(const IncludeGraph& graph)
{
    std::vector<std::string> texts;
    for (const LayeringBreak& b : layeringBreaks(graph))
        texts.push_back(describe(b));
    return texts;
}

} // namespace

TEST(Layering, theSourceTreeKeepsTheArchitecture)
{
    const IncludeGraph graph = readIncludeGraph(CLIENTPICK_SOURCE_DIR);

    // The reading found the tree: a graph of a few files would pass for the wrong reason.
    ASSERT_GT(graph.size(), 200u);
    // One known edge shows that includes were resolved too: a graph with all its files but empty
    // lists would contain no break either.
    const auto library = graph.find("library/ClientPick.cpp");
    ASSERT_NE(library, graph.end());
    EXPECT_NE(
        std::find(library->second.begin(), library->second.end(), "dialog/FrmClientPick.h"), library->second.end());

    // A failure for each break, so that one run lists them all.
    for (const LayeringBreak& b : layeringBreaks(graph))
        ADD_FAILURE() << describe(b);
}

TEST(Layering, everyDataAwareGridFileOnTheAllowListExists)
{
    // The list is compared as text, so an entry for a file that has moved would exempt nothing and
    // go unnoticed.
    for (const std::string& file : kDataAwareGridFiles)
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(CLIENTPICK_SOURCE_DIR) / file)) << file;
}

TEST(Layering, findsEachForbiddenTieDirectOrThroughOtherFilesWithItsChain)
{
    struct Case {
        const char* what;
        IncludeGraph graph;
        std::vector<std::string> expected;
    };
    // Each key is a starting point as well. In the second case tools/T.h also reaches data/, but
    // no rule forbids that to tools/, so only the server's line is expected.
    const Case cases[] = {
        { "data includes the framework", { { "data/A.cpp", { "data/A.h", "framework/TForm.h" } }, { "data/A.h", {} } },
            { "data/A.cpp -> framework/TForm.h breaks: data/ never reaches framework/ or dialog/" } },
        { "server reaches data through a tool's header",
            { { "server/S.cpp", { "tools/T.h" } }, { "tools/T.h", { "data/TField.h" } } },
            { "server/S.cpp -> tools/T.h -> data/TField.h breaks: server/ never reaches data/, framework/ or "
              "dialog/" } },
        { "protocol includes the server", { { "protocol/P.h", { "protocol/Errors.h", "server/ServerErrors.h" } } },
            { "protocol/P.h -> server/ServerErrors.h breaks: protocol/ reaches nothing of ours outside protocol/" } },
        { "a control of the framework reaches data through the grid's internals",
            { { "framework/TEdit.cpp", { "framework/TCustomDBGrid_p.h" } },
                { "framework/TCustomDBGrid_p.h", { "data/TDataLink.h" } } },
            { "framework/TEdit.cpp -> framework/TCustomDBGrid_p.h -> data/TDataLink.h breaks: framework/ reaches "
              "data/ only from the data-aware grids" } },
        { "the dialog includes the library", { { "dialog/D.cpp", { "library/ClientPick.h" } } },
            { "dialog/D.cpp -> library/ClientPick.h breaks: only library/, host/ and tests/ reach library/" } },
        { "allowed ties",
            { { "framework/TCustomDBGrid.cpp", { "framework/TCustomDBGrid_p.h", "data/TClientDataSet.h" } },
                { "framework/TCustomDBGrid_p.h", { "data/TDataLink.h" } },
                { "data/TClientDataSet.h", { "protocol/DataPacket.h" } },
                { "host/main.cpp", { "library/ClientPick.h" } },
                { "tests/T.cpp", { "library/ClientPick.h", "data/TField.h", "server/SqlText.h" } },
                { "dialog/D.cpp", { "framework/TForm.h", "data/TField.h", "controls/DBSearch.h" } } },
            {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(descriptions(c.graph), c.expected) << c.what;
}

TEST(Layering, readsQuotedIncludesFromTheRootOrBesideTheFileAndLeavesOthersOut)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(CLIENTPICK_BINARY_DIR) / "tests" / "layering-tree";
    // Files left by an interrupted run would otherwise turn up in the graph.
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "build" / "data");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tree is read.
    const auto write = [&](const fs::path& file, const char* text) { std::ofstream(root / file) << text; };
    // One line for each outcome: data/A.h is found from the root, <vector> is not quoted, B.h is
    // found only beside A.cpp, and ui_Generated.h is found nowhere and dropped.
    write("data/A.cpp",
        "#include \"data/A.h\"\n"
        "#include <vector>\n"
        "  #  include \"B.h\"\n"
        "#include \"ui_Generated.h\"\n");
    write("data/A.h", "#pragma once\n");
    write("data/B.h", "#pragma once\n");
    // Would appear as a fourth entry if the build folder were not skipped.
    write("build/data/C.cpp", "#include \"framework/TForm.h\"\n");

    const IncludeGraph graph = readIncludeGraph(root);

    const IncludeGraph expected { { "data/A.cpp", { "data/A.h", "data/B.h" } }, { "data/A.h", {} },
        { "data/B.h", {} } };
    // Map equality also compares the order of each file's includes.
    EXPECT_EQ(graph, expected);
    fs::remove_all(root);
}
