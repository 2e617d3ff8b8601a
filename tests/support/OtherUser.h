#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace clientpick::testing {

// The ordinary user that tests run a program as when they are root: nobody (65534).
constexpr unsigned kNobody = 65534;

// The words that run the program after them as nobody, its groups cleared (setpriv).
std::vector<std::string> asNobody();

// Copies the build's program `relative` ("bin/clientpick-host") to folder/bin, and the build's
// libraries that it loads from beside it (`libraries`, "lib/libClientPick.so") to folder/lib, as the
// build lays them out, readable by every user and the program runnable by every user; returns the
// program's copy. The
// build tree may sit in a private folder (a clone in a home folder or a mktemp folder) that another
// user cannot reach, so a test that runs a program as nobody runs this copy. `folder`, made 0755
// here, must lie in folders that every user may search (the system's temporary folder does).
// Throws std::filesystem::filesystem_error when it cannot copy.
std::string copyForEveryUser(
    const std::string& relative, const std::filesystem::path& folder, const std::vector<std::string>& libraries = {});

} // namespace clientpick::testing
