/*
 * Loads the pick library at run time and finds its three functions by name. load either gets all
 * three or leaves the handle null with the reason in m_error. The function pointers are usable
 * only while this object lives, since its destructor unloads the library.
 */
#include "host/ClientPickLibrary.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <dlfcn.h>

namespace clientpick::host {

ClientPickLibrary::~ClientPickLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

bool ClientPickLibrary::load(const std::string& path)
{
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the library's symbols from libraries loaded later.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = dlerror();
        m_error = why ? why : ("cannot load " + path);
        return false;
    }
    m_showSearch = reinterpret_cast<decltype(m_showSearch)>(dlsym(m_handle, "ShowSearch"));
    m_getId = reinterpret_cast<decltype(m_getId)>(dlsym(m_handle, "GetID"));
    m_lastErrorText = reinterpret_cast<decltype(m_lastErrorText)>(dlsym(m_handle, "GetLastErrorText"));
    if (!m_showSearch || !m_getId || !m_lastErrorText) {
        m_error = path + " does not export ShowSearch, GetID and GetLastErrorText";
        dlclose(m_handle);
        // Keeps the destructor from closing the handle a second time.
        m_handle = nullptr;
        return false;
    }
    return true;
}

std::string ClientPickLibrary::defaultPath()
{
    // An empty variable counts as unset.
    if (const char* env = std::getenv("CLIENTPICK_LIBRARY"); env && *env)
        return env;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // /opt/app/bin/host gives the prefix /opt/app.
        const std::filesystem::path prefix = exe.parent_path().parent_path();
        // The build tree first, then the installed layout: BINDIR/../LIBDIR/clientpick.
        std::vector<std::filesystem::path> candidates { prefix / "lib" / "libClientPick.so" };
#ifdef CLIENTPICK_INSTALL_MODULEDIR
        candidates.push_back(prefix / CLIENTPICK_INSTALL_MODULEDIR / "libClientPick.so");
#endif
        for (const std::filesystem::path& candidate : candidates) {
            if (std::filesystem::exists(candidate, ec))
                return candidate.string();
        }
    }
    // Without a slash in the name, dlopen searches the system's library paths.
    return "libClientPick.so";
}

} // namespace clientpick::host
