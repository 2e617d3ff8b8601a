#include <gtest/gtest.h>

#include <array>
#include <map>

#include "data/TextCodec_p.h"
#include "data/TextFold_p.h"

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
    EXPECT_EQ(d.cp, 0xDC00u + 0xe5);
}

TEST(CaseFold, aPrefixMustEndOnACharacterBoundary)
{
    const std::u32string key = text::foldedCodePoints("台");

    EXPECT_TRUE(text::foldedMatch("台北", key, true));
    EXPECT_FALSE(text::foldedMatch("\xe5\x8f", key, true));
    EXPECT_FALSE(text::foldedMatch("台北", key, false));
}

TEST(CaseFold, theLeadBytesOfAFoldedCharacterHoldTheFirstByteOfEveryCharacterThatFoldsToIt)
{
    std::map<char32_t, std::array<bool, 256>> leads;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const char32_t folded = text::foldCase(c);
        if (folded == c && c % 251 != 0) // a sample of the characters without case is enough
            continue;
        auto lead = leads.find(folded);
        if (lead == leads.end())
            lead = leads.emplace(folded, text::leadBytesFoldingTo(folded)).first;
        const unsigned char first = c < 0x80 ? c
            : c < 0x800                      ? 0xC0 | (c >> 6)
            : c < 0x10000                    ? 0xE0 | (c >> 12)
                                             : 0xF0 | (c >> 18);
        ASSERT_TRUE(lead->second[first]) << std::hex << "U+" << static_cast<unsigned>(c);
    }
    const std::array<bool, 256> han = text::leadBytesFoldingTo(U'台');
    EXPECT_FALSE(han[0xE4] || han[0xE6] || han['a']);
    EXPECT_TRUE(han[0xE5]);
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
    EXPECT_EQ(big5.toHost("台\xffx"), "\xa5\x78?x");
    EXPECT_EQ(big5.toHost("😀"), "?");
}

} // namespace
} // namespace clientpick
