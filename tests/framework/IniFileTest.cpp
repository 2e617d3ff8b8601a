/*
 * Tests TIniFile against real files in a temporary folder. Most tests write exact bytes, read or
 * write through the class, and compare either the value returned or the complete file. Reading is
 * lenient: what is missing or malformed gives the caller's default. Writing is strict: it changes
 * one line, leaves the other bytes alone, replaces the file as a whole and throws
 * EIniFileException when it cannot. Texts are UTF-8 for the caller and in the locale's code page
 * in the file.
 */
#include "framework/IniFile.h"
#include "framework/FrameworkErrors.h"

#include "tests/support/Locales.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace clientpick {
namespace {

class IniFile : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    // Opened without text mode, so line ends and odd bytes reach the file exactly as given;
    // earlier contents are cut off.
    void WriteBytes(const std::string& bytes) const
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // Gives a marker for a file that cannot be opened, so that it differs from an empty one.
    std::string Bytes() const
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }

    // Must stay ahead of path, whose initialiser calls PathOf and so needs this folder to exist.
    // The folder and its contents are removed with the fixture.
    QTemporaryDir dir;
    std::string path = PathOf("FormClientPick.ini");
};

TEST_F(IniFile, aMissingFileSectionOrKeyReadsAsTheDefault)
{
    TIniFile ini(path);

    EXPECT_EQ(ini.ReadString("FormClientPick", "FLENGTH", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("FormClientPick", "Fieldindex1", 7), 7);

    // FLENGTH exists only in the other section, so a lookup that ignored sections would wrongly
    // return 3.
    WriteBytes("[Other]\nFLENGTH=3\n[FormClientPick]\nLOCID=A\n");

    EXPECT_EQ(ini.ReadString("FormClientPick", "FLENGTH", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Missing", "LOCID", "dflt"), "dflt");
    // Reading must not change the file, not even to add the defaults.
    EXPECT_EQ(Bytes(), "[Other]\nFLENGTH=3\n[FormClientPick]\nLOCID=A\n");
}

TEST_F(IniFile, namesCompareWithoutLetterCaseAndValuesLoseBlanksAndQuotes)
{
    // Only a matching pair of quotes is removed, and blanks inside it are kept: "台北 " keeps its
    // last blank, while the value that opens with a double and closes with a single quote stays
    // whole.
    WriteBytes("[formclientpick]\n  flength =  3  \nLOCID=\"台北 \"\nEmpty=\nSingle='x'\nOdd=\"x'\n");
    TIniFile ini(path);

    EXPECT_EQ(ini.ReadString("FormClientPick", "FLENGTH", ""), "3");
    EXPECT_EQ(ini.ReadString("FORMCLIENTPICK", "locid", ""), "台北 ");
    // A key that is present with nothing after the equals sign gives an empty text, not the
    // default.
    EXPECT_EQ(ini.ReadString("FormClientPick", "Empty", "dflt"), "");
    EXPECT_EQ(ini.ReadString("FormClientPick", "Single", ""), "x");
    EXPECT_EQ(ini.ReadString("FormClientPick", "Odd", ""), "\"x'");
}

TEST_F(IniFile, crLfAndLfLineEndsAndGarbageBytesAreRead)
{
    // The zero byte is added as a separate string, because a plain literal would end there. The
    // junk line lies inside the section, so Fieldindex1 after it must still be found, as must the
    // last line, which has no line end.
    WriteBytes(std::string("\xff\xfe garbage without equals\r\n;comment=1\r\n[FormClientPick]\r\nFLENGTH=3\r\n")
        + std::string("\x01\x02", 2) + std::string(1, '\0') + "junk\nFieldindex1=2\n[Next]\nFLENGTH=9");
    TIniFile ini(path);

    EXPECT_EQ(ini.ReadString("FormClientPick", "FLENGTH", ""), "3");
    EXPECT_EQ(ini.ReadInteger("FormClientPick", "Fieldindex1", 0), 2);
    EXPECT_EQ(ini.ReadString("Next", "FLENGTH", ""), "9");
    // The line ;comment=1 stands before the first section and must not turn up as a key.
    EXPECT_EQ(ini.ReadString("", "comment", "none"), "none");
}

TEST_F(IniFile, aReadReturnsAtMost2047BytesAndNeverHalfACharacter)
{
    // The second value has 2046 bytes of x and then 台, which takes three. A cut at 2047 would keep
    // one byte of it, so the whole character goes and 2046 bytes remain.
    WriteBytes("[S]\nLong=" + std::string(3000, 'x') + "\nWide=" + std::string(2046, 'x') + "台北\n");
    TIniFile ini(path);

    EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(2047, 'x'));
    EXPECT_EQ(ini.ReadString("S", "Wide", ""), std::string(2046, 'x'));
}

TEST_F(IniFile, integersAreDecimalOrHexadecimalAndAnythingElseGivesTheDefault)
{
    // -99 is the default passed in, so it marks texts that are refused. Hexadecimal covers all 32
    // bits: $FFFFFFFF reads as -1, while $1FFFFFFFF needs a 33rd bit and is refused. Decimal stops
    // at the int range, so 2147483648 is one too many. The smallest int is written as a
    // subtraction because 2147483648 is no int literal.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        { "12", 12 },
        { "-3", -3 },
        { "+5", 5 },
        { "0x2", 2 },
        { "0X1f", 31 },
        { "$10", 16 },
        { "$FFFFFFFF", -1 },
        { "-$10", -16 },
        { " 7 ", 7 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", -99 },
        { "two", -99 },
        { "", -99 },
        { "12abc", -99 },
        { "0x", -99 },
        { "$", -99 },
        { "1.5", -99 },
        { "$1FFFFFFFF", -99 },
        { "--1", -99 },
    };
    TIniFile ini(path);
    for (const auto& c : cases) {
        // Each round overwrites the same key, so every text makes the trip through the file.
        ini.WriteString("S", "Value", c.text);

        EXPECT_EQ(ini.ReadInteger("S", "Value", -99), c.expected) << "'" << c.text << "'";
    }
}

TEST_F(IniFile, writesToANewFileCreateItWithTheSectionAndTheKeysInTheOrderWritten)
{
    TIniFile ini(path);

    ini.WriteString("FormClientPick", "FLENGTH", "3");
    ini.WriteInteger("FormClientPick", "Fieldindex1", 0);
    ini.WriteInteger("FormClientPick", "Fieldindex2", -1);
    ini.WriteString("FormClientPick", "LOCID", "台北");

    EXPECT_EQ(Bytes(), "[FormClientPick]\nFLENGTH=3\nFieldindex1=0\nFieldindex2=-1\nLOCID=台北\n");
    // A new object has nothing in memory, so the value must come from the file.
    EXPECT_EQ(TIniFile(path).ReadString("FormClientPick", "LOCID", ""), "台北");
}

TEST_F(IniFile, aWriteReplacesTheValueInPlaceAndKeepsEveryOtherByte)
{
    // The same key also stands in [Other] and must keep its value there. The line written keeps
    // the file's spelling of the key and its CR LF, and the last line still has no line end.
    WriteBytes("; settings\r\n[Other]\r\nflength=keep\r\n\r\n[FormClientPick]\r\nFLENGTH=3\r\nUnknown=x\r\n\r\n"
               "[Tail]\r\nA=1");
    TIniFile ini(path);

    ini.WriteString("formclientpick", "flength", "5");

    EXPECT_EQ(Bytes(),
        "; settings\r\n[Other]\r\nflength=keep\r\n\r\n[FormClientPick]\r\nFLENGTH=5\r\nUnknown=x\r\n\r\n"
        "[Tail]\r\nA=1");
}

TEST_F(IniFile, aNewKeyGoesAtTheEndOfItsSectionAndANewSectionAtTheEndOfTheFile)
{
    // The new key goes before the blank line that sets off [Tail], so the spacing survives. A=1
    // lacks a line end and gets one first, or the new section header would be joined to it.
    WriteBytes("[FormClientPick]\nFLENGTH=3\n\n[Tail]\nA=1");
    TIniFile ini(path);

    ini.WriteString("FormClientPick", "LOCID", "B");
    ini.WriteString("FormClientPick_1", "FLENGTH", "2");

    EXPECT_EQ(Bytes(), "[FormClientPick]\nFLENGTH=3\nLOCID=B\n\n[Tail]\nA=1\n[FormClientPick_1]\nFLENGTH=2\n");
}

TEST_F(IniFile, aValueIsOneLine)
{
    TIniFile ini(path);

    // Each CR and each LF becomes one blank, which gives two blanks after a and one before b.
    // Written as it is, the text would add a FLENGTH key of its own.
    ini.WriteString("S", "LOCID", "a\r\nFLENGTH=9\nb");

    EXPECT_EQ(ini.ReadString("S", "LOCID", ""), "a  FLENGTH=9 b");
    EXPECT_EQ(ini.ReadString("S", "FLENGTH", "none"), "none");
}

TEST_F(IniFile, theFileIsReplacedWholeAndKeepsItsPermissions)
{
    WriteBytes("[S]\nA=1\n");
    ::chmod(path.c_str(), 0640);
    struct stat before { };
    ::stat(path.c_str(), &before);
    TIniFile ini(path);

    ini.WriteString("S", "A", "2");

    struct stat after { };
    ::stat(path.c_str(), &after);
    // A different inode shows that a new file took the place of the old one instead of the old one
    // being written over.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    // Hidden files are listed too, so a temporary file left behind would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "FormClientPick.ini" });
}

TEST_F(IniFile, aFileThatCannotBeWrittenRaisesUnableToWriteWithItsPath)
{
    WriteBytes("[S]\nA=1\n");
    // Three ways to fail: the folder does not exist, a regular file is used as a folder, and the
    // target is itself a folder.
    const std::string paths[]
        = { PathOf("missing-folder/FormClientPick.ini"), path + "/FormClientPick.ini", dir.path().toStdString() };
    for (const std::string& target : paths) {
        TIniFile ini(target);
        try {
            ini.WriteString("FormClientPick", "FLENGTH", "3");
            ADD_FAILURE() << "no error for " << target;
        } catch (const EIniFileException& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + target);
        }
    }
    // The second target leads through this file, which must come out unchanged.
    EXPECT_EQ(Bytes(), "[S]\nA=1\n");
}

TEST_F(IniFile, aFolderWithoutWritePermissionRaisesUnableToWrite)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes through missing permissions";
    const std::string folder = PathOf("readonly");
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    ::chmod(folder.c_str(), 0555);
    TIniFile ini(folder + "/FormClientPick.ini");

    EXPECT_THROW(ini.WriteString("FormClientPick", "FLENGTH", "3"), EIniFileException);

    ::chmod(folder.c_str(), 0755);
}

