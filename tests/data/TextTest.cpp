/*
 * Tests the two text layers under searching and transport: case folding over UTF-8, and conversion
 * between UTF-8 and the host's codeset. The folding tests go from whole strings down to single
 * decoded characters, the table of possible lead bytes and prefix matching. Malformed bytes get as
 * much attention as letters, since neither layer may fail on them.
 */
#include <gtest/gtest.h>

#include "data/TextFold_p.h"
#include "protocol/TextCodec.h"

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

// Folding maps one character to one: "ẞ" becomes "ß", not "ss", and "İ" stays as it is. Final "ς"
// joins "σ". Invalid bytes pass through unchanged while the "A" between them is still folded.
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

    // A broken sequence is consumed one byte at a time, and byte 0xE5 becomes 0xDCE5, a surrogate
    // value that well-formed UTF-8 cannot yield.
    EXPECT_EQ(d.len, 1u);
    EXPECT_EQ(d.cp, 0xDC00u + 0xe5);
}

TEST(CaseFold, everyCharacterStartsWithALeadByteOfItsFoldedForm)
{
    for (char32_t c = 1; c < 0x10000; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string utf8;
        if (c < 0x80) {
            utf8 = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            utf8 = { static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)) };
        } else {
            utf8 = { static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F)) };
        }

        // One folded form can have several lead bytes: "ẞ" starts with 0xE1 and "ß" with 0xC3, so
        // the table for "ß" must hold both.
        const auto lead = text::leadBytesFoldingTo(text::foldCase(c));

        ASSERT_TRUE(lead[static_cast<unsigned char>(utf8[0])]) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(CaseFold, aPrefixMustEndOnACharacterBoundary)
{
    const std::u32string key = text::foldedCodePoints("台");

    EXPECT_TRUE(text::foldedMatch("台北", key, true));
    // These are two of the three bytes of "台", so they must not count as a partial match.
    EXPECT_FALSE(text::foldedMatch("\xe5\x8f", key, true));
    EXPECT_FALSE(text::foldedMatch("台北", key, false));
}

TEST(TextCodec, utf8AndTheCLocalePassTextThrough)
{
    for (const char* codeset : { "", "UTF-8", "utf8", "ANSI_X3.4-1968" }) {
        const detail::TextCodec codec(codeset);

        EXPECT_TRUE(codec.passThrough()) << codeset;
        EXPECT_EQ(codec.toHost("台北 \xff"), "台北 \xff");
    }
}

TEST(TextCodec, aDoubleByteHostCodesetIsConvertedBothWays)
{
    const detail::TextCodec big5("BIG5");
    ASSERT_FALSE(big5.passThrough());

    const std::string host = big5.toHost("台北 A");

    EXPECT_EQ(host, "\xa5\x78\xa5\x5f A");
    EXPECT_EQ(big5.toWire(host), "台北 A");
    // A bad byte costs one "?" and conversion resumes at "x". Below, a four-byte character that
    // Big5 lacks also gives a single "?".
    EXPECT_EQ(big5.toHost("台\xffx"), "\xa5\x78?x");
    EXPECT_EQ(big5.toHost("😀"), "?");
}

} // namespace
} // namespace clientpick
