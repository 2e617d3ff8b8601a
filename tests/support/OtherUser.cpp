#include "tests/support/OtherUser.h"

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

} // namespace

std::vector<std::string> asNobody()
{
    const std::string id = std::to_string(kNobody);
    return { "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--" };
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
