/*
 * Checks which settings file is chosen for reading and for writing under real file permissions and
 * environment variables. Each table case arranges a host folder and a home folder in a temporary
 * place, then acts as an ordinary user while it asks for both paths, writes one key through
 * TIniFile and asks for the read path again. Back under the first identity, it compares the paths
 * and the exact bytes of both candidate files. Two further tests cover how the paths are built
 * from the environment and what happens when the user has no folder at all.
 */
#include "framework/SettingsFileLocation.h"
#include "framework/FrameworkErrors.h"
#include "framework/IniFile.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace clientpick {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// Used as both the user id and the group id.
constexpr uid_t kNobody = 65534;

// While it lives the process acts as an ordinary user (nobody) when the test runs as root, who
// writes through any permission; the saved identity stays root's, so the end of the scope gives root
// back. An ordinary user running the test stays who it is.
class OrdinaryUser {
public:
    OrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        // Set before the first attempt, so that the destructor also undoes a switch that failed
        // halfway.
        m_switched = true;
        // A size of 0 makes getgroups return only the number of groups; the max turns its -1 on
        // failure into an empty list.
        m_groups.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        // The order matters: groups and group id must go first, because once the user id is no
        // longer root's the process may not change them. The third argument, the saved id, stays 0
        // and is what permits the way back. The first call that fails ends the chain and leaves
        // m_ok false.
        m_ok = ::getgroups(static_cast<int>(m_groups.size()), m_groups.data()) >= 0 && ::setgroups(0, nullptr) == 0
            && ::setresgid(kNobody, kNobody, 0) == 0 && ::setresuid(kNobody, kNobody, 0) == 0;
    }
    ~OrdinaryUser()
    {
        // The reverse of the constructor's order: the user id becomes root's first, since
        // restoring the group id and the supplementary groups needs that privilege.
        if (m_switched) {
            [[maybe_unused]] const bool back = ::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0
                && ::setgroups(m_groups.size(), m_groups.data()) == 0;
        }
    }
    // A copy would give root back at its own end while the first object's scope still counts on
    // being nobody.
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // False when root could not become nobody.
    bool ok() const { return m_ok; }

private:
    std::vector<gid_t> m_groups;
    bool m_switched = false;
    bool m_ok = true;
};

constexpr const char* kMissing = "<missing>";
// The comment line tells a copied file from a fresh one: after K=1 is written, a copy of the
// installed file still begins with it, while a file made from nothing holds only the section and
// the key.
constexpr const char* kInstalled = "; installed with the host\n[S]\nK=0\n";
constexpr const char* kInstalledThenWritten = "; installed with the host\n[S]\nK=1\n";
constexpr const char* kWritten = "[S]\nK=1\n";

std::string bytes(const std::string& path)
{
    // With an error code a missing path gives false instead of an exception, so absence can be
    // compared like any other content.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return kMissing;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The test's folders: the host executable's folder host/ and the user's own home/, with
// XDG_CONFIG_HOME at home/config.
struct Layout {
    std::string folder;
    std::string host() const { return folder + "/host"; }
    std::string exe() const { return host() + "/program"; }
    std::string beside() const { return host() + "/settings.ini"; }
    std::string configHome() const { return folder + "/home/config"; }
    // For the folder /t the executable is /t/host/program and this is
    // /t/home/config/clientpick/program/settings.ini: the executable's name becomes a folder. The
    // executable itself is never created, only its path is used.
    std::string perUser() const { return configHome() + "/clientpick/program/settings.ini"; }

    // Makes a file or folder the user's own.
    static void giveToUser(const std::string& path)
    {
        // Only root needs this and may do it; in a run by an ordinary user the files already
        // belong to that user.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
        }
    }
    // Takes away everyone's write permission.
    static void readOnly(const std::string& path)
    {
        fs::permissions(
            path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    }
    static void write(const std::string& path, const std::string& bytes)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A folder of the host that takes no new file.
    void readOnlyHost() const { readOnly(host()); }
    // The file installed beside the host in a folder that takes no new file.
    void install(bool userMayWrite) const
    {
        // The file must be written before the folder is locked, or a run by an ordinary user could
        // not create it.
        write(beside(), kInstalled);
        if (userMayWrite)
            giveToUser(beside());
        else
            readOnly(beside());
        readOnlyHost();
    }
};

enum class Where { BesideHost, PerUser };

struct LocationCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture; all they need comes
    // through the Layout.
    void (*arrange)(const Layout&);
    Where read; // what start-up reads
    Where write; // what shut-down writes
    bool written; // whether the write through TIniFile gets there
    Where readAfter; // what start-up reads after that write
    const char* besideAfter; // the bytes of each file after the write ("<missing>": no file)
    const char* perUserAfter;
};

