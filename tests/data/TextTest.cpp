/*
 * Checks the case folding of UTF-8 text, the matching built on it, and the conversion between
 * UTF-8 and a host codeset. Folding is tested from several sides: samples by script, the possible
 * lead bytes of a folded character, every code point against the Unicode data file, and the
 * committed table against a new run of its generator. The paths of the data file and the source
 * tree come from compile definitions, and the generator test needs python3.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "data/TextFold_p.h"
#include "protocol/TextCodec.h"
#include "tests/support/ChildProcess.h"

namespace clientpick {
namespace {

struct FoldCase {
    const char* text;
    const char* folded;
};

class CaseFoldTest : public ::testing::TestWithParam<FoldCase> { };

TEST_P(CaseFoldTest, foldsLettersOfEachScriptToOneForm)
{
    EXPECT_EQ(text::foldUtf8(GetParam().text), GetParam().folded);
}

// Some samples pin down simple folding, which maps one character to one: capital sharp s becomes ß
// and not "ss", and İ stays as it is. Final sigma folds to the ordinary one. In the last sample
// the malformed bytes come through unchanged while the A beside them is still folded.
INSTANTIATE_TEST_SUITE_P(Scripts, CaseFoldTest,
    ::testing::Values(FoldCase { "ABC xyz 123", "abc xyz 123" }, FoldCase { "ÀÉÎÕÜÇÑ Ø Þ", "àéîõüçñ ø þ" },
        FoldCase { "ĀĂĄĆČĎĘĚĞĮİŁŃŇŐŒŘŚŠŢŤŮŰŸŹŻŽ", "āăąćčďęěğįİłńňőœřśšţťůűÿźżž" }, FoldCase { "ǄǅǆǇ", "ǆǆǆǉ" },
        FoldCase { "ẞ ß", "ß ß" }, FoldCase { "ẠẢẤỲỸ", "ạảấỳỹ" }, FoldCase { "ΑΒΓΆΈΉΊΌΎΏ ς", "αβγάέήίόύώ σ" },
        FoldCase { "ЁЖЯЀЏѢ", "ёжяѐџѣ" }, FoldCase { "ԱԲՖ", "աբֆ" }, FoldCase { "ＡＢＣｘｙｚ", "ａｂｃｘｙｚ" },
        FoldCase { "K Å Ω", "k å ω" }, FoldCase { "Ⅻ Ⓐ", "ⅻ ⓐ" },
        FoldCase { "台北市 ひらがな カタカナ 한국", "台北市 ひらがな カタカナ 한국" },
        FoldCase { "\xff\xc3(A\xed\xa0\x80", "\xff\xc3(a\xed\xa0\x80" }));

TEST(CaseFold, decodesEveryByteSequenceWithoutReadingPastTheEnd)
{
    const std::string cut = "\xe5\x8f"; // the first two bytes of a three-byte character

    const text::Decoded d = text::decodeUtf8(cut, 0);

    EXPECT_EQ(d.len, 1u);
    // A byte that starts no complete character is consumed alone and becomes 0xDC00 plus its
    // value, here 0xDCE5. That lies in the surrogate range, which well-formed UTF-8 cannot
    // produce, so it cannot be mistaken for a real character.
    EXPECT_EQ(d.cp, 0xDC00u + 0xe5);
}

TEST(CaseFold, everyCharacterStartsWithALeadByteOfItsFoldedForm)
{
    // Ends before 0x10000 because the encoder below writes three bytes at most; surrogates are
    // skipped since UTF-8 has no form for them.
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string utf8;
        if (c < 0x80) {
            utf8 = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            utf8 = { static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)) };
        } else {
            // For example, U+53F0 gives E5 8F B0.
            utf8 = { static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F)) };
        }

        // Several lead bytes can belong to one folded form: K, k and the Kelvin sign U+212A all
        // fold to k, so its set needs 0x4B, 0x6B and 0xE2.
        const auto lead = text::leadBytesFoldingTo(text::foldCase(c));

        // Without the cast, a lead byte above 0x7F would be a negative index where char is signed.
        ASSERT_TRUE(lead[static_cast<unsigned char>(utf8[0])]) << std::hex << static_cast<unsigned>(c);
    }
}

// The simple case folding of the Unicode Character Database: code point to folded code point, for
// the mappings of status C and S.
std::map<char32_t, char32_t> referenceFolding()
{
    std::ifstream file(CLIENTPICK_CASE_FOLDING);
    std::map<char32_t, char32_t> folds;
    std::string line;
    while (std::getline(file, line)) {
        // Without a '#', find() returns npos and the whole line is kept. Pure comment lines become
        // empty and fail the field test below.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string code, status, mapping;
        if (!std::getline(fields, code, ';') || !std::getline(fields, status, ';')
            || !std::getline(fields, mapping, ';'))
            continue;
        // The blank after each semicolon stays in the field, hence " C"; stoul skips it in the
        // mapping. "0041; C; 0061;" becomes 0x41 to 0x61.
        if (status == " C" || status == " S")
            folds[static_cast<char32_t>(std::stoul(code, nullptr, 16))]
                = static_cast<char32_t>(std::stoul(mapping, nullptr, 16));
    }
    return folds;
}

TEST(CaseFold, foldsEveryCodePointAsTheUnicodeCharacterDatabaseDoes)
{
    const std::map<char32_t, char32_t> reference = referenceFolding();
    // A file that cannot be opened gives an empty map, which would make every code point expected
    // to fold to itself.
    ASSERT_GT(reference.size(), 1000u) << CLIENTPICK_CASE_FOLDING;

    int wrong = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto it = reference.find(c);
        const char32_t expected = it == reference.end() ? c : it->second;
        // Every mismatch is counted, but only the first ten are printed.
        if (text::foldCase(c) != expected && ++wrong <= 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << " folds to U+"
                          << static_cast<unsigned>(text::foldCase(c)) << ", not U+" << static_cast<unsigned>(expected);
    }

    EXPECT_EQ(wrong, 0);
}

TEST(CaseFold, theFoldingTableIsWhatItsGeneratorWritesFromTheDatabase)
{
    const std::string source = CLIENTPICK_SOURCE_DIR;
    std::ifstream committed(source + "/data/TextFoldTable.inc");
    std::stringstream table;
    table << committed.rdbuf();

    const testing::ProgramRun run = testing::runCommand("python3 "
        + testing::shellWord(source + "/data/TextFoldTable.py") + " " + testing::shellWord(CLIENTPICK_CASE_FOLDING));

    ASSERT_EQ(run.exitCode, 0);
    // An edit by hand to the committed table, or a generator changed without writing the table
    // anew, shows up here.
    EXPECT_EQ(run.output, table.str());
}

TEST(CaseFold, namesInTheScriptsAddedLaterMatchWhateverTheirCase)
{
    // Georgian Mtavruli, Latin Extended-C and -D, Cyrillic Extended-C, Cherokee, Adlam.
    for (const char* pair : { "ᲐᲑᲒ|აბგ", "ⱢⱤꝹꞫ|ɫɽꝺɜ", "ᲀᲈ|вꙋ", "ᏣᎳᎩ|ꮳꮃꭹ",
             "𞤀𞤁|𞤢𞤣", "ⰀⰮ|ⰰⱞ" }) {
        const std::string text = pair;
        const std::string upper = text.substr(0, text.find('|'));
        const std::string lower = text.substr(text.find('|') + 1);

        EXPECT_EQ(text::foldUtf8(upper), text::foldUtf8(lower)) << pair;
        EXPECT_TRUE(text::foldedMatch(upper, text::foldedCodePoints(lower), false)) << pair;
    }
}

TEST(CaseFold, aPrefixMustEndOnACharacterBoundary)
{
    const std::u32string key = text::foldedCodePoints("台");

    EXPECT_TRUE(text::foldedMatch("台北", key, true));
    // The two bytes begin the encoding of 台 but decode as malformed bytes, so they do not count as
    // that character.
    EXPECT_FALSE(text::foldedMatch("\xe5\x8f", key, true));
    EXPECT_FALSE(text::foldedMatch("台北", key, false));
}

TEST(TextCodec, utf8AndTheCLocalePassTextThrough)
{
    for (const char* codeset : { "", "UTF-8", "utf8", "ANSI_X3.4-1968" }) {
        const detail::TextCodec codec(codeset);

        EXPECT_TRUE(codec.passThrough()) << codeset;
        // The stray 0xFF shows that passing through does not validate or replace anything.
        EXPECT_EQ(codec.toHost("台北 \xff"), "台北 \xff");
    }
}

TEST(TextCodec, aDoubleByteHostCodesetIsConvertedBothWays)
{
    const detail::TextCodec big5("BIG5");
    ASSERT_FALSE(big5.passThrough());

    const std::string host = big5.toHost("台北 A");

    // The second bytes, 0x78 and 0x5F, are also ASCII "x" and "_", so host text cannot be searched
    // byte by byte for ASCII.
    EXPECT_EQ(host, "\xa5\x78\xa5\x5f A");
    EXPECT_EQ(big5.toWire(host), "台北 A");
    EXPECT_EQ(big5.toHost("台\xffx"), "\xa5\x78?x");
    // One question mark stands for the whole character, not one for each of its four bytes.
    EXPECT_EQ(big5.toHost("😀"), "?");
}

} // namespace
} // namespace clientpick
