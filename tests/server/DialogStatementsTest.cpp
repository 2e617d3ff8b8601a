// The statements that the customer search dialog sends, through the provider module loaded as the
// connection loads it, against a demo database.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "tests/server/ModuleServer.h"
#include "tests/server/TestDatabase.h"
#include "tests/server/TestPacket.h"

using clientpick::EServerError;
using clientpick::packet::FieldKind;
using namespace clientpick::testing;

namespace {

// A decoded field carries its kind as a plain number, so the enum values are converted once here
// for the table below.
constexpr unsigned kString = static_cast<unsigned>(FieldKind::String);
constexpr unsigned kFloat = static_cast<unsigned>(FieldKind::Float);
constexpr unsigned kInteger = static_cast<unsigned>(FieldKind::Integer);

struct ExpectedColumn {
    const char* name;
    unsigned kind;
    // The declared width for text; 0 for the numeric kinds.
    unsigned size;
};

// The customer record: every column of SELECT * FROM CUSTOMER, in order.
const ExpectedColumn kCustomerRecord[] = {
    { "CUST_ID", kString, 10 },
    { "CUST_NAME", kString, 50 },
    { "CUST_SNAME", kString, 20 },
    { "INVO_HEAD", kString, 50 },
    { "CUST_CLASSID", kString, 10 },
    { "CUST_CLASSNAME", kString, 20 },
    { "BOSS", kString, 20 },
    { "TEL_1", kString, 20 },
    { "TEL_2", kString, 20 },
    { "E_MAIL", kString, 50 },
    { "FAX", kString, 20 },
    { "BUSINESS_NUM", kString, 10 },
    { "BUSINESS_ADD", kString, 60 },
    { "MAIL_NUM", kString, 5 },
    { "CORP_ADD", kString, 60 },
    { "FREI_ADD", kString, 60 },
    { "BILL_ADD", kString, 60 },
    { "CON_MAN", kString, 20 },
    { "CON_PHONE", kString, 20 },
    { "CON_MPHONE", kString, 20 },
    { "SALES_ID", kString, 10 },
    { "SALES_NAME", kString, 20 },
    { "CASH_DISCOUNT", kFloat, 0 },
    { "TAX_KIND", kString, 10 },
    { "BANK_ID", kString, 20 },
    { "BANK_NAME", kString, 50 },
    { "ACC_UPPER", kFloat, 0 },
    { "BILL_UPPER", kFloat, 0 },
    { "BEFORE_NOTREC", kFloat, 0 },
    { "BEFORE_ADVREC", kFloat, 0 },
    { "NOTREC", kFloat, 0 },
    { "ADVREC", kFloat, 0 },
    { "NOT_PAYBILL", kFloat, 0 },
    { "REC_KIND", kString, 10 },
    { "FRI_KIND", kString, 10 },
    { "CLOSE_ACC", kString, 10 },
    { "CLOSE_ACCDATE", kInteger, 0 },
    { "REC_DAY", kInteger, 0 },
    { "STATE", kString, 10 },
    { "PRICE_FLAG", kString, 1 },
    { "CR_DATE", kString, 10 },
    { "REMARK", kString, 200 },
    { "CHG_DATE", kString, 10 },
    { "CHG_USER", kString, 10 },
};

// Counts characters of UTF-8 text.
std::size_t characters(const std::string& s)
{
    // A UTF-8 byte of the form 10xxxxxx continues a character, and the mask picks out those two
    // top bits. Counting the other bytes counts characters: 台北 has 6 bytes, 2 of which start a
    // character. The mask gives the same result whether char is signed or not.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Cuts UTF-8 text after n characters, or returns it whole when it has fewer.
std::string firstCharacters(const std::string& s, std::size_t n)
{
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) {
        // Steps over the first byte of a character and then its continuation bytes, so i stops
        // only between characters. With 台北市 and n = 2 it stops at 3 and then at 6.
        ++i;
        while (i < s.size() && (s[i] & 0xC0) == 0x80)
            ++i;
    }
    return s.substr(0, i);
}

// All tests of the suite share one server, so whatever it keeps from one statement is still there
// for the next test. No test may count on being the first to use it.
class DialogStatements : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<ModuleServer>(SettingsList { { "Database", TestDatabase::path() } });
    }
    // Releases the server while the program is still running; left to the static pointer, it would
    // be destroyed only after main, among the other static objects.
    static void TearDownTestSuite() { server.reset(); }

    using SettingsList = std::vector<std::pair<std::string, std::string>>;
    static std::unique_ptr<ModuleServer> server;
};

