/*
 * Holds the real source tree and link graph to kLayeringRules, then checks the checker itself on
 * inputs whose breaks are known. The tests on the real tree read it through readIncludeGraph and
 * readLinkGraph and report each break as a failure. The table tests hand small graphs straight to
 * layeringBreaks and compare the exact texts, while the remaining ones put files on disk and go
 * through the readers or the whole of checkLayering. No test depends on what another leaves
 * behind, so they can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/layering/IncludeGraph.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

using namespace clientpick::testing;

namespace {

namespace fs = std::filesystem;

// Serves both graph types, since overload resolution picks the layeringBreaks that matches Graph.
// The texts keep the order of the breaks, by starting node as the map sorts them and then nearest
// first, so a table's expected list must be in that order too.
template <typename Graph> std::vector<std::string> descriptions(const Graph& graph)
{
    std::vector<std::string> texts;
    for (const LayeringBreak& b : layeringBreaks(graph))
        texts.push_back(describe(b));
    return texts;
}

// Gives an empty string for a file that cannot be opened as well as for an empty one.
std::string readText(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text is on disk before the checker reads it.
void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

TEST(Layering, theSourceTreeKeepsTheArchitecture)
{
    const IncludeGraph graph = readIncludeGraph(CLIENTPICK_SOURCE_DIR);

    // The reading found the tree: a graph of a few files would pass for the wrong reason.
    ASSERT_GT(graph.size(), 200u);
    // One known edge shows that includes were resolved to paths from the root, which the number of
    // files alone would not. The assertion has to be fatal because the iterator is dereferenced
    // next.
    const auto library = graph.find("library/ClientPick.cpp");
    ASSERT_NE(library, graph.end());
    EXPECT_NE(
        std::find(library->second.begin(), library->second.end(), "dialog/FrmClientPick.h"), library->second.end());

    // Reports every break with its chain in one run instead of stopping at the first.
    for (const LayeringBreak& b : layeringBreaks(graph))
        ADD_FAILURE() << describe(b);
}

TEST(Layering, theTargetsLinkAsTheArchitectureAllows)
{
    // The graph is what the build wrote when it was last configured, so a changed
    // target_link_libraries shows here only after CMake has run again.
    const LinkGraph graph = readLinkGraph(CLIENTPICK_LINK_GRAPH);

    // The build wrote every folder's targets, with their links, aliases resolved.
    const auto library = graph.find("ClientPick");
    ASSERT_NE(library, graph.end());
    EXPECT_EQ(library->second.folder, "library");
    EXPECT_THAT(library->second.links, ::testing::Contains("ClientPickDialog"));
    // A target missing from the graph has no folder and so breaks no rule. Naming targets of
    // several folders keeps an incomplete graph from passing as one without breaks.
    for (const char* target : { "ClientPickProtocol", "ClientPickData", "ClientPickFramework", "ClientPickControls",
             "ClientPickServerCore", "ClientPickDialog", "clientpick-demo-db", "layering_tests" })
        EXPECT_TRUE(graph.count(target)) << target;

    for (const LayeringBreak& b : layeringBreaks(graph))
        ADD_FAILURE() << describe(b);
}

// A spared name is compared as plain text, so renaming a file or target would leave a dead
// exception in the rule without any other sign. Whoever renames one has to change kLayeringRules
// as well.
TEST(Layering, everyFileAndTargetThatARuleSparesExists)
{
    const LinkGraph links = readLinkGraph(CLIENTPICK_LINK_GRAPH);
    for (const LayeringRule& rule : kLayeringRules) {
        for (const std::string& name : rule.spared) {
            // The spared lists mix both kinds of node, and the slash tells them apart:
            // "server/PageCache.h" is looked up as a file below the root, "ClientPickServerCore"
            // as a target in the link graph.
            if (name.find('/') != std::string::npos)
                EXPECT_TRUE(fs::is_regular_file(fs::path(CLIENTPICK_SOURCE_DIR) / name)) << name;
            else
                EXPECT_TRUE(links.count(name)) << name;
        }
    }
}

TEST(Layering, findsEachForbiddenTieDirectOrThroughOtherFilesWithItsChain)
{
    struct Case {
        const char* what;
        // A file that appears only as an include needs no entry of its own: the search finds no
        // edges for it and ends there, though its folder still counts for the rules.
        IncludeGraph graph;
        // Compared whole and in order, so an extra break fails the case just as a missing one
        // does.
        std::vector<std::string> expected;
    };
    // Several cases pin down how far sparing goes. It looks at the two ends of a chain, not its
    // middle: framework/TEdit.cpp gets no licence from passing through the spared
    // TCustomDBGrid_p.h, and tools/T.cpp may reach server/PageCache.h but not the ServerSettings.h
    // behind it. It also holds for one rule only, so a spared grid still breaks the dialog rule.
    // Where a header holds the forbidden include, both it and the file including it are reported:
    // data/A.cpp sorts before data/A.h, so its longer chain comes first.
    const Case cases[] = {
        { "data includes the framework", { { "data/A.cpp", { "data/A.h", "framework/TForm.h" } }, { "data/A.h", {} } },
            { "data/A.cpp -> framework/TForm.h breaks: data/ never reaches framework/, dialog/ or server/" } },
        { "data reaches the server through its own header",
            { { "data/A.cpp", { "data/A.h" } }, { "data/A.h", { "server/SqlText.h" } } },
            { "data/A.cpp -> data/A.h -> server/SqlText.h breaks: data/ never reaches framework/, dialog/ or "
              "server/",
                "data/A.h -> server/SqlText.h breaks: data/ never reaches framework/, dialog/ or server/" } },
        { "the framework includes the dialog", { { "framework/TForm.cpp", { "dialog/FrmClientPick.h" } } },
            { "framework/TForm.cpp -> dialog/FrmClientPick.h breaks: framework/ and controls/ never reach "
              "dialog/" } },
        { "a control reaches the dialog through a public header of the framework",
            { { "controls/DBSearch.cpp", { "framework/TForm.h" } },
                { "framework/TForm.h", { "dialog/ModuleState.h" } } },
            { "controls/DBSearch.cpp -> framework/TForm.h -> dialog/ModuleState.h breaks: framework/ and controls/ "
              "never reach dialog/",
                "framework/TForm.h -> dialog/ModuleState.h breaks: framework/ and controls/ never reach dialog/" } },
        { "a data-aware grid still never reaches the dialog",
            { { "framework/TDBGrid.cpp", { "data/TDataLink.h", "dialog/ModuleState.h" } } },
            { "framework/TDBGrid.cpp -> dialog/ModuleState.h breaks: framework/ and controls/ never reach dialog/" } },
        { "a tool includes more of the server than it may",
            { { "tools/T.cpp", { "server/FirebirdClient.h", "server/SqlText.h" } } },
            { "tools/T.cpp -> server/SqlText.h breaks: tools/ reaches server/ only for the Firebird client, the "
              "page-cache sizing and the packet-to-JSON tool" } },
        { "a tool reaches more of the server through a header it may include",
            { { "tools/T.cpp", { "server/PageCache.h" } }, { "server/PageCache.h", { "server/ServerSettings.h" } } },
            { "tools/T.cpp -> server/PageCache.h -> server/ServerSettings.h breaks: tools/ reaches server/ only for "
              "the Firebird client, the page-cache sizing and the packet-to-JSON tool" } },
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
                { "dialog/D.cpp", { "framework/TForm.h", "data/TField.h", "controls/DBSearch.h" } },
                { "controls/DBSearch.h", { "framework/TForm.h", "data/TField.h" } },
                { "tools/DemoDatabase.cpp", { "server/FirebirdClient.h", "server/PageCache.h", "protocol/Errors.h" } },
                { "tools/PacketJsonMain.cpp", { "server/PacketJson.h" } },
                { "bench/B.cpp", { "server/SqlText.h", "dialog/FrmClientPick.h" } } },
            {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(descriptions(c.graph), c.expected) << c.what;
}

// The same search over targets. A target's folder comes from its LinkedTarget entry and never from
// its name, which is why the short names S and F serve as well as the real ones.
TEST(Layering, findsEachForbiddenLinkDirectOrThroughOtherTargetsWithItsChain)
{
    struct Case {
        const char* what;
        LinkGraph graph;
        std::vector<std::string> expected;
    };
    // Only the top folder counts, so "bench/dialog" is bound as bench and not as dialog.
    // ClientPickServerCore is spared for tools alone: ClientPickDemoData may link it, yet
    // ClientPickData breaks its own rule by reaching it through that tool library. HTTPLIB among
    // the allowed links has no entry in the graph, hence no folder, and no rule applies to it.
    const Case cases[] = {
        { "the controls link the dialog",
            { { "ClientPickControls", { "controls", { "ClientPickFramework", "ClientPickDialog" } } },
                { "ClientPickFramework", { "framework", {} } }, { "ClientPickDialog", { "dialog", {} } } },
            { "ClientPickControls -> ClientPickDialog breaks: framework/ and controls/ never reach dialog/" } },
        { "the data layer reaches the server through a tool's library",
            { { "ClientPickData", { "data", { "ClientPickDemoData" } } },
                { "ClientPickDemoData", { "tools", { "ClientPickServerCore" } } },
                { "ClientPickServerCore", { "server", {} } } },
            { "ClientPickData -> ClientPickDemoData -> ClientPickServerCore breaks: data/ never reaches framework/, "
              "dialog/ or server/" } },
        { "a tool links a server target other than the core",
            { { "clientpick-packet-json", { "tools", { "clientpick-server" } } },
                { "clientpick-server", { "server", {} } } },
            { "clientpick-packet-json -> clientpick-server breaks: tools/ reaches server/ only for the Firebird "
              "client, the page-cache sizing and the packet-to-JSON tool" } },
        { "the server links the framework", { { "S", { "server", { "F" } } }, { "F", { "framework", {} } } },
            { "S -> F breaks: server/ never reaches data/, framework/ or dialog/" } },
        { "a framework target other than the framework's own links data",
            { { "ClientPickFrameworkExtras", { "framework", { "ClientPickData" } } },
                { "ClientPickData", { "data", {} } } },
            { "ClientPickFrameworkExtras -> ClientPickData breaks: framework/ reaches data/ only from the data-aware "
              "grids" } },
        { "the protocol links the data layer",
            { { "ClientPickProtocol", { "protocol", { "ClientPickData" } } }, { "ClientPickData", { "data", {} } } },
            { "ClientPickProtocol -> ClientPickData breaks: protocol/ reaches nothing of ours outside protocol/" } },
        { "a benchmark links the library",
            { { "dialog_bench", { "bench/dialog", { "ClientPick" } } }, { "ClientPick", { "library", {} } } },
            { "dialog_bench -> ClientPick breaks: only library/, host/ and tests/ reach library/" } },
        { "allowed links",
            { { "ClientPickFramework", { "framework", { "ClientPickProtocol", "ClientPickData" } } },
                { "ClientPickData", { "data", { "ClientPickProtocol", "HTTPLIB" } } },
                { "ClientPickProtocol", { "protocol", {} } },
                { "clientpick-demo-db", { "tools", { "ClientPickDemoData" } } },
                { "ClientPickDemoData", { "tools", { "ClientPickServerCore" } } },
                { "ClientPickServerCore", { "server", { "ClientPickProtocol" } } },
                { "ClientPick", { "library", { "ClientPickDialog" } } },
                { "ClientPickDialog", { "dialog", { "ClientPickFramework", "ClientPickData" } } },
                { "library_tests",
                    { "tests/library", { "ClientPick", "ClientPickServerCore", "ClientPickDialog" } } } },
            {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(descriptions(c.graph), c.expected) << c.what;
}

TEST(Layering, readsTheLinkGraphALineATarget)
{
    clientpick::testing::TempFolder folder("clientpick-link-graph");
    // Covers the lines a reader must tolerate: a comment, a blank line, and a target without links
    // whose line ends in a space, which must give an empty list rather than an empty name.
    const fs::path file = folder.write("link-graph.txt",
        "# target folder links...\n"
        "ClientPickProtocol protocol \n"
        "\n"
        "layering_tests tests/layering ClientPickTestSupport ClientPickProtocol\n");

    const LinkGraph graph = readLinkGraph(file);

    const LinkGraph expected { { "ClientPickProtocol", { "protocol", {} } },
        { "layering_tests", { "tests/layering", { "ClientPickTestSupport", "ClientPickProtocol" } } } };
    // The loop below walks only the expected targets, so the equal size is what rules out extra
    // ones, such as a target made from the comment line. LinkedTarget has no equality operator,
    // hence the comparison field by field.
    ASSERT_EQ(graph.size(), expected.size());
    for (const auto& [target, linked] : expected) {
        ASSERT_TRUE(graph.count(target)) << target;
        EXPECT_EQ(graph.at(target).folder, linked.folder) << target;
        EXPECT_EQ(graph.at(target).links, linked.links) << target;
    }
    // A lone word is a target without a folder. Accepting it would exempt that target from every
    // rule, so the reader throws instead, as it does for a file that is not there.
    EXPECT_THROW(readLinkGraph(folder.write("no-folder.txt", "ClientPickData\n")), std::runtime_error);
    EXPECT_THROW(readLinkGraph(folder.path() / "missing.txt"), std::runtime_error);
}

// The build's own reading of target_link_libraries: a project of two folders whose data target
// links the server's, privately and through an alias, from its own folder and from the top one.
TEST(Layering, theBuildWritesEveryLinkOfOursAndTheCheckerFindsAForbiddenOne)
{
    clientpick::testing::TempFolder folder("clientpick-link-project");
    const fs::path script = fs::path(CLIENTPICK_SOURCE_DIR) / "tests" / "layering" / "LinkGraph.cmake";
    // The order of the commands matters. Data is linked to Layers::Protocol before the protocol
    // folder is added, when that alias does not exist yet, so the graph can name Protocol only if
    // aliases are resolved after all folders have been read.
    folder.write("CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(Layers LANGUAGES CXX)\n"
        "set(CLIENTPICK_LINK_GRAPH ${PROJECT_BINARY_DIR}/link-graph.txt)\n"
        "include(\""
            + script.string()
            + "\")\n"
              "add_library(Root INTERFACE)\n"
              "add_subdirectory(server)\n"
              "add_subdirectory(data)\n"
              "target_link_libraries(Data PUBLIC Layers::Protocol)\n"
              "add_subdirectory(protocol)\n");
    folder.write("protocol/CMakeLists.txt",
        "add_library(Protocol STATIC P.cpp)\nadd_library(Layers::Protocol ALIAS Protocol)\n");
    folder.write("protocol/P.cpp", "int p() { return 0; }\n");
    folder.write("server/CMakeLists.txt",
        "add_library(ServerCore STATIC S.cpp)\n"
        "add_library(Layers::ServerCore ALIAS ServerCore)\n"
        "target_link_libraries(ServerCore PUBLIC Root)\n");
    folder.write("server/S.cpp", "int s() { return 0; }\n");
    // The forbidden link is PRIVATE and goes through an alias, the two ways it could escape
    // notice. Root and m are there to be left out: one is a target of the top folder, the other a
    // system library.
    folder.write("data/CMakeLists.txt",
        "add_library(Data STATIC D.cpp)\n"
        "target_link_libraries(Data PUBLIC Root PRIVATE Layers::ServerCore m)\n");
    folder.write("data/D.cpp", "int d() { return 0; }\n");
    const fs::path build = folder.path() / "build";

    // Configuring is enough, as the graph is written then and nothing has to be compiled. Standard
    // error is joined to the output so that the assertion below can show why CMake failed.
    const auto configure = clientpick::testing::runCommand("cmake -S " + clientpick::testing::shellWord(folder.path())
        + " -B " + clientpick::testing::shellWord(build) + " 2>&1");

    ASSERT_EQ(configure.exitCode, 0) << configure.output;
    const LinkGraph graph = readLinkGraph(build / "link-graph.txt");
    ASSERT_TRUE(graph.count("Data"));
    EXPECT_EQ(graph.at("Data").folder, "data");
    // Exact apart from the order: Root, m or an unresolved alias in the list would fail it.
    EXPECT_THAT(graph.at("Data").links, ::testing::UnorderedElementsAre("ServerCore", "Protocol"));
    EXPECT_FALSE(graph.count("Root")) << "the root's own targets carry only the include path";
    // Runs both halves of the checker on the scratch project. Its sources include nothing, and the
    // build folder inside it is skipped for its name, so the link is the only break to report.
    EXPECT_EQ(checkLayering(folder.path(), build / "link-graph.txt"),
        std::vector<std::string> {
            "links: Data -> ServerCore breaks: data/ never reaches framework/, dialog/ or server/" });
}

// The checker on a copy of this very tree and link graph, clean, and then with one forbidden tie
// planted at a time, as a change would plant it.
TEST(Layering, aCopyOfTheTreeFailsOnEachPlantedTie)
{
    clientpick::testing::TempFolder copy("clientpick-layering-copy");
    // Copies just the .h and .cpp files that the graph lists, which is all the checker reads of a
    // tree.
    for (const auto& [file, ignored] : readIncludeGraph(CLIENTPICK_SOURCE_DIR)) {
        fs::create_directories((copy.path() / file).parent_path());
        fs::copy_file(fs::path(CLIENTPICK_SOURCE_DIR) / file, copy.path() / file);
    }
    const fs::path links = copy.path() / "link-graph.txt";
    fs::copy_file(CLIENTPICK_LINK_GRAPH, links);
    // Must hold before anything is planted, or a break found later could not be put down to the
    // planted line. It is fatal for that reason.
    ASSERT_EQ(checkLayering(copy.path(), links), std::vector<std::string> {});

    struct Case {
        const char* what;
        fs::path file;
        std::string planted;
        std::string expected;
    };
    // The control's case plants the include in DBSearch.h but expects the chain from DBSearch.cpp,
    // which shows that the tie is followed from a file that was not touched. The link cases repeat
    // a target already in the graph, and readLinkGraph adds the links of both lines.
    const Case cases[] = {
        { "the framework includes the dialog", "framework/TForm.h", "#include \"dialog/FrmClientPick.h\"\n",
            "includes: framework/TForm.h -> dialog/FrmClientPick.h breaks: framework/ and controls/ never reach "
            "dialog/" },
        { "a control includes the dialog through its public header", "controls/DBSearch.h",
            "#include \"dialog/ModuleState.h\"\n",
            "includes: controls/DBSearch.cpp -> controls/DBSearch.h -> dialog/ModuleState.h breaks: framework/ and "
            "controls/ never reach dialog/" },
        { "the data layer includes the server", "data/TClientDataSet.cpp", "#include \"server/SqlText.h\"\n",
            "includes: data/TClientDataSet.cpp -> server/SqlText.h breaks: data/ never reaches framework/, dialog/ "
            "or server/" },
        { "the demo tool includes more of the server", "tools/DemoDatabase.cpp",
            "#include \"server/ServerSettings.h\"\n",
            "includes: tools/DemoDatabase.cpp -> server/ServerSettings.h breaks: tools/ reaches server/ only for the "
            "Firebird client, the page-cache sizing and the packet-to-JSON tool" },
        { "the controls link the dialog", "link-graph.txt", "ClientPickControls controls ClientPickDialog\n",
            "links: ClientPickControls -> ClientPickDialog breaks: framework/ and controls/ never reach dialog/" },
        { "the data layer links the server core", "link-graph.txt", "ClientPickData data ClientPickServerCore\n",
            "links: ClientPickData -> ClientPickServerCore breaks: data/ never reaches framework/, dialog/ or "
            "server/" },
    };
    for (const Case& c : cases) {
        const fs::path file = copy.path() / c.file;
        // Kept so that the file can be put back. A planted link is appended as it stands, so it
        // becomes a line of its own only because the graph file ends with a newline.
        const std::string original = readText(file);
        // An include goes on top of the file; a link is a line of its own, which adds to what the
        // target's earlier line says.
        writeText(file, c.file == "link-graph.txt" ? original + c.planted : c.planted + original);

        // Looks for one text among possibly many, since a tie planted in a header is also reported
        // for each file that reaches that header. The check is not fatal, so the restoring line
        // below still runs.
        EXPECT_THAT(checkLayering(copy.path(), links), ::testing::Contains(c.expected)) << c.what;

        // Without this the next case would run on a tree that still holds the earlier tie, and
        // could pass because of it.
        writeText(file, original);
    }
}

TEST(Layering, readsQuotedIncludesFromTheRootOrBesideTheFileAndLeavesOthersOut)
{
    namespace fs = std::filesystem;
    // Lies in the binary folder, yet is read: only folders below the root are tested for a hidden
    // or build name, never the root's own path.
    const fs::path root = fs::path(CLIENTPICK_BINARY_DIR) / "tests" / "layering-tree";
    // Clears what an interrupted run may have left, as a stray source file would add a node to the
    // graph.
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "build" / "data");
    // Creates files but no folders, so the folders have to be made first.
    const auto write = [&](const fs::path& file, const char* text) { std::ofstream(root / file) << text; };
    // One line for each way an include can go: found from the root, in angle brackets and ignored,
    // found beside the file although written with extra spaces, and found nowhere and dropped. For
    // "B.h" the root is tried first and has none, so data/B.h is taken.
    write("data/A.cpp",
        "#include \"data/A.h\"\n"
        "#include <vector>\n"
        "  #  include \"B.h\"\n"
        "#include \"ui_Generated.h\"\n");
    write("data/A.h", "#pragma once\n");
    write("data/B.h", "#pragma once\n");
    // A source file in a build tree, which must give neither a node nor an edge.
    write("build/data/C.cpp", "#include \"framework/TForm.h\"\n");

    const IncludeGraph graph = readIncludeGraph(root);

    // The two headers include nothing but still have entries with empty lists, because each source
    // file becomes a node as soon as it is visited.
    const IncludeGraph expected { { "data/A.cpp", { "data/A.h", "data/B.h" } }, { "data/A.h", {} },
        { "data/B.h", {} } };
    EXPECT_EQ(graph, expected);
    fs::remove_all(root);
}
