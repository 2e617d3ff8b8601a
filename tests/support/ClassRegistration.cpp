/*
 * Writes or removes the classes.ini through which the tests' connections find their server. The
 * two register functions differ only in the lines they hand to writeRegistration, which replaces
 * the whole file, so the last registration under a folder is the one that counts. Unregistering
 * sets the XDG variables too, and they stay set for the process.
 */
#include "tests/support/ClassRegistration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/DemoDatabase.h"

namespace clientpick::testing {

namespace {

void writeRegistration(const std::string& configHome, const std::string& body)
{
    const std::filesystem::path folder = std::filesystem::path(configHome) / "clientpick";
    std::filesystem::create_directories(folder);
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the variables lead to it.
    std::ofstream(folder / "classes.ini", std::ios::trunc) << "[" << kServerGUID << "]\nProgID=" << kServerName << "\n"
                                                           << body;
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (configHome + "/no-such-folder").c_str(), 1);
}

} // namespace

void registerInprocServer(const std::string& configHome, const std::string& databasePath, const std::string& extraLines)
{
    writeRegistration(configHome,
        "InprocServer=" + buildArtifact("lib/libClientPickProvider.so") + "\nDatabase=" + databasePath + "\n"
            + extraLines);
}

void registerRemoteServer(const std::string& configHome, const std::string& address, int timeoutSeconds)
{
    writeRegistration(
        configHome, "RemoteServer=" + address + "\nTimeout=" + std::to_string(timeoutSeconds) + "\nConnectTimeout=5\n");
}

void unregisterServer(const std::string& configHome)
{
    // A missing file is no error, and other failures land in ec instead of throwing.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(configHome) / "clientpick" / "classes.ini", ec);
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (configHome + "/no-such-folder").c_str(), 1);
}

} // namespace clientpick::testing
