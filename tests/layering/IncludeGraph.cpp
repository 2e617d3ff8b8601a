#include "tests/layering/IncludeGraph.h"

#include <algorithm>
#include <fstream>
#include <queue>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace clientpick::testing {

namespace fs = std::filesystem;

bool Folders::contains(const std::string& folder) const
{
    return (std::find(names.begin(), names.end(), folder) != names.end()) != allBut;
}

const std::vector<LayeringRule> kLayeringRules {
    { { { "data" } }, { { "framework", "dialog", "server" } }, {},
        "data/ never reaches framework/, dialog/ or server/" },
    { { { "server" } }, { { "data", "framework", "dialog" } }, {},
        "server/ never reaches data/, framework/ or dialog/" },
    { { { "framework", "controls" } }, { { "dialog" } }, {}, "framework/ and controls/ never reach dialog/" },
    // The grids show a dataset's rows: their files include the data layer and the framework's
    // target links it, privately, so that no public framework header brings the data layer along.
    { { { "framework" } }, { { "data" } },
        {
            "framework/TCustomDBGrid.h",
            "framework/TCustomDBGrid.cpp",
            "framework/TCustomDBGrid_p.h",
            "framework/TDBGrid.h",
            "framework/TDBGrid.cpp",
            "framework/TbsSkinDBGrid.h",
            "framework/TbsSkinDBGrid.cpp",
            "ClientPickFramework",
        },
        "framework/ reaches data/ only from the data-aware grids" },
    // The demo-database tool attaches through the server's Firebird client and sizes the new
    // database's page cache as the server does: both live in the server's core target, which the
    // demo tool links. The packet-to-JSON tool builds the server's converter into itself and links
    // no target of the server.
    { { { "tools" } }, { { "server" } },
        {
            "server/FirebirdClient.h",
            "server/PageCache.h",
            "server/PacketJson.h",
            "ClientPickServerCore",
        },
        "tools/ reaches server/ only for the Firebird client, the page-cache sizing and the packet-to-JSON "
        "tool" },
    { { { "protocol" } }, { { "protocol" }, true }, {}, "protocol/ reaches nothing of ours outside protocol/" },
    { { { "library", "host", "tests" }, true }, { { "library" } }, {},
        "only library/, host/ and tests/ reach library/" },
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

// The repository's top folder that holds a file or a target's folder: "data" for "data/TField.h",
// "tests" for "tests/layering".
std::string topFolder(const std::string& path)
{
    return path.substr(0, path.find('/'));
}

// The rule that `from` (in folder fromFolder) breaks by reaching `reached` (in reachedFolder), or empty.
std::string brokenRule(const std::string& from, const std::string& fromFolder, const std::string& reached,
    const std::string& reachedFolder)
{
    for (const LayeringRule& rule : kLayeringRules) {
        if (!rule.from.contains(fromFolder) || !rule.to.contains(reachedFolder))
            continue;
        const auto spares = [&](const std::string& name) {
            return std::find(rule.spared.begin(), rule.spared.end(), name) != rule.spared.end();
        };
        if (!spares(from) && !spares(reached))
            return rule.text;
    }
    return {};
}

// Every forbidden tie of a graph whose nodes (files or targets) lie in the folders that folderOf
// names; a node of no folder (empty) is bound by no rule and breaks none.
template <typename FolderOf>
std::vector<LayeringBreak> breaksIn(const std::map<std::string, std::vector<std::string>>& graph, FolderOf folderOf)
{
    std::vector<LayeringBreak> breaks;
    for (const auto& [node, ignored] : graph) {
        const std::string nodeFolder = folderOf(node);
        if (nodeFolder.empty())
            continue;
        // Breadth first, so that each chain reported is a shortest one; a forbidden node ends its
        // branch, which reports the tie once rather than once for every node behind it.
        std::map<std::string, std::string> cameFrom { { node, {} } };
        std::queue<std::string> pending;
        pending.push(node);
        while (!pending.empty()) {
            const std::string current = pending.front();
            pending.pop();
            const auto edges = graph.find(current);
            if (edges == graph.end())
                continue;
            for (const std::string& next : edges->second) {
                if (cameFrom.count(next))
                    continue;
                cameFrom[next] = current;
                const std::string nextFolder = folderOf(next);
                if (std::string rule
                    = nextFolder.empty() ? std::string() : brokenRule(node, nodeFolder, next, nextFolder);
                    !rule.empty()) {
                    LayeringBreak b { node, next, {}, std::move(rule) };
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

LinkGraph readLinkGraph(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read the link graph " + file.string());
    LinkGraph graph;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string target;
        if (!(words >> target) || target.front() == '#')
            continue;
        LinkedTarget& linked = graph[target];
        if (!(words >> linked.folder))
            throw std::runtime_error("the link graph names no folder for " + target + ": " + file.string());
        for (std::string link; words >> link;)
            linked.links.push_back(link);
    }
    return graph;
}

std::vector<LayeringBreak> layeringBreaks(const IncludeGraph& graph)
{
    return breaksIn(graph, topFolder);
}

std::vector<LayeringBreak> layeringBreaks(const LinkGraph& graph)
{
    std::map<std::string, std::vector<std::string>> links;
    for (const auto& [target, linked] : graph)
        links[target] = linked.links;
    // A link to a target that the graph does not list (another library) has no folder of ours.
    return breaksIn(links, [&](const std::string& target) {
        const auto it = graph.find(target);
        return it == graph.end() ? std::string() : topFolder(it->second.folder);
    });
}

std::vector<std::string> checkLayering(const fs::path& root, const fs::path& linkGraphFile)
{
    std::vector<std::string> texts;
    for (const LayeringBreak& b : layeringBreaks(readIncludeGraph(root)))
        texts.push_back("includes: " + describe(b));
    for (const LayeringBreak& b : layeringBreaks(readLinkGraph(linkGraphFile)))
        texts.push_back("links: " + describe(b));
    return texts;
}

std::string describe(const LayeringBreak& b)
{
    std::string text;
    for (const std::string& step : b.chain)
        text += (text.empty() ? "" : " -> ") + step;
    return text + " breaks: " + b.rule;
}

} // namespace clientpick::testing