std::unique_ptr<ModuleServer> DialogStatements::server;

} // namespace

TEST_F(DialogStatements, sampleStatementGivesTenRowsWithTheCustomerRecordsColumns)
{
    // Starts at a value that no correct answer has, so a call that does not set it is noticed.
    std::int32_t recsOut = -1;
    std::string ownerData;

    // Called directly because recsOut is checked as well. The count of -1 does not shorten the
    // answer; the ten rows come from First 10 in the text.
    const TestPacket p = decodeTestPacket(server->AS_GetRecords(
        "DataSetProvider1", -1, recsOut, 1, "SELECT First 10 Skip 0 * FROM CUSTOMER", {}, ownerData));

    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.flags, 1u) << "read-only: the provider never accepts changes; closing sends the reset call";
    EXPECT_EQ(recsOut, 10);
    ASSERT_EQ(p.rows.size(), 10u);
    // Must stop the test on a mismatch, since the loop uses the packet's field count to index the
    // expected table.
    ASSERT_EQ(p.fields.size(), std::size(kCustomerRecord));
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        EXPECT_EQ(p.fields[i].name, kCustomerRecord[i].name);
        EXPECT_EQ(p.fields[i].kind, kCustomerRecord[i].kind) << kCustomerRecord[i].name;
        EXPECT_EQ(p.fields[i].size, kCustomerRecord[i].size) << kCustomerRecord[i].name;
        EXPECT_EQ(p.fields[i].required, i == 0) << kCustomerRecord[i].name;
    }
    EXPECT_FALSE(p.text(0, "CUST_ID").empty());
}

TEST_F(DialogStatements, everyEndingOfTheGroupStatementGivesIdAndCountOfEveryCustomer)
{
    // Each ending begins with the parenthesis that closes SUBSTR in the text below. The last one
    // has no ORDER BY, so the order of its groups is not checked.
    for (const char* ending : { ") Order by 1", ") ORDER BY 1", ")" }) {
        const std::string text
            = std::string("SELECT SUBSTR(CUST_ID,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,2")
            + ending;

        const TestPacket p = decodeTestPacket(server->open("DataSetProvider2", text));

        ASSERT_EQ(p.fields.size(), 2u) << text;
        EXPECT_EQ(p.fields[0].name, "ID");
        EXPECT_EQ(p.fields[0].kind, kString);
        EXPECT_EQ(p.fields[1].name, "COUNT");
        EXPECT_EQ(p.fields[1].kind, static_cast<unsigned>(FieldKind::LargeInt));
        std::int64_t total = 0;
        std::vector<std::string> ids;
        for (std::size_t r = 0; r < p.rows.size(); ++r) {
            ids.push_back(p.text(r, "ID"));
            EXPECT_EQ(characters(ids.back()), 2u);
            // Throws if the count arrives as anything but a 64-bit integer, which fails the test.
            total += std::get<std::int64_t>(p.rows[r][1]);
        }
        // Every customer belongs to exactly one group, so a group that is lost or split wrongly in
        // the answer shows in the sum.
        EXPECT_EQ(total, static_cast<std::int64_t>(TestDatabase::kCustomers)) << text;
        // The sum alone would also be right if all customers fell into one group.
        EXPECT_GT(ids.size(), 5u);
        if (std::string(ending) != ")") {
            EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << text;
        }
    }
}

