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

// One tie the architecture forbids: `file` reaches `reached` through `chain` (file first, reached
// last), which breaks `rule`.
struct LayeringBreak {
    std::string file;
    std::string reached;
    std::vector<std::string> chain;
    std::string rule;
};

// Every forbidden tie in the graph, directly or through other files of ours, in file order:
//   data/ never reaches framework/ or dialog/;
//   server/ never reaches data/, framework/ or dialog/;
//   protocol/ reaches nothing of ours outside protocol/;
//   framework/ reaches data/ only from the data-aware grids (kDataAwareGridFiles);
//   nothing outside library/, host/ and tests/ reaches library/.
std::vector<LayeringBreak> layeringBreaks(const IncludeGraph& graph);

// The framework's files that may include the data layer: the data-aware grids.
extern const std::vector<std::string> kDataAwareGridFiles;

// "data/A.cpp -> data/B.h -> framework/C.h breaks: data/ never reaches framework/ or dialog/".
std::string describe(const LayeringBreak& b);

} // namespace clientpick::testing