// The file belongs to the host and is written in its code page; the library's texts are UTF-8.
TEST_F(IniFile, aLatinOneHostsFileHoldsItsCodePageAndReadsBackAsUnicode)
{
    const testing::BuiltLocale latinOne { "en_US.ISO-8859-1", "en_US", "ISO-8859-1" };
    std::string why;
    const std::string locales = testing::builtLocaleFolder(latinOne, &why);
    if (locales.empty())
        GTEST_SKIP() << why;
    // Copied into a string, since later setlocale calls may overwrite the text the pointer refers
    // to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ::setenv("LOCPATH", locales.c_str(), 1);
    if (!std::setlocale(LC_ALL, latinOne.name)) {
        ::unsetenv("LOCPATH");
        GTEST_SKIP() << "the locale " << latinOne.name << " cannot be used";
    }
    WriteBytes("[FormClientPick]\nLOCID=M\xFCller\n");
    TIniFile ini(path);

    const std::string read = ini.ReadString("FormClientPick", "LOCID", "");
    // The literal is split because f is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    ini.WriteString("FormClientPick", "LOCID",
        "Gr\xC3\xA4"
        "fin");
    ini.WriteString("FormClientPick", "LAST", "\xE5\xAE\xA2"); // 客, which Latin-1 cannot hold
    // The bytes are fetched first and the locale is put back before the checks, as it applies to
    // the whole process and later tests depend on it.
    const std::string bytes = Bytes();
    std::setlocale(LC_ALL, previous.c_str());
    ::unsetenv("LOCPATH");

    EXPECT_EQ(read, "M\xC3\xBCller");
    // ä goes from two UTF-8 bytes to the single byte E4, and the character that the code page
    // lacks becomes a question mark.
    EXPECT_EQ(bytes,
        "[FormClientPick]\nLOCID=Gr\xE4"
        "fin\nLAST=?\n");
}

} // namespace
} // namespace clientpick