TEST_F(DialogStatements, memberStatementGivesTheGroupsCustomersSortedByTheGroupingField)
{
    // The expected number is found by another condition than the substr under test, so an error in
    // substr cannot hide in both.
    const std::int64_t expected
        = TestDatabase::scalar("SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME STARTING WITH '台北'");

    const TestPacket p = decodeTestPacket(server->open(
        "DataSetProvider1", "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME"));

    // With no such customer the test would pass on an empty answer.
    ASSERT_GT(expected, 0);
    ASSERT_EQ(static_cast<std::int64_t>(p.rows.size()), expected);
    EXPECT_EQ(p.fields.size(), std::size(kCustomerRecord));
    std::vector<std::string> names;
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
        names.push_back(p.text(r, "CUST_NAME"));
        EXPECT_EQ(firstCharacters(names.back(), 2), "台北");
    }
    // Compares bytes, which for UTF-8 is the order of the code points; the ORDER BY of the column
    // has to sort the same way.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(DialogStatements, memberStatementFindsAGroupWhoseValueHasAQuote)
{
    // POSITION counts from 1, and one more character is taken so that the quote need not be the
    // last of the value: in Jo's the quote is at 3, so the length is 4. ORDER BY CUST_ID makes
    // FIRST 1 pick the same customer on every run.
    const std::int64_t length = TestDatabase::scalar("SELECT FIRST 1 POSITION('''' IN CUST_NAME) + 1 FROM CUSTOMER "
                                                     "WHERE CUST_NAME CONTAINING '''' ORDER BY CUST_ID");
    ASSERT_GT(length, 0) << "the demo data has names with a quote";
    // The WHERE clause keeps only names whose first quote is at that same place, so every group
    // has a quote in its value and the first row will do.
    const TestPacket group = decodeTestPacket(server->open("DataSetProvider2",
        "SELECT SUBSTR(CUST_NAME,1," + std::to_string(length)
            + ") AS ID,COUNT(*) FROM CUSTOMER WHERE POSITION('''' IN CUST_NAME) = " + std::to_string(length - 1)
            + " GROUP BY SUBSTR(CUST_NAME,1," + std::to_string(length) + ") ORDER BY 1"));
    ASSERT_FALSE(group.rows.empty());
    const std::string value = group.text(0, "ID");
    // Inside an SQL literal a quote is written twice, so Jo's becomes Jo''s.
    std::string literal;
    for (char c : value)
        literal += c == '\'' ? std::string("''") : std::string(1, c);

    const TestPacket p = decodeTestPacket(server->open("DataSetProvider1",
        "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1," + std::to_string(length) + ") = '" + literal
            + "' ORDER BY CUST_NAME"));

    ASSERT_NE(value.find('\''), std::string::npos);
    // The member statement has no POSITION condition, yet the numbers agree: a name that begins
    // with this value has its first quote at the same place, so the group counted it too.
    EXPECT_EQ(static_cast<std::int64_t>(p.rows.size()), std::get<std::int64_t>(group.rows[0][1]));
    for (std::size_t r = 0; r < p.rows.size(); ++r)
        EXPECT_EQ(p.text(r, "CUST_NAME").substr(0, value.size()), value);
}

// Each text is run as it stands, and its number of rows is compared with a count the database
// gives for the same condition. SELECT 0 FROM RDB$DATABASE, a table of one row, stands for no
// rows. Not Like '%' finds none because % matches any text and a null gives neither true nor
// false. The text with ? is given no value and has to answer without rows instead of failing.
TEST_F(DialogStatements, freeQueriesRunAsTheOperatorWroteThem)
{
    struct Case {
        const char* text;
        const char* countOfTheSameRows;
    };
    const Case cases[] = {
        { "SELECT * FROM CUSTOMER\r\n WHERE CUST_NAME Like '台中%'\r\n AND CUST_CLASSID = 'A01'",
            "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_NAME LIKE '台中%' AND CUST_CLASSID = 'A01'" },
        { "SELECT * FROM CUSTOMER\r\n WHERE REMARK Not Like '%'", "SELECT 0 FROM RDB$DATABASE" },
        { "-- the operator's own comment\r\nSELECT * FROM CUSTOMER WHERE TEL_2 IS NULL",
            "SELECT COUNT(*) FROM CUSTOMER WHERE TEL_2 IS NULL" },
        { "with q as (select * from CUSTOMER where SALES_ID = 'S001') select * from q",
            "SELECT COUNT(*) FROM CUSTOMER WHERE SALES_ID = 'S001'" },
        { "SELECT * FROM CUSTOMER WHERE CUST_ID = ?", "SELECT 0 FROM RDB$DATABASE" },
    };
    for (const Case& c : cases) {
        const TestPacket p = decodeTestPacket(server->open("DataSetProvider1", c.text));

        EXPECT_EQ(static_cast<std::int64_t>(p.rows.size()), TestDatabase::scalar(c.countOfTheSameRows)) << c.text;
        // Checked for the answers without rows too: they still have to describe all the columns.
        EXPECT_EQ(p.fields.size(), std::size(kCustomerRecord)) << c.text;
    }
}

TEST_F(DialogStatements, resetCallIsAcceptedAndReturnsNothing)
{
    // Both start with values that show what the call does to them: recsOut has to be set to 0 and
    // ownerData left alone.
    std::int32_t recsOut = -1;
    std::string ownerData = "kept";

    // The empty text is accepted in this call, while the next test shows it refused when a
    // statement is opened. The answer is an empty string, not a packet without rows.
    const std::string packet = server->AS_GetRecords("DataSetProvider2", 0, recsOut, 2, "", {}, ownerData);

    EXPECT_TRUE(packet.empty());
    EXPECT_EQ(recsOut, 0);
    EXPECT_EQ(ownerData, "kept");
}

