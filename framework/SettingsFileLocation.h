#pragma once

#include <string>

namespace clientpick {

// Where a settings file of the host program lives, for a TIniFile to read and write.
//
// Its place is beside the host executable. An existing file there that the user may write is used
// even when its folder takes no new file (TIniFile then changes it in place). When neither the file
// nor its folder can be written (a host installed in /usr/bin), the file lives in the user's own
// folder: $XDG_CONFIG_HOME (default ~/.config), "clientpick", the host executable's name, the file
// name. That file is read once it exists, and is first made as a copy of the file beside the host
// when there is one, so that what the host was installed with carries over.
class SettingsFileLocation {
public:
    // The settings file fileName ("FormClientPick.ini") of the host executable at exeName, a path;
    // the environment is read here.
    SettingsFileLocation(const std::string& exeName, const std::string& fileName);

    // Beside the host executable: its folder, then the file name.
    const std::string& BesideHost() const { return m_besideHost; }
    // In the user's own folder: XDG_CONFIG_HOME when it is an absolute path, else HOME's ".config",
    // then "clientpick", the host executable's name and the file name; empty when neither variable
    // names a folder.
    const std::string& PerUser() const { return m_perUser; }

    // The file to read: the one beside the host while that can be written; otherwise the per-user
    // file once it exists, else the one beside the host.
    std::string FileToRead() const;
    // The file to write: the one beside the host while that can be written; otherwise the per-user
    // file, made first (with its folders) as a copy of the one beside the host when there is one.
    // When the per-user file cannot be made or written either, the one beside the host, whose write
    // then fails with "Unable to write to" its path.
    std::string FileToWrite() const;

private:
    std::string m_besideHost;
    std::string m_perUser;
};

} // namespace clientpick
