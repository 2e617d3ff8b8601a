#pragma once

#include <cstdint>
#include <string>

#include "library/ClientPick.h"

namespace clientpick::host {

// The ClientPick library loaded with dlopen, as any host application would load it.
class ClientPickLibrary {
public:
    ClientPickLibrary() = default;
    ~ClientPickLibrary();
    ClientPickLibrary(const ClientPickLibrary&) = delete;
    ClientPickLibrary& operator=(const ClientPickLibrary&) = delete;

    // Loads the library from path; on failure returns false and error() says why.
    bool load(const std::string& path);
    const std::string& error() const { return m_error; }

    std::int32_t showSearch() const { return m_showSearch(); }
    const char* getId() const { return m_getId(); }
    const char* lastErrorText() const { return m_lastErrorText(); }

    // Where the library is looked for when no path is given: $CLIENTPICK_LIBRARY, then
    // ../lib/libClientPick.so beside this executable (the build tree), then the installed
    // ../lib/<multiarch>/clientpick/libClientPick.so, then the system's library path.
    static std::string defaultPath();

private:
    void* m_handle = nullptr;
    std::string m_error;
    // The entry points' types come from the library's own header, so a changed signature fails to
    // compile here instead of calling through the wrong type.
    decltype(&::ShowSearch) m_showSearch = nullptr;
    decltype(&::GetID) m_getId = nullptr;
    decltype(&::GetLastErrorText) m_lastErrorText = nullptr;
};

} // namespace clientpick::host
