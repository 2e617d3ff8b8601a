// The key under which a result is kept: the same for texts that the engine reads as one statement,
// different wherever a literal, a quoted name or a comment differs.

#include <gtest/gtest.h>

#include "server/StatementKey.h"

using clientpick::server::statementKey;

namespace {

TEST(StatementKey, isTheSameForWordsInAnyCaseAndAnyWhiteSpace)
{
    const char* group = "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) ";
    EXPECT_EQ(statementKey(std::string(group) + "Order by 1"), statementKey(std::string(group) + "ORDER BY 1"));
    EXPECT_EQ(statementKey("select *\n  from customer\twhere a = 'x'"), "SELECT * FROM CUSTOMER WHERE A = 'x'");
    EXPECT_EQ(statementKey("  SELECT COUNT( * ) FROM T , U  "), "SELECT COUNT(*)FROM T,U");
    EXPECT_EQ(statementKey("SELECT substr(a, 1, 2) FROM t"), statementKey("SELECT SUBSTR(A,1,2) FROM T"));
}

TEST(StatementKey, keepsLiteralsQuotedNamesAndCommentsByteForByte)
{
    struct Case {
        const char* text;
        const char* key;
    };
    const Case cases[] = {
        { "select 'a  b' from t", "SELECT 'a  b' FROM T" },
        { "select 'it''s  x' from t", "SELECT 'it''s  x' FROM T" },
        { "select \"Mixed  Case\" from t", "SELECT \"Mixed  Case\" FROM T" },
        { "select q'{a  'b}' from t", "SELECT q'{a  'b}' FROM T" },
        { "select x'ab' from t", "SELECT X'ab' FROM T" },
        { "select 1 -- a  comment\nfrom t", "SELECT 1 -- a  comment\nFROM T" },
        { "select /* a  b */ 1 from t", "SELECT /* a  b */ 1 FROM T" },
        // Two symbols apart stay apart: "- -" is no comment, "< =" no operator.
        { "select 1 - -1, a < = b from t", "SELECT 1 - -1,A < = B FROM T" },
        // A literal that does not end is kept whole.
        { "select 'a  b", "SELECT 'a  b" },
        { "select 台北  from t", "SELECT 台北 FROM T" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statementKey(c.text), c.key) << c.text;
    }
    EXPECT_NE(statementKey("SELECT 'tp' FROM T"), statementKey("SELECT 'TP' FROM T"));
    EXPECT_NE(statementKey("SELECT \"a\" FROM T"), statementKey("SELECT \"A\" FROM T"));
    EXPECT_NE(statementKey("SELECT 1 FROM T -- x\n"), statementKey("SELECT 1 FROM T -- X\n"));
}

} // namespace