TEST_F(DialogStatements, unknownProviderAndEmptyTextAreRefusedWithAClearMessage)
{
    struct Case {
        const char* provider;
        const char* text;
        const char* message;
    };
    // The last text has only blanks and comments of both kinds, which counts as empty just like no
    // text at all.
    const Case cases[] = {
        { "DataSetProvider3", "SELECT * FROM CUSTOMER", "Unknown provider: DataSetProvider3" },
        { "DataSetProvider1", "", "The command text is empty" },
        { "DataSetProvider1", " \r\n -- nothing here\r\n /* nor here */ ", "The command text is empty" },
    };
    for (const Case& c : cases) {
        try {
            server->open(c.provider, c.text);
            // Reached only when open did not throw. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EServerError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(DialogStatements, columnKindsMapToThePacketsKindsWithTheirDeclaredWidths)
{
    // Descending order puts the row with 台北 first; the other row is null in every column but V.
    const TestPacket p = decodeTestPacket(server->open("DataSetProvider1", "SELECT * FROM KINDS ORDER BY V DESC"));

    struct Expected {
        const char* name;
        FieldKind kind;
        unsigned size;
        int scale;
        // Comparing cells also compares the type they hold, so 1.5 has to arrive as a
        // floating-point number and -2 as a 64-bit integer.
        Cell value;
    };
    // Widths count characters, not bytes: C is 2 characters and 8 blanks, which makes 10, though
    // it takes 14 bytes. N travels as an integer with its scale in the field, so -1234 with scale
    // 2 is -12.34. The binary values give their length because a zero byte would otherwise end the
    // string.
    const Expected expected[] = {
        { "V", FieldKind::String, 50, 0, std::string("台北") },
        { "C", FieldKind::FixedChar, 10, 0, std::string("新竹        ") },
        { "S", FieldKind::SmallInt, 0, 0, std::int64_t(-2) },
        { "I", FieldKind::Integer, 0, 0, std::int64_t(40000) },
        { "B", FieldKind::LargeInt, 0, 0, std::int64_t(5000000000) },
        { "N", FieldKind::Bcd, 0, 2, std::int64_t(-1234) },
        { "F", FieldKind::Float, 0, 0, 1.5 },
        { "D", FieldKind::Float, 0, 0, 2.25 },
        { "DT", FieldKind::Date, 0, 0, std::int64_t(1) },
        { "TM", FieldKind::Time, 0, 0, std::int64_t(1'500'000) },
        { "TS", FieldKind::DateTime, 0, 0, std::int64_t(86'401'000'000) },
        { "BO", FieldKind::Boolean, 0, 0, true },
        { "M", FieldKind::Memo, 0, 0, std::string("備註") },
        { "BL", FieldKind::Blob, 0, 0, std::string("\x00\xff", 2) },
        { "O", FieldKind::Blob, 0, 0, std::string("\x01\x02\x03\x04", 4) },
    };
    ASSERT_EQ(p.fields.size(), std::size(expected));
    ASSERT_EQ(p.rows.size(), 2u);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(p.fields[i].name, e.name);
        EXPECT_EQ(p.fields[i].kind, static_cast<unsigned>(e.kind)) << e.name;
        EXPECT_EQ(p.fields[i].size, e.size) << e.name;
        EXPECT_EQ(p.fields[i].scale, e.scale) << e.name;
        EXPECT_EQ(p.fields[i].required, i == 0) << e.name;
        EXPECT_EQ(p.rows[0][i], e.value) << e.name;
        // V is skipped because it is the one required column and cannot be null.
        if (i > 0) {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(p.rows[1][i])) << e.name << " is null in the second row";
        }
    }
}

TEST_F(DialogStatements, anUnnamedCountIsNamedCountAndAnAliasKeepsItsName)
{
    const TestPacket p
        = decodeTestPacket(server->open("DataSetProvider1", "SELECT COUNT(*), MAX(CUST_ID) AS LAST_ID FROM CUSTOMER"));

    ASSERT_EQ(p.fields.size(), 2u);
    EXPECT_EQ(p.fields[0].name, "COUNT");
    EXPECT_EQ(p.fields[1].name, "LAST_ID");
    // MAX keeps the width of the column it reads, the 10 of CUST_ID.
    EXPECT_EQ(p.fields[1].size, 10u);
}
