/*
 * Checks how a field turns its stored cell into text and typed text back into a cell, one column
 * kind at a time. Both table-driven suites build a one-row packet, load it through SetData and
 * read Fields(0), so they also pass through the packet decoder. The plain tests cover what a field
 * keeps besides its value: the kind it was declared with, its label and its display width. Writing
 * needs one step more than reading, since Edit() comes before SetAsString.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DataTestSupport.h"
#include "data/TClientDataSet.h"
#include "protocol/Errors.h"

namespace clientpick::testing {
namespace {

using packet::FieldDesc;
using packet::FieldKind;

// One column, one cell in the storage form of that column, and the text that the three text
// accessors must give for it.
struct TextFormCase {
    FieldDesc column;
    Value cell;
    const char* text;
};

class TextFormTest : public ::testing::TestWithParam<TextFormCase> { };

TEST_P(TextFormTest, asStringGivesTheKindsTextForm)
{
    const TextFormCase& c = GetParam();
    TClientDataSet dataSet("CDS_Field");
    dataSet.SetData(makePacket({ c.column }, { { c.cell } }));

    // All three accessors are held to one text, so a change that gives a kind its own display or
    // edit form breaks this test.
    EXPECT_EQ(dataSet.Fields(0)->AsString(), c.text);
    EXPECT_EQ(dataSet.Fields(0)->DisplayText(), c.text);
    EXPECT_EQ(dataSet.Fields(0)->EditText(), c.text);
}

// Floats show 15 significant digits: 0.1 + 0.2 is stored as 0.30000000000000004 and reads "0.3". A
// Bcd cell is an unscaled integer, so 12345 at scale 2 reads "123.45" and -5 reads "-0.05". Dates
// count days from 1970-01-01: 11016 is 10957 days to 2000-01-01 plus 59. Times and timestamps
// count microseconds; the 999 left over are dropped, and -1 rounds down to the second before
// midnight. 9007199254740993 is 2^53 + 1, which would change if it passed through a double.
INSTANTIATE_TEST_SUITE_P(Kinds, TextFormTest,
    ::testing::Values(TextFormCase { textColumn("S"), std::string("台北 'x'"), "台北 'x'" },
        TextFormCase { column("F", FieldKind::Float), 0.1 + 0.2, "0.3" },
        TextFormCase { column("F", FieldKind::Float), 1.0 / 3, "0.333333333333333" },
        TextFormCase { column("F", FieldKind::Float), 2.5, "2.5" },
        TextFormCase { column("F", FieldKind::Float), 1234567.0, "1234567" },
        TextFormCase { column("F", FieldKind::Float), 1e20, "1e+20" },
        TextFormCase { column("F", FieldKind::Float), 123456789012345678.0, "1.23456789012346e+17" },
        TextFormCase { column("F", FieldKind::Float), 0.0001, "0.0001" },
        TextFormCase { column("F", FieldKind::Float), -0.0, "0" },
        TextFormCase { column("F", FieldKind::Float), std::int64_t { 42 }, "42" },
        TextFormCase { column("I", FieldKind::SmallInt), std::int64_t { -32768 }, "-32768" },
        TextFormCase { column("I", FieldKind::LargeInt), std::int64_t { 9007199254740993 }, "9007199254740993" },
        TextFormCase { column("B", FieldKind::Bcd, 2), std::int64_t { 12345 }, "123.45" },
        TextFormCase { column("B", FieldKind::Bcd, 2), std::int64_t { -5 }, "-0.05" },
        TextFormCase { column("B", FieldKind::Bcd, 0), std::int64_t { 7 }, "7" },
        TextFormCase { column("D", FieldKind::Date), std::int64_t { 0 }, "1970-01-01" },
        TextFormCase { column("D", FieldKind::Date), std::int64_t { -719162 }, "0001-01-01" },
        TextFormCase { column("D", FieldKind::Date), std::int64_t { 11016 }, "2000-02-29" },
        TextFormCase {
            column("T", FieldKind::Time), std::int64_t { (13 * 3600 + 5 * 60 + 9) * 1000000LL + 999 }, "13:05:09" },
        TextFormCase { column("TS", FieldKind::DateTime), std::int64_t { -1 }, "1969-12-31 23:59:59" },
        TextFormCase {
            column("TS", FieldKind::DateTime), std::int64_t { 951782400LL * 1000000 }, "2000-02-29 00:00:00" },
        TextFormCase { column("BO", FieldKind::Boolean), true, "True" },
        TextFormCase { column("BO", FieldKind::Boolean), false, "False" },
        TextFormCase { column("M", FieldKind::Memo), std::string("line 1\nline 2"), "line 1\nline 2" },
        TextFormCase { column("BL", FieldKind::Blob), Binary { "\x01\x02" }, "(BLOB)" },
        TextFormCase { column("N", FieldKind::Integer), std::monostate {}, "" }));

TEST(TField, aDeclaredFloatFieldShowsAScaledDecimalColumnInGeneralFormat)
{
    TClientDataSet dataSet("ClientDataSet1");
    // The fields are declared before data arrives, and the packet then brings other kinds under
    // the same names.
    dataSet.AddField("AMOUNT", FieldKind::Float);
    dataSet.AddField("N", FieldKind::Integer);

    // At scale 4 the unscaled 1234500 stands for 123.4500, which general format shows as "123.45"
    // without the trailing zeros.
    dataSet.SetData(makePacket({ column("AMOUNT", FieldKind::Bcd, 4), column("N", FieldKind::SmallInt) },
        { { std::int64_t { 1234500 }, std::int64_t { -2 } } }));

    EXPECT_EQ(dataSet.Fields(0)->AsString(), "123.45");
    EXPECT_DOUBLE_EQ(dataSet.Fields(0)->AsFloat(), 123.45);
    EXPECT_EQ(dataSet.Fields(1)->AsInteger(), -2);
    // The declared kind wins over the packet's Bcd.
    EXPECT_EQ(dataSet.Fields(0)->DataType(), FieldKind::Float);
}

TEST(TField, displayLabelFallsBackToTheFieldNameAndWritingTheNameClearsIt)
{
    TClientDataSet dataSet("CDS_Field");
    FieldDesc labelled = textColumn("CUST_NAME");
    labelled.displayLabel = "客戶名稱";
    dataSet.SetData(makePacket({ labelled, textColumn("TEL_1") }, {}));
    // The log is attached after SetData, so loading the packet adds nothing to the count below.
    EventLog log(dataSet);
    TField* name = dataSet.Fields(0);
    TField* tel = dataSet.Fields(1);

    EXPECT_EQ(name->DisplayLabel(), "客戶名稱");
    EXPECT_EQ(tel->DisplayLabel(), "TEL_1");
    tel->SetDisplayLabel("電話");
    // Writing the same label again must stay silent.
    tel->SetDisplayLabel("電話");
    name->SetDisplayLabel("CUST_NAME");

    EXPECT_EQ(tel->DisplayLabel(), "電話");
    EXPECT_EQ(name->DisplayLabel(), "CUST_NAME");
    // Two events for three writes: the first new label of tel and the return of name to its field
    // name.
    EXPECT_EQ(log.count("LayoutChanged"), 2);
}

TEST(TField, displayWidthsFollowTheKind)
{
    TClientDataSet dataSet("CDS_Field");
    dataSet.SetData(makePacket({ textColumn("S", 50), textColumn("Z", 0), column("F", FieldKind::Float),
                                   column("I", FieldKind::Integer), column("D", FieldKind::Date) },
        {}));

    EXPECT_EQ(dataSet.Fields(0)->DisplayWidth(), 50);
    // A text column of size 0 has no width of its own to offer and gets 20.
    EXPECT_EQ(dataSet.Fields(1)->DisplayWidth(), 20);
    EXPECT_EQ(dataSet.Fields(2)->DisplayWidth(), 10);
    EXPECT_EQ(dataSet.Fields(3)->DisplayWidth(), 10);
    EXPECT_EQ(dataSet.Fields(4)->DisplayWidth(), 10);
}

// One typed text and its outcome. Just one of shown and message is set, and shown decides which
// branch of the test runs.
struct ParseCase {
    FieldDesc column;
    const char* typed;
    const char* shown; // nullptr: refused with message
    const char* message;
};

class SetAsStringTest : public ::testing::TestWithParam<ParseCase> { };

TEST_P(SetAsStringTest, takesTheKindsTextFormAndRefusesTheRest)
{
    const ParseCase& c = GetParam();
    TClientDataSet dataSet("CDS_Field");
    // The cell starts as null, so a refused text can be seen to have left it untouched.
    dataSet.SetData(makePacket({ c.column }, { { std::monostate {} } }));
    dataSet.Edit();
    TField* field = dataSet.Fields(0);

    const std::string message = messageOf<EDatabaseError>([&] { field->SetAsString(c.typed); });

    // The pointer is tested, not the text: the last case expects "" and still belongs to the
    // accepted ones.
    if (c.shown) {
        EXPECT_EQ(message, "<nothing thrown>");
        EXPECT_EQ(field->AsString(), c.shown);
    } else {
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(field->IsNull());
    }
}

// Accepted text is normalised: "7:05" gains its seconds, and "-12.3456" at scale 2 is rounded to
// "-12.35" rather than cut to "-12.34". Refusals include a leap day in 2023, hour 24, "nan" and
// 40000, which exceeds the SmallInt limit of 32767. The LargeInt case is the largest signed 64-bit
// value. A text column's size does not limit what may be typed: 15 characters go into a column of
// size 2.
INSTANTIATE_TEST_SUITE_P(Kinds, SetAsStringTest,
    ::testing::Values(ParseCase { column("D", FieldKind::Date), "2024-02-29", "2024-02-29", nullptr },
        ParseCase { column("D", FieldKind::Date), "2023-02-29", nullptr, "'2023-02-29' is not a valid date" },
        ParseCase { column("T", FieldKind::Time), "7:05", "07:05:00", nullptr },
        ParseCase { column("T", FieldKind::Time), "24:00:00", nullptr, "'24:00:00' is not a valid time" },
        ParseCase { column("TS", FieldKind::DateTime), "2001-09-09 01:46:40", "2001-09-09 01:46:40", nullptr },
        ParseCase {
            column("TS", FieldKind::DateTime), "2001-09-09T1", nullptr, "'2001-09-09T1' is not a valid date and time" },
        ParseCase { column("BO", FieldKind::Boolean), "TRUE", "True", nullptr },
        ParseCase {
            column("BO", FieldKind::Boolean), "yes", nullptr, "'yes' is not a valid boolean value for field 'BO'" },
        ParseCase { column("B", FieldKind::Bcd, 2), "-12.3456", "-12.35", nullptr },
        ParseCase { column("F", FieldKind::Float), "1e3", "1000", nullptr },
        ParseCase { column("F", FieldKind::Float), "nan", nullptr, "'nan' is not a valid floating point value" },
        ParseCase { column("I", FieldKind::SmallInt), "40000", nullptr,
            "40000 is not a valid value for field 'I'. The allowed range is -32768 to 32767" },
        ParseCase { column("I", FieldKind::LargeInt), "+9223372036854775807", "9223372036854775807", nullptr },
        ParseCase { textColumn("S", 2), "longer than two", "longer than two", nullptr },
        ParseCase { textColumn("S", 2), "", "", nullptr }));

} // namespace
} // namespace clientpick::testing