// GoogleTest finds this by its name and prints the case's description instead of the raw bytes of
// the struct.
void PrintTo(const LocationCase& c, std::ostream* out)
{
    *out << c.what;
}

class SettingsFileLocationCases : public ::testing::TestWithParam<LocationCase> {
protected:
    void SetUp() override
    {
        // Lets users other than the owner enter the temporary folder, which nobody must do to
        // reach the files.
        fs::permissions(m_temp.path(), fs::perms(0755));
        fs::create_directories(m_layout.host());
        fs::create_directories(m_layout.folder + "/home");
        // The home folder is the user's, so that home/config can be created there under the
        // switched identity.
        Layout::giveToUser(m_layout.folder + "/home");
    }

    void TearDown() override
    {
        // An ordinary user's own read-only folders would keep their files from the clean-up.
        for (const auto& entry : fs::recursive_directory_iterator(m_temp.path())) {
            // The permission is added before the loop's next step opens the folder, so the walk
            // can enter it. The error codes let the walk go on past an entry that refuses.
            std::error_code ec;
            if (entry.is_directory(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }

    std::string pathOf(Where where) const
    {
        return where == Where::BesideHost ? m_layout.beside() : m_layout.perUser();
    }

    // The order of these members matters: the layout takes its path from the temporary folder, and
    // both variables take theirs from the layout.
    TempFolder m_temp { "settings-location" };
    Layout m_layout { m_temp.path().string() };
    ScopedEnv m_xdg { "XDG_CONFIG_HOME", m_layout.configHome() };
    ScopedEnv m_home { "HOME", m_layout.folder + "/home" };
};

TEST_P(SettingsFileLocationCases, choosesTheFileThatTheUserCanWriteAndCarriesTheInstalledOneOver)
{
    const LocationCase& c = GetParam();
    // Runs before the switch of identity, because handing files to nobody takes root.
    c.arrange(m_layout);
    std::string read, write, readAfter;
    bool written = false;

    {
        OrdinaryUser user;
        ASSERT_TRUE(user.ok()) << "root cannot act as nobody here";
        // access() judges by the real user id, not the effective one; it answers for nobody
        // because the switch changed the real id as well. The skip leaves the block, so root is
        // back before TearDown.
        if (::access(m_layout.folder.c_str(), X_OK) != 0)
            GTEST_SKIP() << "the temporary folder is out of an ordinary user's reach";
        const SettingsFileLocation location(m_layout.exe(), "settings.ini");
        read = location.FileToRead();
        write = location.FileToWrite();
        try {
            // A refused write is an expected outcome of some cases and leaves written false; other
            // exceptions still fail the test.
            TIniFile(write).WriteString("S", "K", "1");
            written = true;
        } catch (const EIniFileException&) {
        }
        // The same object is asked again, so its answer must follow the disk: where the write has
        // just made the per-user file, the first answer is the host's file and this one the
        // per-user file.
        readAfter = location.FileToRead();
    }

    // Checked after the block, when the first identity is back and can read both files.
    EXPECT_EQ(read, pathOf(c.read));
    EXPECT_EQ(write, pathOf(c.write));
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(readAfter, pathOf(c.readAfter));
    EXPECT_EQ(bytes(m_layout.beside()), c.besideAfter);
    EXPECT_EQ(bytes(m_layout.perUser()), c.perUserAfter);
}

INSTANTIATE_TEST_SUITE_P(SettingsFileLocation, SettingsFileLocationCases,
    ::testing::Values(
        LocationCase { "a host folder that the user may write", [](const Layout& l) { Layout::giveToUser(l.host()); },
            Where::BesideHost, Where::BesideHost, true, Where::BesideHost, kWritten, kMissing },
        LocationCase { "a file that the user may write in a host folder that takes no new file",
            [](const Layout& l) { l.install(true); }, Where::BesideHost, Where::BesideHost, true, Where::BesideHost,
            kInstalledThenWritten, kMissing },
        LocationCase { "neither: the per-user file is made as a copy of the installed one",
            [](const Layout& l) { l.install(false); }, Where::BesideHost, Where::PerUser, true, Where::PerUser,
            kInstalled, kInstalledThenWritten },
        LocationCase { "neither, and no file beside the host", [](const Layout& l) { l.readOnlyHost(); },
            Where::BesideHost, Where::PerUser, true, Where::PerUser, kMissing, kWritten },
        LocationCase { "an existing per-user file is used as it is",
            [](const Layout& l) {
                l.install(false);
                Layout::write(l.perUser(), "[S]\nK=2\n");
                // The write above made these folders under the starting identity, so each level is
                // handed over along with the file.
                for (const std::string& p : { l.configHome(), l.configHome() + "/clientpick",
                         l.configHome() + "/clientpick/program", l.perUser() })
                    Layout::giveToUser(p);
            },
            Where::PerUser, Where::PerUser, true, Where::PerUser, kInstalled, kWritten },
        LocationCase { "a per-user file that the user may not write",
            [](const Layout& l) {
                // Neither place takes the write: the choice falls back to the host's folder, the
                // write fails there, and the per-user file keeps K=2 and is still the one read.
                l.readOnlyHost();
                Layout::write(l.perUser(), "[S]\nK=2\n");
                Layout::readOnly(l.perUser());
            },
            Where::PerUser, Where::BesideHost, false, Where::PerUser, kMissing, "[S]\nK=2\n" },
        LocationCase { "a per-user folder that cannot be made",
            [](const Layout& l) {
                l.readOnlyHost();
                fs::create_directories(l.configHome());
                // With the configuration folder locked, the clientpick folder below it cannot be
                // made, so both choices stay beside the host and the write leaves no file in
                // either place.
                Layout::readOnly(l.configHome());
            },
            Where::BesideHost, Where::BesideHost, false, Where::BesideHost, kMissing, kMissing }));

TEST(SettingsFileLocation, namesTheFileBesideTheHostAndInTheUsersConfigurationFolder)
{
    const struct {
        const char* what;
        // No value stands for a variable that is not set. A relative XDG_CONFIG_HOME counts as
        // none: "config" with the home /home/u gives a path below /home/u/.config.
        std::optional<std::string> xdg, home;
        const char* exe;
        const char* beside;
        const char* perUser;
    } cases[] = {
        { "XDG_CONFIG_HOME", "/x/config", "/home/u", "/opt/app/bin/host", "/opt/app/bin/settings.ini",
            "/x/config/clientpick/host/settings.ini" },
        { "a relative XDG_CONFIG_HOME", "config", "/home/u", "/opt/app/bin/host", "/opt/app/bin/settings.ini",
            "/home/u/.config/clientpick/host/settings.ini" },
        { "HOME alone", std::nullopt, "/home/u", "/usr/bin/host", "/usr/bin/settings.ini",
            "/home/u/.config/clientpick/host/settings.ini" },
        { "an executable path without a folder", std::nullopt, "/home/u", "host", "settings.ini",
            "/home/u/.config/clientpick/host/settings.ini" },
        { "an empty HOME and no XDG_CONFIG_HOME", std::nullopt, "", "/usr/bin/host", "/usr/bin/settings.ini", "" },
        { "an empty XDG_CONFIG_HOME and no HOME", "", std::nullopt, "/usr/bin/host", "/usr/bin/settings.ini", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);

        // Only path strings are compared, so none of these folders has to exist.
        const SettingsFileLocation location(c.exe, "settings.ini");

        EXPECT_EQ(location.BesideHost(), c.beside);
        EXPECT_EQ(location.PerUser(), c.perUser);
    }
}

TEST(SettingsFileLocation, withNoFolderOfTheUsersOwnEverythingStaysBesideTheHost)
{
    const TempFolder temp("settings-location");
    const std::string host = (temp.path() / "host-folder").string();
    // Nothing can be written below a file, not even by root.
    Layout::write(host, "a file, not a folder");
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);

    const SettingsFileLocation location(host + "/program", "settings.ini");

    EXPECT_EQ(location.FileToRead(), host + "/settings.ini");
    // The host's path is returned although no write can succeed there, because without a folder of
    // the user's own there is no other place to name.
    EXPECT_EQ(location.FileToWrite(), host + "/settings.ini");
}

} // namespace
} // namespace clientpick
