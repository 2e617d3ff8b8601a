/*
 * Searches small data sets with Locate and checks which row becomes current, which notifications
 * are sent and which errors are thrown. Text is compared whole or by its beginning, with or
 * without regard to case, as the option bits say, while numbers are compared by value. The sets
 * are filled directly through SetData, so no connection or server takes part. Some tests search
 * repeatedly on one set, and a later search can find a row above the current one.
 */
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "data/TClientDataSet.h"
#include "protocol/Errors.h"

namespace clientpick::testing {
namespace {

using packet::FieldKind;
using Entries = std::vector<std::string>;

constexpr TLocateOptions kBoth = loCaseInsensitive | loPartialKey;

class LocateTest : public ::testing::Test {
protected:
    // Each name becomes one row of the single text column NAME, and the set is left open on the
    // first row.
    void open(const std::vector<std::string>& names) { dataSet.SetData(textPacket(names)); }

    TClientDataSet dataSet { "ClientDataSet1" };
};

TEST_F(LocateTest, aPartialCaseInsensitiveKeyFindsTheFirstRowThatBeginsWithIt)
{
    open({ "xyz", "ABC", "abd" });

    // Both "ABC" and "abd" begin with the key when case is ignored. The earlier one, row 2, wins.
    EXPECT_TRUE(dataSet.Locate("NAME", "ab", kBoth));

    EXPECT_EQ(dataSet.RecNo(), 2);
    EXPECT_EQ(dataSet.Fields(0)->AsString(), "ABC");
}

TEST_F(LocateTest, withoutOptionsOnlyTheWholeValueInItsCaseMatches)
{
    open({ "xyz", "ABC", "abd" });
    // Starting from row 3 shows two things: a failed search leaves the position alone, and the
    // later successful one finds row 2, above the current row.
    dataSet.Last();
    EventLog log(dataSet);

    EXPECT_FALSE(dataSet.Locate("NAME", "ab", 0));
    EXPECT_FALSE(dataSet.Locate("NAME", "abc", 0));

    EXPECT_EQ(dataSet.RecNo(), 3);
    // One BeforeScroll for each failed search, with nothing after it: the event runs before the
    // outcome is known.
    EXPECT_EQ(log.entries, (Entries { "BeforeScroll", "BeforeScroll" }));
    EXPECT_TRUE(dataSet.Locate("NAME", "ABC", 0));
    EXPECT_EQ(dataSet.RecNo(), 2);
}

TEST_F(LocateTest, findingTheCurrentRowStillScrollsOnceAndCentresIt)
{
    open({ "xyz", "ABC", "abd" });
    EventLog log(dataSet);

    EXPECT_TRUE(dataSet.Locate("NAME", "xyz", 0));

    // The distance is 0 because the match is the current row, but the links are told all the same.
    EXPECT_EQ(log.entries, (Entries { "BeforeScroll", "DataSetScrolled(0)", "CurrentRowCentred", "AfterScroll" }));
}

TEST_F(LocateTest, theLinksAreToldTheDistanceToTheFoundRow)
{
    open({ "a", "b", "c", "d" });
    EventLog log(dataSet);

    dataSet.Locate("NAME", "D", kBoth);

    // From row 1 to row 4 the distance is 3.
    EXPECT_EQ(log.entries, (Entries { "BeforeScroll", "DataSetScrolled(3)", "CurrentRowCentred", "AfterScroll" }));
}

TEST_F(LocateTest, aClosedSetRefusesToLocate)
{
    EXPECT_EQ(messageOf<EDatabaseError>([&] { dataSet.Locate("NAME", "a", kBoth); }),
        "ClientDataSet1: Cannot perform this operation on a closed dataset");
}

TEST_F(LocateTest, anUnknownFieldIsRefusedWithTheDataSetsName)
{
    open({ "a" });

    EXPECT_EQ(messageOf<EDatabaseError>([&] { dataSet.Locate("NOPE", "a", kBoth); }),
        "ClientDataSet1: Field 'NOPE' not found");
}

TEST_F(LocateTest, theValueIsTakenLiterally)
{
    open({ "abc", "a*", "it's", "a%" });

    // Read as a wildcard, this key would already match "abc" in row 1. The same holds for "A%"
    // below.
    EXPECT_TRUE(dataSet.Locate("NAME", "a*", kBoth));
    EXPECT_EQ(dataSet.RecNo(), 2);
    EXPECT_TRUE(dataSet.Locate("NAME", "it'", kBoth));
    EXPECT_EQ(dataSet.RecNo(), 3);
    EXPECT_TRUE(dataSet.Locate("NAME", "A%", kBoth));
    EXPECT_EQ(dataSet.RecNo(), 4);
}

TEST_F(LocateTest, aNullNeverMatchesButTheEmptyKeyMatchesEveryText)
{
    // Row 1 is null, row 2 is an empty text and row 3 is "b". The empty key is a beginning of any
    // text, so the first text, in row 2, is found and the null is passed over.
    dataSet.SetData(
        makePacket({ textColumn("NAME") }, { { std::monostate {} }, { std::string("") }, { std::string("b") } }));

    EXPECT_TRUE(dataSet.Locate("NAME", "", kBoth));

    EXPECT_EQ(dataSet.RecNo(), 2);
}

// A stored value, the key searched for in it and whether the two should match.
struct FoldCase {
    const char* value;
    const char* key;
    bool found;
};

class CaseInsensitiveLocateTest : public LocateTest, public ::testing::WithParamInterface<FoldCase> { };

TEST_P(CaseInsensitiveLocateTest, comparesLettersBeyondAsciiWithoutRegardToCase)
{
    const FoldCase& c = GetParam();
    // None of the keys begins with "-", so a match can only come from the value under test.
    open({ "-", c.value });

    EXPECT_EQ(dataSet.Locate("NAME", c.key, kBoth), c.found) << c.value << " / " << c.key;
}

// Case is folded beyond ASCII: both small sigmas match the capital one, the Kelvin sign matches k
// and the long s matches s. Accents, full-width letters and variant Chinese characters stay
// distinct. The last case holds a byte that is not valid UTF-8 and must still match itself. Its
// literals are split because a hex escape would otherwise swallow the letters after it as further
// digits.
INSTANTIATE_TEST_SUITE_P(Scripts, CaseInsensitiveLocateTest,
    ::testing::Values(FoldCase { "ÉCOLE Centrale", "école", true }, FoldCase { "Ångström", "åNG", true },
        FoldCase { "ŁÓDŹ", "łódź", true }, FoldCase { "Ｔａｉｐｅｉ", "ｔＡＩ", true },
        FoldCase { "ΣΟΦΊΑ", "σοφία", true }, FoldCase { "ΟΔΟΣ", "οδοσ", true }, FoldCase { "ΟΔΟΣ", "οδος", true },
        FoldCase { "Жуковский", "жук", true }, FoldCase { "ĐẠI VIỆT", "đại", true },
        FoldCase { "台北市信義區", "台北", true }, FoldCase { "台北市", "臺北", false },
        FoldCase { "Ｔａｉｐｅｉ", "tai", false }, FoldCase { "école", "ecole", false },
        FoldCase { "\u212Aelvin", "kEL", true }, FoldCase { "\u017Ftraße", "STR", true },
        FoldCase { "\xff"
                   "abc",
            "\xff"
            "A",
            true }));

TEST_F(LocateTest, caseInsensitiveWithoutPartialKeyNeedsTheWholeValue)
{
    open({ "Éclair", "éCLAIRS" });

    // "Éclair" is only a beginning of the key and not equal to it, so row 1 is passed over.
    EXPECT_TRUE(dataSet.Locate("NAME", "éclairs", loCaseInsensitive));
    EXPECT_EQ(dataSet.RecNo(), 2);
}

class NumberLocateTest : public ::testing::Test {
protected:
    NumberLocateTest()
    {
        // B has scale 2, so its cells hold hundredths: 1050 is 10.50, 12345 is 123.45 and -5 is
        // -0.05. F is null in the last row.
        dataSet.SetData(makePacket(
            { column("F", FieldKind::Float), column("I", FieldKind::Integer), column("B", FieldKind::Bcd, 2) },
            { { 1.25, std::int64_t { 7 }, std::int64_t { 1050 } }, { 2.5, std::int64_t { 12 }, std::int64_t { 12345 } },
                { std::monostate {}, std::int64_t { -3 }, std::int64_t { -5 } } }));
    }

