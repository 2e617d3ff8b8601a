/*
 * Gives tests a folder and environment settings that are undone when the owning object goes out of
 * scope.
 */
#include "tests/support/TempFolder.h"

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace clientpick::testing {

std::string makeTempFolder(const std::string& prefix)
{
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

TempFolder::TempFolder(const std::string& prefix)
    : m_path(makeTempFolder(prefix))
{
}

TempFolder::~TempFolder()
{
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempFolder::write(const std::string& relative, const std::string& text) const
{
    const std::filesystem::path file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value)
    : m_name(name)
{
    // Copied before the change, since setenv may invalidate the pointer. A variable set to an
    // empty string counts as set and comes back empty.
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

} // namespace clientpick::testing
