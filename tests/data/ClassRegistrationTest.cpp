/*
 * Checks how a class registration is read from INI text and looked up in the user's file and then
 * in those of the system folders. The fixture points both XDG variables into a temporary folder,
 * so the lookup reads files the test wrote and not those of the machine. A lookup goes by class
 * identifier, or by program identifier when that is empty, and the first file with a match ends
 * it.
 */
#include <gtest/gtest.h>

#include "data/ClassRegistration_p.h"
#include "tests/support/TempFolder.h"

namespace clientpick::testing {
namespace {

using detail::findClassRegistration;
using detail::parseIni;

constexpr const char* kGuid = "{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}";

TEST(ParseIni, readsSectionsAndKeysAndSkipsWhatIsNotOne)
{
    // Lines before the first section, comments, lines without = and lines without a key are
    // skipped. [broken has no closing bracket, so it opens no section and B=3 falls to [Second];
    // A=1=2 is split at the first = only.
    const auto sections = parseIni("\xEF\xBB\xBF"
                                   "orphan=ignored\r\n"
                                   "; a comment\n"
                                   "# another\n"
                                   "[ {ABC} ]\n"
                                   "  ProgID =  Some.Server  \r\n"
                                   "no equals sign\n"
                                   "Path=\"/with spaces/x.so\"\n"
                                   "Empty=\n"
                                   "=nameless\n"
                                   "[Second]\n"
                                   "A=1=2\n"
                                   "[broken\n"
                                   "B=3");

    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, "{ABC}");
    EXPECT_EQ(sections[0].value("progid"), "Some.Server");
    EXPECT_EQ(sections[0].value("PATH"), "/with spaces/x.so");
    // A key without a value gives an empty string; a key that is not there gives nullopt.
    EXPECT_EQ(sections[0].value("Empty"), "");
    EXPECT_EQ(sections[0].value("orphan"), std::nullopt);
    EXPECT_EQ(sections[1].value("A"), "1=2");
    EXPECT_EQ(sections[1].value("B"), "3");
}

TEST(ParseIni, theFirstOfARepeatedKeyCounts)
{
    const auto sections = parseIni("[S]\nK=first\nk=second\n");

    EXPECT_EQ(sections[0].value("K"), "first");
}

class RegistrationLookupTest : public ::testing::Test {
protected:
    void registerIn(const std::string& folder, const std::string& text)
    {
        temp.write(folder + "/clientpick/classes.ini", text);
    }
    std::string folder(const std::string& name) const { return (temp.path() / name).string(); }

    // Must stay first: the initialisers of home and dirs call folder(), which reads temp.
    TempFolder temp;
    ScopedEnv home { "XDG_CONFIG_HOME", folder("home") };
    ScopedEnv dirs { "XDG_CONFIG_DIRS", folder("site1") + ":relative/ignored:" + folder("site2") };
};

TEST_F(RegistrationLookupTest, theFilesAreTheUsersThenEachSystemFolderInOrder)
{
    EXPECT_EQ(detail::registrationFiles(),
        (std::vector<std::string> { folder("home") + "/clientpick/classes.ini",
            folder("site1") + "/clientpick/classes.ini", folder("site2") + "/clientpick/classes.ini" }));
}

TEST_F(RegistrationLookupTest, withoutTheVariablesTheDefaultsApply)
{
    ScopedEnv noHome("XDG_CONFIG_HOME", std::nullopt);
    // One variable is unset and the other set but empty; both count as not given.
    ScopedEnv noDirs("XDG_CONFIG_DIRS", "");
    ScopedEnv user("HOME", folder("user"));

    EXPECT_EQ(detail::registrationFiles(),
        (std::vector<std::string> {
            folder("user") + "/.config/clientpick/classes.ini", "/etc/xdg/clientpick/classes.ini" }));
}

TEST_F(RegistrationLookupTest, theFirstFileThatHoldsTheClassWins)
{
    // A file that exists without the class does not stop the search, and of the two that hold it
    // site1 comes first.
    registerIn("home", "[{OTHER}]\nRemoteServer=http://elsewhere\n");
    registerIn("site1", std::string("[") + kGuid + "]\nInprocServer=/site1/module.so\n");
    registerIn("site2", std::string("[") + kGuid + "]\nInprocServer=/site2/module.so\n");

    const auto reg = findClassRegistration(kGuid, "ClientPick.CustomerServer");

    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->file, folder("site1") + "/clientpick/classes.ini");
    EXPECT_EQ(reg->section.value("InprocServer"), "/site1/module.so");
}

TEST_F(RegistrationLookupTest, theSectionNameComparesWithoutRegardToCase)
{
    registerIn("home", "[{8d4c1f2a-5b3e-4e7d-9a61-0c2f7b9e4d35}]\nRemoteServer=http://127.0.0.1:1\n");

    EXPECT_TRUE(findClassRegistration(kGuid, ""));
}

TEST_F(RegistrationLookupTest, theProgramIdentifierIsUsedOnlyWhenTheClassIdentifierIsEmpty)
{
    registerIn("home", "[{ANOTHER-GUID}]\nProgID=ClientPick.CustomerServer\nInprocServer=/x.so\n");

    // A class identifier that is not found is final, though the program identifier given with it
    // would match.
    EXPECT_FALSE(findClassRegistration(kGuid, "ClientPick.CustomerServer"));
    const auto reg = findClassRegistration("", "clientpick.customerserver");
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->section.name, "{ANOTHER-GUID}");
}

TEST_F(RegistrationLookupTest, noFileHoldingTheClassFindsNothing)
{
    // The user's and site1's files do not exist here, and the search passes over them.
    registerIn("site2", "[{OTHER}]\nInprocServer=/x.so\n");

    EXPECT_FALSE(findClassRegistration(kGuid, "ClientPick.CustomerServer"));
}

} // namespace
} // namespace clientpick::testing