    TClientDataSet dataSet { "ClientDataSet1" };
};

TEST_F(NumberLocateTest, aNumberFieldMatchesTheNumberTheTextSpells)
{
    EXPECT_TRUE(dataSet.Locate("F", "2.5", kBoth));
    EXPECT_EQ(dataSet.RecNo(), 2);
    // Blanks around the number are ignored, and below "7.0" finds the integer 7.
    EXPECT_TRUE(dataSet.Locate("I", " -3 ", 0));
    EXPECT_EQ(dataSet.RecNo(), 3);
    EXPECT_TRUE(dataSet.Locate("I", "7.0", 0));
    EXPECT_EQ(dataSet.RecNo(), 1);
    EXPECT_TRUE(dataSet.Locate("B", "123.45", 0));
    EXPECT_EQ(dataSet.RecNo(), 2);
    EXPECT_TRUE(dataSet.Locate("B", "-0.05", 0));
    EXPECT_EQ(dataSet.RecNo(), 3);
}

TEST_F(NumberLocateTest, partialKeyDoesNotApplyToNumbers)
{
    // As text, "1" begins "12" and "2" begins "2.5", but numbers must be equal. In the same way
    // 7.5 is not cut down to match 7.
    EXPECT_FALSE(dataSet.Locate("I", "1", kBoth));
    EXPECT_FALSE(dataSet.Locate("F", "2", kBoth));
    EXPECT_FALSE(dataSet.Locate("I", "7.5", kBoth));
}

TEST_F(NumberLocateTest, aTextThatSpellsNoNumberIsAnError)
{
    EXPECT_EQ(messageOf<EDatabaseError>([&] { dataSet.Locate("F", "abc", kBoth); }),
        "'abc' is not a valid floating point value");
    // The empty key is an error here, although on a text field it matches any text.
    EXPECT_EQ(
        messageOf<EDatabaseError>([&] { dataSet.Locate("F", "", kBoth); }), "'' is not a valid floating point value");
    EXPECT_EQ(
        messageOf<EDatabaseError>([&] { dataSet.Locate("I", "1x", kBoth); }), "'1x' is not a valid integer value");
    EXPECT_EQ(
        messageOf<EDatabaseError>([&] { dataSet.Locate("I", "inf", kBoth); }), "'inf' is not a valid integer value");
}

} // namespace
} // namespace clientpick::testing
