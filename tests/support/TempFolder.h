#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace clientpick::testing {

// A fresh folder under the system's temporary folder, named prefix-XXXXXX; the caller removes it.
// Throws std::runtime_error when none can be made.
std::string makeTempFolder(const std::string& prefix);

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "clientpick-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Writes text to a file below the folder, creating its folders.
    std::filesystem::path write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path m_path;
};

// Sets an environment variable (or unsets it for nullopt) and restores the old value when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace clientpick::testing
