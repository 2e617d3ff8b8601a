#pragma once

#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"

namespace clientpick::testing {

// The Debian package built once for the test program and unpacked into a scratch root, as
// `dpkg -x` does; the scratch folder goes away with the program.
class PackagedProgram {
public:
    // Builds and unpacks the package on the first call; throws std::runtime_error on a failure.
    static const PackagedProgram& instance();

    const std::filesystem::path& deb() const { return m_deb; }
    // The scratch root: root() / "usr/bin/clientpick-host" is the installed host.
    const std::filesystem::path& root() const { return m_root; }
    // A folder below the scratch folder that nothing else uses.
    std::filesystem::path freshFolder(const std::string& name) const;

    ~PackagedProgram();

private:
    PackagedProgram();
    // Runs CPack into the scratch folder and unpacks the package into root().
    void build();

    std::filesystem::path m_scratch;
    std::filesystem::path m_deb;
    std::filesystem::path m_root;
};

} // namespace clientpick::testing
