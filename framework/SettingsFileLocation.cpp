#include "framework/SettingsFileLocation.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace clientpick {

namespace {

namespace fs = std::filesystem;

// Whether a settings file can be written where it is: an existing file that the user may write (a
// change is then made in place when the folder is not writable), or a new file in a folder that the
// user may write.
bool Writable(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0)
        return S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
    const std::size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The folder of the user's own configuration, or empty when the environment names none.
std::string ConfigHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0])
        return std::string(home) + "/.config";
    return {};
}

} // namespace

SettingsFileLocation::SettingsFileLocation(const std::string& exeName, const std::string& fileName)
{
    const std::size_t cut = exeName.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string() : exeName.substr(0, cut + 1);
    m_besideHost = folder + fileName;
    if (const std::string config = ConfigHome(); !config.empty()) {
        const std::string program = exeName.substr(cut == std::string::npos ? 0 : cut + 1);
        m_perUser = config + "/clientpick/" + program + "/" + fileName;
    }
}

std::string SettingsFileLocation::FileToRead() const
{
    if (Writable(m_besideHost))
        return m_besideHost;
    std::error_code ec;
    if (!m_perUser.empty() && fs::is_regular_file(m_perUser, ec))
        return m_perUser;
    return m_besideHost;
}

std::string SettingsFileLocation::FileToWrite() const
{
    if (Writable(m_besideHost))
        return m_besideHost;
    if (m_perUser.empty())
        return m_besideHost;
    std::error_code ec;
    if (fs::is_regular_file(m_perUser, ec))
        return Writable(m_perUser) ? m_perUser : m_besideHost;
    // A new per-user file starts from the one beside the host, so that what the host was installed
    // with carries over.
    fs::create_directories(fs::path(m_perUser).parent_path(), ec);
    if (ec)
        return m_besideHost;
    if (fs::is_regular_file(m_besideHost, ec) && ::access(m_besideHost.c_str(), R_OK) == 0) {
        if (!fs::copy_file(m_besideHost, m_perUser, ec) || ec)
            return m_besideHost;
        // A copy of a read-only installed file would be read-only too.
        fs::permissions(m_perUser, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    }
    return Writable(m_perUser) ? m_perUser : m_besideHost;
}

} // namespace clientpick
