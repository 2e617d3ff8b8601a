#include "tests/deploy/PackagedProgram.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sys/wait.h>

#include "tests/support/TempFolder.h"

namespace clientpick::testing {

const PackagedProgram& PackagedProgram::instance()
{
    static const PackagedProgram program;
    return program;
}

PackagedProgram::PackagedProgram()
{
    m_scratch = makeTempFolder("clientpick-deploy");
    m_root = m_scratch / "root";
    try {
        build();
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        std::error_code ignored;
        std::filesystem::remove_all(m_scratch, ignored);
        throw;
    }
}

void PackagedProgram::build()
{
    // The same package as `make package`, built from the same CPack configuration into the scratch
    // folder, so that the build tree's own package stays as it is.
    const std::filesystem::path packages = m_scratch / "packages";
    const std::string cpack = "cpack --config " + shellWord(std::string(CLIENTPICK_BINARY_DIR) + "/CPackConfig.cmake")
        + " -B " + shellWord(packages.string()) + " >&2";
    if (const ProgramRun run = runCommand(cpack); run.exitCode != 0)
        throw std::runtime_error("cpack failed with exit code " + std::to_string(run.exitCode));
    for (const auto& entry : std::filesystem::directory_iterator(packages)) {
        if (entry.path().extension() == ".deb")
            m_deb = entry.path();
    }
    if (m_deb.empty())
        throw std::runtime_error("cpack made no .deb in " + packages.string());
    if (runCommand("dpkg -x " + shellWord(m_deb.string()) + " " + shellWord(m_root.string()) + " >&2").exitCode != 0)
        throw std::runtime_error("dpkg -x failed");
}

PackagedProgram::~PackagedProgram()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_scratch, ignored);
}

std::filesystem::path PackagedProgram::freshFolder(const std::string& name) const
{
    const std::filesystem::path folder = m_scratch / "work" / name;
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace clientpick::testing
