#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace clientpick::testing {

// The project's own include graph: every C++ file (its path from the repository root) with the files
// of ours that it includes, in the order written. Includes of other libraries are left out.
using IncludeGraph = std::map<std::string, std::vector<std::string>>;

// Reads every .h and .cpp below root's folders (hidden folders and build trees left out) and resolves
// each #include "..." from the repository root, or else from the including file's folder, as the
// compiler does; an include that resolves to no file of ours (a generated header) is left out.
IncludeGraph readIncludeGraph(const std::filesystem::path& root);

// One target of ours in the link graph: the folder that defines it, from the repository root
// ("tests/layering"), and the targets of ours that it links, in the order written.
struct LinkedTarget {
    std::string folder;
    std::vector<std::string> links;
};

// The project's own link graph, by target name.
using LinkGraph = std::map<std::string, LinkedTarget>;

// Reads the link graph that the build writes at configure time (tests/layering/LinkGraph.cmake):
// one line per target, "<target> <folder> <linked target>...", lines of "#" left out; a target on
// two lines has the links of both. Throws std::runtime_error when the file cannot be read or a line
// names no folder.
LinkGraph readLinkGraph(const std::filesystem::path& file);

// A set of the repository's top folders: the ones named, or every one but those named.
struct Folders {
    std::vector<std::string> names;
    bool allBut = false;

    bool contains(const std::string& folder) const;
};

// A tie that the architecture forbids: a file or target of a folder in `from` that reaches one of a
// folder in `to`, directly or through others. The files and targets in `spared` break it neither
// from nor to (the two sides lie in different folders, so a name can only be one of them).
struct LayeringRule {
    Folders from;
    Folders to;
    std::vector<std::string> spared;
    std::string text;
};

// The ties that the include graph and the link graph are both held to, the first that applies
// reported:
//   data/ never reaches framework/, dialog/ or server/;
//   server/ never reaches data/, framework/ or dialog/;
//   framework/ and controls/ never reach dialog/;
//   framework/ reaches data/ only from the data-aware grids;
//   tools/ reaches server/ only for the Firebird client, the page-cache sizing and the packet-to-JSON
//   tool;
//   protocol/ reaches nothing of ours outside protocol/;
//   nothing outside library/, host/ and tests/ reaches library/.
extern const std::vector<LayeringRule> kLayeringRules;

// One tie the architecture forbids: `file` (or target) reaches `reached` through `chain` (file
// first, reached last), which breaks `rule`.
struct LayeringBreak {
    std::string file;
    std::string reached;
    std::vector<std::string> chain;
    std::string rule;
};

// Every forbidden tie in the include graph, directly or through other files of ours, in file order.
std::vector<LayeringBreak> layeringBreaks(const IncludeGraph& graph);

// Every forbidden tie in the link graph, directly or through other targets of ours, in target order.
std::vector<LayeringBreak> layeringBreaks(const LinkGraph& graph);

// Every forbidden tie of the source tree at root and of the link graph in linkGraphFile, each
// described, the includes first ("includes: data/A.cpp -> server/B.h breaks: ...", "links: ...").
std::vector<std::string> checkLayering(const std::filesystem::path& root, const std::filesystem::path& linkGraphFile);

// "data/A.cpp -> data/B.h -> framework/C.h breaks: data/ never reaches framework/, dialog/ or server/".
std::string describe(const LayeringBreak& b);

} // namespace clientpick::testing
