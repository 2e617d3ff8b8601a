/*
 * Checks which :name markers findParamMarkers reports for a command text. Markers inside single or
 * double quotes are skipped, names that differ only in case are reported once in their first
 * spelling, and a lone or doubled colon gives none.
 */
#include <gtest/gtest.h>

#include "data/ParamMarkers.h"

namespace clientpick {
namespace {

using Names = std::vector<std::string>;

struct MarkerCase {
    const char* text;
    Names names;
};

class ParamMarkersTest : public ::testing::TestWithParam<MarkerCase> { };

TEST_P(ParamMarkersTest, findsTheMarkersOutsideQuotedText)
{
    EXPECT_EQ(findParamMarkers(GetParam().text), GetParam().names) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ParamMarkersTest,
    ::testing::Values(MarkerCase { "SELECT First 10 Skip 0 * FROM CUSTOMER", {} },
        MarkerCase { "SELECT * FROM T WHERE A = :A AND B = :b2", { "A", "b2" } },
        MarkerCase { "WHERE A = :x OR B = :X OR C = :x", { "x" } },
        MarkerCase { "WHERE T = '10:30' AND N = \"a:b\"", {} },
        MarkerCase { "WHERE S = 'it''s :not' AND :yes = 1", { "yes" } },
        MarkerCase { "WHERE S = 'unterminated :no", {} }, MarkerCase { "WHERE A = :: B AND C = ::d", {} },
        MarkerCase { "WHERE A = : B AND C = :", {} },
        MarkerCase { "WHERE A=:名稱 AND B=:$v_1,:z", { "名稱", "$v_1", "z" } },
        MarkerCase { "SUBSTR(CUST_NAME,1,2) = '台北'", {} }, MarkerCase { "", {} }));

TEST(ParamMarkers, aNameEndsAtTheFirstByteThatCannotBelongToOne)
{
    // The explicit length carries the text past its embedded zero byte, so the name must end at
    // "d" because of that byte and not because the text stops.
    EXPECT_EQ(findParamMarkers(std::string("x=:abc+1 AND y=:d\0e", 20)), (Names { "abc", "d" }));
}

TEST(ParamMarkers, everyPairOfBytesAfterAColonIsAccepted)
{
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string text = { ':', static_cast<char>(a), static_cast<char>(b) };

            const Names names = findParamMarkers(text);

            // Two bytes after the colon leave room for one name at most.
            ASSERT_LE(names.size(), 1u);
            if (!names.empty()) {
                // A reported name must be the unaltered bytes directly behind the colon.
                ASSERT_EQ(names[0], text.substr(1, names[0].size()));
            }
        }
    }
}

} // namespace
} // namespace clientpick
