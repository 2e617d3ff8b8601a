// Reading a prefix index's expression as the system tables hold it.

#include <gtest/gtest.h>

#include "server/PrefixIndex.h"

using clientpick::server::PrefixExpression;
using clientpick::server::prefixIndexStatement;
using clientpick::server::readPrefixExpression;

namespace {

// An expected std::nullopt means that the source must not be read as a prefix at all. The last
// value of an expected PrefixExpression tells the form: true for SUBSTRING(... FROM 1 FOR n),
// false for SUBSTR(...,1,n).
struct ExpressionCase {
    const char* source;
    std::optional<PrefixExpression> expected;
};

class PrefixExpressionReads : public ::testing::TestWithParam<ExpressionCase> { };

} // namespace

// The whole optional is compared, so field, length and form must match together. The row with
// cust_id, for example, must give CUST_ID, 3 and true: an unquoted name is folded to upper case,
// and the line break inside it counts as white space.
TEST_P(PrefixExpressionReads, theFieldAndLengthOfAPrefixAndNothingOfAnyOtherExpression)
{
    EXPECT_EQ(readPrefixExpression(GetParam().source), GetParam().expected) << GetParam().source;
}

// The accepted rows vary parentheses, comments, quotes and case around a start of 1. A start of 2,
// a length of 0 or 2.5, a missing FOR, a function around the field, text after the call or an
// unclosed comment must each give nothing.
INSTANTIATE_TEST_SUITE_P(Sources, PrefixExpressionReads,
    ::testing::Values(
        ExpressionCase { "(SUBSTRING(CUST_NAME FROM 1 FOR 2))", PrefixExpression { "CUST_NAME", 2, true } },
        ExpressionCase { "substring( cust_id\n from 1 for 3 )", PrefixExpression { "CUST_ID", 3, true } },
        ExpressionCase { "((SUBSTRING((SALES_ID) FROM (1) FOR (1))))", PrefixExpression { "SALES_ID", 1, true } },
        ExpressionCase {
            "(SUBSTRING(\"CUST_NAME\" FROM 1 /* first */ FOR 2))", PrefixExpression { "CUST_NAME", 2, true } },
        ExpressionCase { "(SUBSTR(CUST_NAME,1,2))", PrefixExpression { "CUST_NAME", 2, false } },
        ExpressionCase { "(Substr(TEL_1, 1, 10))", PrefixExpression { "TEL_1", 10, false } },
        // A quoted name in another case is another column.
        ExpressionCase { "(SUBSTRING(\"Cust_Name\" FROM 1 FOR 2))", PrefixExpression { "Cust_Name", 2, true } },
        ExpressionCase { "(SUBSTRING(CUST_NAME FROM 2 FOR 2))", std::nullopt },
        ExpressionCase { "(SUBSTRING(CUST_NAME FROM 1 FOR 0))", std::nullopt },
        ExpressionCase { "(SUBSTRING(CUST_NAME FROM 1))", std::nullopt },
        ExpressionCase { "(SUBSTRING(UPPER(CUST_NAME) FROM 1 FOR 2))", std::nullopt },
        ExpressionCase { "(SUBSTRING(CUST_NAME FROM 1 FOR 2) || 'x')", std::nullopt },
        ExpressionCase { "(SUBSTRING(CUST_NAME FROM 1 FOR 2)) || (CUST_ID)", std::nullopt },
        ExpressionCase { "(SUBSTR(CUST_NAME,1,2.5))", std::nullopt },
        ExpressionCase { "(PKG.SUBSTR(CUST_NAME,1,2))", std::nullopt },
        ExpressionCase { "(UPPER(CUST_NAME))", std::nullopt },
        ExpressionCase { "(SUBSTRING(CUST_NAME FROM 1 FOR 2) /* open", std::nullopt },
        ExpressionCase { "", std::nullopt }));

TEST(PrefixIndexStatement, createsTheIndexOnTheFormTheServerUses)
{
    // The flag alone picks the form: true writes SUBSTRING with FROM and FOR.
    EXPECT_EQ(prefixIndexStatement("IX_CUST_NAME_PREFIX2", { "CUST_NAME", 2, true }),
        "CREATE INDEX IX_CUST_NAME_PREFIX2 ON CUSTOMER COMPUTED BY (SUBSTRING(CUST_NAME FROM 1 FOR 2))");
    // False writes SUBSTR, without spaces after its commas.
    EXPECT_EQ(prefixIndexStatement("IX_TEL_1_PREFIX3", { "TEL_1", 3, false }),
        "CREATE INDEX IX_TEL_1_PREFIX3 ON CUSTOMER COMPUTED BY (SUBSTR(TEL_1,1,3))");
}
