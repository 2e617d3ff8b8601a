// The Debian package as an administrator gets it: its control fields, its files, and the installed
// programs run from a scratch root against a demo database made by the installed tool.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/deploy/PackagedProgram.h"

namespace clientpick::testing {
namespace {

std::string readText(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, so a missing file shows up in the
    // caller's expectations and not here.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of key in the installed sample registration, such as InprocServer's path.
std::string registrationValue(const std::string& ini, const std::string& key)
{
    // The key is pasted into the pattern unescaped, so it must be free of regex characters.
    // Anchoring it to a line start keeps it from matching the tail of a longer key, and the value
    // ends before a carriage return or newline.
    std::smatch match;
    if (std::regex_search(ini, match, std::regex("(^|\\n)" + key + "=([^\\r\\n]*)")))
        return match[2];
    // A missing key and a key without a value look the same to the caller.
    return {};
}

// The tests share one PackagedProgram, and those that write files ask it for a folder under a name
// of their own.
class InstalledPackage : public ::testing::Test {
protected:
    const PackagedProgram& package = PackagedProgram::instance();

    // The path must be relative: joining an absolute one would discard the root and point at the
    // machine's own files.
    std::filesystem::path installed(const std::string& path) const { return package.root() / path; }

    // A demo database made by the installed tool, and a registration that is the installed sample
    // with its two paths moved into the scratch root.
    std::filesystem::path prepareDesk(const std::string& name, std::filesystem::path& database) const
    {
        const std::filesystem::path desk = package.freshFolder(name);
        database = desk / "demo.fdb";
        const ProgramRun made = runCommand(shellWord(installed("usr/bin/clientpick-demo-db").string()) + " "
            + shellWord(database.string()) + " --customers 200 >&2");
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a path.
        EXPECT_EQ(made.exitCode, 0);

        std::string ini = readText(installed("etc/xdg/clientpick/classes.ini"));
        const std::string module = registrationValue(ini, "InprocServer");
        const std::string sampleDatabase = registrationValue(ini, "Database");
        // The leading slash is dropped before joining, so "/usr/lib/x" becomes root/usr/lib/x;
        // with the slash the join would yield "/usr/lib/x" again. The value must not be empty, or
        // substr throws.
        ini.replace(ini.find(module), module.size(), (package.root() / module.substr(1)).string());
        ini.replace(ini.find(sampleDatabase), sampleDatabase.size(), database.string());
        // The folders must exist first, since ofstream does not create them.
        std::filesystem::create_directories(desk / "config/clientpick");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a program is started on it.
        std::ofstream(desk / "config/clientpick/classes.ini") << ini;
        return desk;
    }
};

TEST_F(InstalledPackage, declaresTheQtFirebirdAndHttpLibrariesAndTheEmbeddedEngineAsDependencies)
{
    const ProgramRun depends = runCommand("dpkg-deb -f " + shellWord(package.deb().string()) + " Depends");

    // Stops here if dpkg-deb failed, so that the loop does not report each library as missing.
    ASSERT_EQ(depends.exitCode, 0);
    for (const char* name : { "libqt6widgets6", "libfbclient2", "firebird3.0-server-core", "adduser" })
        EXPECT_NE(depends.output.find(name), std::string::npos) << name << " in " << depends.output;
}

// Recommends and not Depends: the package can still be installed on a machine without the font.
TEST_F(InstalledPackage, recommendsACjkFontForTheDialogsCaptionsAndNames)
{
    const ProgramRun recommends = runCommand("dpkg-deb -f " + shellWord(package.deb().string()) + " Recommends");

    ASSERT_EQ(recommends.exitCode, 0);
    EXPECT_NE(recommends.output.find("fonts-noto-cjk"), std::string::npos) << recommends.output;
}

TEST_F(InstalledPackage, placesProgramsModulesHeaderAndConfigurationWhereTheDocumentationSays)
{
    const std::string ini = readText(installed("etc/xdg/clientpick/classes.ini"));
    const std::filesystem::path module = registrationValue(ini, "InprocServer");

    // An absolute path is what the registration must hold, and relative_path() below strips its
    // root so that the join stays inside the scratch root.
    ASSERT_TRUE(module.is_absolute()) << ini;
    EXPECT_EQ(module.parent_path().filename(), "clientpick");
    EXPECT_TRUE(std::filesystem::exists(package.root() / module.relative_path()));
    // The library must lie in the same folder as the provider module.
    EXPECT_TRUE(std::filesystem::exists(package.root() / module.parent_path().relative_path() / "libClientPick.so"));
    for (const char* path : { "usr/bin/clientpick-server", "usr/bin/clientpick-host", "usr/bin/clientpick-demo-db",
             "usr/include/ClientPick.h", "etc/clientpick/server.conf",
             "usr/lib/systemd/system/clientpick-server.service", "usr/share/man/man1/clientpick-server.1.gz",
             "usr/share/man/man1/clientpick-host.1.gz", "usr/share/man/man1/clientpick-demo-db.1.gz",
             "etc/logrotate.d/clientpick-server", "usr/share/doc/clientpick/copyright",
             "usr/share/doc/clientpick/changelog.gz" })
        EXPECT_TRUE(std::filesystem::exists(installed(path))) << path;
}

TEST_F(InstalledPackage, keepsTheAdministratorsEditsOfBothConfigurationFilesOnUpgrade)
{
    const std::filesystem::path control = package.freshFolder("control");

    // dpkg-deb -e unpacks only the control files. Among them, conffiles lists the paths whose
    // local changes dpkg preserves on upgrade.
    ASSERT_EQ(
        runCommand("dpkg-deb -e " + shellWord(package.deb().string()) + " " + shellWord(control.string())).exitCode, 0);

    const std::string conffiles = readText(control / "conffiles");
    EXPECT_NE(conffiles.find("/etc/clientpick/server.conf"), std::string::npos) << conffiles;
    EXPECT_NE(conffiles.find("/etc/xdg/clientpick/classes.ini"), std::string::npos) << conffiles;
    EXPECT_NE(conffiles.find("/etc/logrotate.d/clientpick-server"), std::string::npos) << conffiles;
}

// What a Debian administrator's tools say of the package: lintian finds no error and no missing
// hardening flag (fortify, relro, bind-now), and systemd rates the unit's sandbox 3.0 or better.
TEST_F(InstalledPackage, lintianFindsNoErrorNorUnhardenedProgramAndSystemdRatesTheUnitThreeOrBetter)
{
#ifdef CLIENTPICK_SANITIZED
    GTEST_SKIP() << "a sanitized build goes without Debian's hardening flags and is never shipped";
#endif
    // The tools are optional on a developer's machine, so their absence skips the test and does
    // not fail it.
    if (runCommand("command -v lintian >/dev/null && command -v systemd-analyze >/dev/null").exitCode != 0)
        GTEST_SKIP() << "lintian or systemd-analyze is missing (scripts/install-deps.sh installs lintian)";
    // -I adds the info-level tags, and a display limit of 0 prints every occurrence of a tag. The
    // exit code is not looked at; the verdict comes from the text.
    const ProgramRun lint
        = runCommand("lintian -I --tag-display-limit 0 " + shellWord(package.deb().string()) + " 2>/dev/null");
    // sed reduces the report to its number, so a line ending in "clientpick-server.service: 2.4
    // OK" yields "2.4". A lower exposure level is better.
    const ProgramRun rating = runCommand("systemd-analyze security --offline=yes "
        + shellWord(installed("usr/lib/systemd/system/clientpick-server.service").string())
        + " 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \\([0-9.]*\\).*/\\1/p'");

    // lintian starts an error line with "E: ", while the hardening tags are searched for at any
    // severity.
    EXPECT_FALSE(std::regex_search(lint.output, std::regex("(^|\n)E: "))) << lint.output;
    EXPECT_EQ(lint.output.find("hardening-"), std::string::npos) << lint.output;
    // Must stop the test here, because stod throws on empty text.
    ASSERT_FALSE(rating.output.empty()) << "no rating";
    EXPECT_LE(std::stod(rating.output), 3.0) << rating.output;
}

// `make install PREFIX=/usr/local` of a build configured for /usr: every file that names an installed
// path names the one below the prefix of that install.
TEST_F(InstalledPackage, filesThatNameInstalledPathsFollowThePrefixOfTheInstall)
{
    const std::filesystem::path staged = package.freshFolder("prefix");
    // DESTDIR is put in front of every installed path, so nothing reaches the real /usr/local,
    // while --prefix replaces the configured /usr in the paths written into the files.
    ASSERT_EQ(runCommand("DESTDIR=" + shellWord(staged.string()) + " cmake --install "
                  + shellWord(CLIENTPICK_BINARY_DIR) + " --prefix /usr/local >&2")
                  .exitCode,
        0);

    // The star stays outside the quoted word so that the shell expands it to the library folder,
    // whose name depends on the architecture.
    const std::string pc
        = runCommand("cat " + shellWord(staged.string()) + "/usr/local/lib/*/pkgconfig/clientpick.pc").output;
    // The registration stays under /etc and does not move below /usr/local with the rest.
    const std::string ini = readText(staged / "etc/xdg/clientpick/classes.ini");
    const std::string unit = readText(staged / "usr/local/lib/systemd/system/clientpick-server.service");

    EXPECT_NE(pc.find("prefix=/usr/local\n"), std::string::npos) << pc;
    // Exactly one folder may stand between lib and clientpick, such as x86_64-linux-gnu, and the
    // newlines on both sides pin the whole line.
    EXPECT_TRUE(std::regex_search(pc, std::regex("\nmoduledir=/usr/local/lib/[^/\n]+/clientpick\n"))) << pc;
    EXPECT_NE(pc.find("includedir=/usr/local/include\n"), std::string::npos) << pc;
    const std::string module = registrationValue(ini, "InprocServer");
    EXPECT_TRUE(module.starts_with("/usr/local/lib/")) << module;
    EXPECT_TRUE(std::filesystem::exists(staged / module.substr(1))) << module;
    // The closing space ends the program's path, so a longer file name would not match.
    EXPECT_NE(unit.find("ExecStart=/usr/local/bin/clientpick-server "), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStartPre=/usr/local/bin/clientpick-server --check "), std::string::npos) << unit;
    // Catches any path still left from the configured prefix; "/usr/local/bin/" does not contain
    // this text.
    EXPECT_EQ(unit.find("/usr/bin/"), std::string::npos) << unit;
}

// The default registration sends the desks to their read-only copy of the demo database and the
// service to its own, so a desk and the service never hold one file.
TEST_F(InstalledPackage, desksAndServiceNameDifferentDemoDatabasesByDefault)
{
    const std::string ini = readText(installed("etc/xdg/clientpick/classes.ini"));
    const std::string conf = readText(installed("etc/clientpick/server.conf"));
    std::smatch served;

    // The newline in front means that a commented-out setting does not count. ASSERT is needed
    // because served is read below.
    ASSERT_TRUE(std::regex_search(conf, served, std::regex("\nCLIENTPICK_DATABASE=([^\n]*)\n")));
    EXPECT_EQ(registrationValue(ini, "Database"), "/var/lib/clientpick-desk/demo.fdb");
    EXPECT_EQ(served[1], "/var/lib/clientpick/demo.fdb");
}

TEST_F(InstalledPackage, installedHostPicksACustomerThroughTheInstalledLibraryProviderAndDemoDatabase)
{
    std::filesystem::path database;
    // The registration lies below desk/config, which the command passes as XDG_CONFIG_HOME.
    // XDG_CONFIG_DIRS names desk/none, which is not created here, so a system-wide registration on
    // the test machine cannot take its place.
    const std::filesystem::path desk = prepareDesk("pick", database);

    // No library path and nothing in the build tree: the host must find the installed library itself.
    const ProgramRun pick = runCommand("env -u CLIENTPICK_LIBRARY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="
        + shellWord((desk / "config").string()) + " XDG_CONFIG_DIRS=" + shellWord((desk / "none").string()) + " "
        + shellWord(installed("usr/bin/clientpick-host").string()) + " --pick --confirm-first");

    EXPECT_EQ(pick.exitCode, 0);
    // regex_match covers the whole output, so the host must print one ID of two capitals and seven
    // digits, such as AB1234567, and nothing else on standard output.
    EXPECT_TRUE(std::regex_match(pick.output, std::regex("[A-Z]{2}[0-9]{7}\\n"))) << pick.output;
}

TEST_F(InstalledPackage, installedServerFindsTheDemoDatabaseInOrder)
{
    std::filesystem::path database;
    // Only the database is used here; the check gets it by option and not through the desk's
    // registration.
    prepareDesk("check", database);

    const ProgramRun check = runCommand(shellWord(installed("usr/bin/clientpick-server").string())
        + " --check --database " + shellWord(database.string()));

    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(InstalledPackage, everyInstalledProgramExplainsItselfWithHelp)
{
    for (const char* program : { "clientpick-server", "clientpick-host", "clientpick-demo-db" }) {
        // The offscreen platform lets a Qt program start on a machine without a display.
        const ProgramRun help = runCommand("QT_QPA_PLATFORM=offscreen "
            + shellWord(installed(std::string("usr/bin/") + program).string()) + " --help");

        EXPECT_EQ(help.exitCode, 0) << program;
        EXPECT_NE(help.output.find("Usage: " + std::string(program)), std::string::npos) << program << help.output;
    }
}

// Every option that a program's --help lists has its entry in the program's installed man page.
TEST_F(InstalledPackage, everyOptionOfEveryProgramsHelpIsInItsManPage)
{
    for (const char* program : { "clientpick-server", "clientpick-host", "clientpick-demo-db" }) {
        const std::string help = runCommand(
            "QT_QPA_PLATFORM=offscreen " + shellWord(installed(std::string("usr/bin/") + program).string()) + " --help")
                                     .output;
        const std::string page = runCommand(
            "zcat " + shellWord(installed(std::string("usr/share/man/man1/") + program + ".1.gz").string()))
                                     .output;
        ASSERT_FALSE(page.empty()) << program;
        // An option counts only at the start of the text or after a space, "[" or "|", so dashes
        // inside a word are passed over. The second group holds the bare name: "[--port=N]" gives
        // "--port".
        const std::regex option("(^|[ \\[|])(--[a-z][a-z-]*)");
        std::set<std::string> options;
        // The iterator refers to help and option without copying them, so both must be named
        // variables that outlive the loop.
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
            options.insert((*it)[2]);
        // Without a minimum, a help text in which the pattern finds nothing would pass the loop
        // below unnoticed.
        EXPECT_GE(options.size(), 3u) << program << help;
        for (const std::string& name : options) {
            // groff writes each dash of an option as \-.
            const std::string escaped = "\\-\\-" + name.substr(2);
            EXPECT_NE(page.find(escaped), std::string::npos) << program << ": " << name << " is not in its man page";
        }
    }
}

// A host written in C builds from the installed header and pkg-config file alone, and the installed
// library exports exactly the names of the Windows export table.
TEST_F(InstalledPackage, cHostBuildsFromTheInstalledHeaderAndFindsExactlyTheExportsOfTheDefFile)
{
#ifdef CLIENTPICK_SANITIZED
    GTEST_SKIP() << "a host built without the sanitizers cannot load the sanitized library";
#endif
    const std::filesystem::path work = package.freshFolder("c-host");
    // The program looks up all three functions but does not call ShowSearch or check its address;
    // the cast to void keeps -Werror from rejecting the unused variable. The two text functions
    // must return empty text, not null, before any search has run.
    std::ofstream(work / "host.c")
        << "#include <ClientPick.h>\n"
           "#include <dlfcn.h>\n"
           "#include <stdio.h>\n"
           "int main(int argc, char** argv) {\n"
           "    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);\n"
           "    if (!lib) { fprintf(stderr, \"%s\\n\", dlerror()); return 1; }\n"
           "    int32_t (*show)(void) = (int32_t (*)(void))dlsym(lib, \"ShowSearch\");\n"
           "    const char* (*id)(void) = (const char* (*)(void))dlsym(lib, \"GetID\");\n"
           "    const char* (*why)(void) = (const char* (*)(void))dlsym(lib, \"GetLastErrorText\");\n"
           "    (void)argc; (void)show;\n"
           "    return id && why && *id() == 0 && *why() == 0 ? 0 : 1;\n"
           "}\n";
    // Emptying PKG_CONFIG_PATH and replacing the default folders through PKG_CONFIG_LIBDIR keeps a
    // clientpick.pc installed on the machine from being found. The sysroot makes the paths point
    // into the scratch root.
    const std::string pkgconfig = "PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=" + shellWord(package.root().string())
        + " PKG_CONFIG_LIBDIR=" + shellWord(package.root().string() + "/usr/lib/pkgconfig:") + "$(ls -d "
        + shellWord(package.root().string()) + "/usr/lib/*/pkgconfig) pkg-config";
    const std::string moduleDir = runCommand(pkgconfig + " --variable=moduledir clientpick").output;
    // The sysroot is already in front of every path that pkg-config gives.
    const std::string library = moduleDir.substr(0, moduleDir.find('\n')) + "/libClientPick.so";

    // -Werror makes any warning that the installed header causes in a C compiler fail the build.
    const ProgramRun compiled = runCommand("cc -Wall -Wextra -Werror $(" + pkgconfig + " --cflags clientpick) -o "
        + shellWord((work / "host").string()) + " " + shellWord((work / "host.c").string()) + " $(" + pkgconfig
        + " --libs clientpick) >&2");
    const ProgramRun ran = runCommand(shellWord((work / "host").string()) + " " + shellWord(library));
    // Lists the defined dynamic symbols and keeps type T, the global functions. Both lists are
    // sorted, so their order in the library and the .def file does not matter.
    const ProgramRun exported
        = runCommand("nm -D --defined-only " + shellWord(library) + " | awk '$2 == \"T\" { print $3 }' | sort");
    // A .def line with "@" carries a name and its ordinal, and the first word is the name. This
    // list comes from the source tree, as the package is what is being compared with it.
    const ProgramRun listed = runCommand("awk '/@/ { print $1 }' "
        + shellWord(std::string(CLIENTPICK_SOURCE_DIR) + "/library/ClientPick.def") + " | sort");

    EXPECT_EQ(compiled.exitCode, 0);
    EXPECT_EQ(ran.exitCode, 0);
    EXPECT_EQ(exported.output, listed.output);
    // Spelling out the names makes a change to both the library and the .def file fail here as
    // well, so the exported interface cannot shift without an edit to this test.
    EXPECT_EQ(listed.output, "GetID\nGetLastErrorText\nShowSearch\n");
}

} // namespace
} // namespace clientpick::testing
