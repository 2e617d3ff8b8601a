/*
 * Walks a source tree, turns its quoted includes into a map from file to included files, and
 * searches that map for paths that cross a forbidden folder boundary. readIncludeGraph does the
 * disk work, while layeringBreaks needs only the map, so a hand-written graph serves it as well as
 * a real tree. The rules take a file's folder from the text before its first slash, so both halves
 * rely on paths relative to the root with forward slashes.
 */
#include "tests/layering/IncludeGraph.h"

#include <algorithm>
#include <fstream>
#include <queue>
#include <regex>
#include <set>

namespace clientpick::testing {

namespace fs = std::filesystem;

// Matched as whole paths by isGridFile, so a new or renamed grid file needs its own entry here
// before it may reach data/.
const std::vector<std::string> kDataAwareGridFiles {
    "framework/TCustomDBGrid.h",
    "framework/TCustomDBGrid.cpp",
    "framework/TCustomDBGrid_p.h",
    "framework/TDBGrid.h",
    "framework/TDBGrid.cpp",
    "framework/TbsSkinDBGrid.h",
    "framework/TbsSkinDBGrid.cpp",
};

namespace {

bool isSourceFile(const fs::path& p)
{
    return p.extension() == ".h" || p.extension() == ".cpp";
}

// Hidden folders (.git) and build trees (build, build-sanitize, build-fuzz) hold no source of ours.
bool isSkipped(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    // rfind from position 0 can match only at the start, so this is a prefix test: build-fuzz is
    // skipped, and so would be builder, but not rebuild. The empty test must precede front().
    return name.empty() || name.front() == '.' || name.rfind("build", 0) == 0;
}

std::vector<std::string> quotedIncludes(const fs::path& file)
{
    // Static, so the pattern is compiled once. The anchor leaves out includes behind //, while an
    // include under #if counts whatever its condition.
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> names;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, include))
            names.push_back(m[1].str());
    }
    return names;
}

std::string folderOf(const std::string& file)
{
    // Without a slash find gives npos, and substr then returns the whole name.
    return file.substr(0, file.find('/'));
}

bool isGridFile(const std::string& file)
{
    return std::find(kDataAwareGridFiles.begin(), kDataAwareGridFiles.end(), file) != kDataAwareGridFiles.end();
}

// The rule that `file` breaks by reaching `reached`, or empty.
std::string brokenRule(const std::string& file, const std::string& reached)
{
    // The folders of the two ends of a chain; the files between them play no part in the verdict.
    const std::string from = folderOf(file);
    const std::string to = folderOf(reached);
    if (from == "data" && (to == "framework" || to == "dialog"))
        return "data/ never reaches framework/ or dialog/";
    if (from == "server" && (to == "data" || to == "framework" || to == "dialog"))
        return "server/ never reaches data/, framework/ or dialog/";
    if (from == "protocol" && to != "protocol")
        return "protocol/ reaches nothing of ours outside protocol/";
    // The exemption goes by the file the search started from, so another control that reaches
    // data/ through a grid header still breaks the rule.
    if (from == "framework" && to == "data" && !isGridFile(file))
        return "framework/ reaches data/ only from the data-aware grids";
    if (to == "library" && from != "library" && from != "host" && from != "tests")
        return "only library/, host/ and tests/ reach library/";
    return {};
}

} // namespace

IncludeGraph readIncludeGraph(const fs::path& root)
{
    IncludeGraph graph;
    // Only folders are entered, so a source file lying directly in the root gets no entry of its
    // own.
    for (const fs::directory_entry& top : fs::directory_iterator(root)) {
        if (!top.is_directory() || isSkipped(top.path()))
            continue;
        for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && isSkipped(it->path())) {
                // continue alone would pass over the folder's entry, and the next ++it would still
                // descend into it.
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file() || !isSourceFile(it->path()))
                continue;
            // operator[] makes the entry even for a file that includes nothing, so every source
            // file read becomes a starting point for layeringBreaks.
            std::vector<std::string>& edges = graph[fs::relative(it->path(), root).generic_string()];
            for (const std::string& name : quotedIncludes(it->path())) {
                // From the repository root first, then beside the including file, as the compiler
                // searches a quoted include with the root on the include path.
                for (const fs::path& candidate : { root / name, it->path().parent_path() / name }) {
                    if (fs::is_regular_file(candidate)) {
                        // canonical folds away .. and symbolic links, so a file has one name
                        // however it is included: "../protocol/P.h" in data/A.cpp becomes
                        // protocol/P.h, the same text as its key.
                        edges.push_back(fs::relative(fs::canonical(candidate), fs::canonical(root)).generic_string());
                        break;
                    }
                }
            }
        }
    }
    return graph;
}

std::vector<LayeringBreak> layeringBreaks(const IncludeGraph& graph)
{
    std::vector<LayeringBreak> breaks;
    // Each file gets its own search, so if data/A.cpp includes data/A.h and that includes
    // framework/TForm.h, both data files are reported.
    for (const auto& [file, ignored] : graph) {
        // Breadth first, so that each chain reported is a shortest one; a forbidden file ends its
        // branch, which reports the tie once rather than once for every file behind it.
        std::map<std::string, std::string> cameFrom { { file, {} } };
        std::queue<std::string> pending;
        pending.push(file);
        while (!pending.empty()) {
            const std::string current = pending.front();
            pending.pop();
            const auto edges = graph.find(current);
            // A file that is reached but has no entry counts as including nothing.
            if (edges == graph.end())
                continue;
            for (const std::string& next : edges->second) {
                // cameFrom is also the set of files already seen, which makes include cycles end.
                if (cameFrom.count(next))
                    continue;
                cameFrom[next] = current;
                if (std::string rule = brokenRule(file, next); !rule.empty()) {
                    LayeringBreak b { file, next, {}, std::move(rule) };
                    // Walks back to the starting file, whose predecessor is empty, putting each
                    // step in front: data/TField.h, tools/T.h, server/S.cpp comes out as
                    // server/S.cpp first.
                    for (std::string at = next; !at.empty(); at = cameFrom[at])
                        b.chain.insert(b.chain.begin(), at);
                    breaks.push_back(std::move(b));
                    continue;
                }
                pending.push(next);
            }
        }
    }
    return breaks;
}

std::string describe(const LayeringBreak& b)
{
    std::string text;
    for (const std::string& step : b.chain)
        text += (text.empty() ? "" : " -> ") + step;
    return text + " breaks: " + b.rule;
}

} // namespace clientpick::testing
