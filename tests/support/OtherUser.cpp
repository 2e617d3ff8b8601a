#include "tests/support/OtherUser.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "tests/support/DemoDatabase.h"

namespace clientpick::testing {

namespace fs = std::filesystem;

namespace {

// Copies the build's file `relative` to the same place below `folder`, each folder made on the way
// searchable by every user.
void copyReadable(const std::string& relative, const fs::path& folder, fs::perms mode)
{
    fs::path into = folder;
    for (const fs::path& part : fs::path(relative).parent_path()) {
        into /= part;
        fs::create_directories(into);
        fs::permissions(into, fs::perms(0755));
    }
    const fs::path copy = folder / relative;
    fs::copy_file(buildArtifact(relative), copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, mode);
}

// The sanitizers' suppression files that this test's options name lie in the source tree, which
// another user may not reach (a clone in a private folder); a sanitized program run as nobody would
// then abort at start. The copies here are readable by every user, for as long as the test runs.
class ReadableSuppressions {
public:
    ~ReadableSuppressions()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }

    // The options `name` as this process has them, each suppressions= file replaced by its copy;
    // empty when the variable is not set.
    std::string options(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value)
            return {};
        const std::string key = "suppressions=";
        std::string options = value;
        const std::size_t at = options.find(key);
        if (at == std::string::npos)
            return options;
        const std::size_t start = at + key.size();
        const std::size_t end = options.find(':', start);
        const fs::path file = options.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (m_folder.empty()) {
            m_folder = fs::temp_directory_path() / ("clientpick-suppressions-" + std::to_string(::getpid()));
            fs::create_directories(m_folder);
            fs::permissions(m_folder, fs::perms(0755));
        }
        const fs::path copy = m_folder / (std::string(name) + "-" + file.filename().string());
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0644));
        return options.replace(start, file.string().size(), copy.string());
    }

private:
    fs::path m_folder;
};

} // namespace

std::vector<std::string> asNobody()
{
    const std::string id = std::to_string(kNobody);
    std::vector<std::string> words { "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--" };
    static ReadableSuppressions suppressions;
    std::vector<std::string> settings;
    for (const char* name : { "LSAN_OPTIONS", "UBSAN_OPTIONS" }) {
        const std::string options = suppressions.options(name);
        if (!options.empty())
            settings.push_back(std::string(name) + "=" + options);
    }
    if (!settings.empty()) {
        words.push_back("env");
        words.insert(words.end(), settings.begin(), settings.end());
    }
    return words;
}

std::string copyForEveryUser(
    const std::string& relative, const fs::path& folder, const std::vector<std::string>& libraries)
{
    const fs::path program = folder / fs::path(relative);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    for (const std::string& file : libraries)
        copyReadable(file, folder, fs::perms(0644));
    copyReadable(relative, folder, fs::perms(0755));
    return program.string();
}

} // namespace clientpick::testing
