/*
 * Compares the SQL text from the statement builders with whole expected strings, without a
 * database, so a change in spacing or keyword case fails here even if the SQL means the same.
 */
#include <gtest/gtest.h>

#include "dialog/DialogErrors.h"
#include "dialog/Statements.h"

using namespace clientpick;
using namespace clientpick::statements;

TEST(Statements, sampleStatementTakesTheRowWindowAndTable)
{
    EXPECT_EQ(sampleStatement(10, 0, "CUSTOMER"), "SELECT First 10 Skip 0 * FROM CUSTOMER");
}

TEST(Statements, groupStatementHasOneEndingPerSender)
{
    // FieldChange and StartUp endings differ only in letter case, while LengthChange adds no
    // ordering at all.
    EXPECT_EQ(groupStatement("CUST_ID", "2", "CUSTOMER", GroupEnding::FieldChange),
        "SELECT SUBSTR(CUST_ID,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,2) Order by 1");
    EXPECT_EQ(groupStatement("CUST_NAME", "1", "CUSTOMER", GroupEnding::StartUp),
        "SELECT SUBSTR(CUST_NAME,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,1) ORDER BY 1");
    EXPECT_EQ(groupStatement("CUST_NAME", "3", "CUSTOMER", GroupEnding::LengthChange),
        "SELECT SUBSTR(CUST_NAME,1,3) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,3)");
}

TEST(Statements, memberStatementQuotesTheGroupValue)
{
    EXPECT_EQ(memberStatement("CUST_NAME", "2", "CUSTOMER", "台北"),
        "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME");
    // The quote is doubled only inside the literal: O'B still counts as three characters, matching
    // the prefix length 3.
    EXPECT_EQ(memberStatement("CUST_NAME", "3", "CUSTOMER", "O'B"),
        "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,3) = 'O''B' ORDER BY CUST_NAME");
    EXPECT_EQ(memberStatement("CUST_ID", "1", "CUSTOMER", ""),
        "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = '' ORDER BY CUST_ID");
    EXPECT_EQ(nullMemberStatement("FAX", "2", "CUSTOMER"),
        "SELECT * FROM CUSTOMER WHERE substr(FAX,1,2) IS NULL ORDER BY FAX");
    // The length stands outside quotes in the SQL, so quote doubling could not contain it; it is
    // checked instead.
    EXPECT_THROW(nullMemberStatement("FAX", "2)--", "CUSTOMER"), EPrefixLengthError);
}

TEST(Statements, prefixLengthEntersOnlyAsAWholeNumber)
{
    // The check is on form, not range: -2 passes, and 007 comes back with its zeros.
    for (const char* ok : { "1", "10", "+3", "-2", "007" })
        EXPECT_EQ(prefixLengthText(ok), ok);
    for (const char* bad : { "", "abc", "1)--", "1 ", "+", "2,1", "1; DROP TABLE CUSTOMER" })
        EXPECT_THROW(groupStatement("CUST_ID", bad, "CUSTOMER", GroupEnding::LengthChange), EPrefixLengthError) << bad;
}

TEST(Statements, conditionLineQuotesTheValueAsItStands)
{
    EXPECT_EQ(headLine("CUSTOMER"), "SELECT * FROM CUSTOMER");
    // The leading space lets the line be appended straight to headLine's text.
    EXPECT_EQ(conditionLine("WHERE", "CUST_NAME", "Like", "台北%"), " WHERE CUST_NAME Like '台北%'");
    // Blanks are kept, and a number-like value is still quoted as a string.
    EXPECT_EQ(conditionLine("AND", "ACC_UPPER", ">=", " 5 "), " AND ACC_UPPER >= ' 5 '");
    EXPECT_EQ(conditionLine("OR", "BOSS", "Not Like", "it's"), " OR BOSS Not Like 'it''s'");
    EXPECT_EQ(conditionLine("AND", "FAX", "=", ""), " AND FAX = ''");
}
