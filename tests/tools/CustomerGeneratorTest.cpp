/*
 * Checks that generated customers depend on the seed and index alone, and that 20,000 of them fit
 * the declared columns while still holding the awkward cases a client must cope with: nulls,
 * quotes and shared codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tools/CustomerGenerator.h"

using namespace clientpick::tools;

namespace {

std::size_t characters(const std::string& s)
{
    // Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. "台北" is six
    // bytes but two characters, and the column widths are compared in characters.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

TEST(CustomerGenerator, sameSeedGivesTheSameCustomersAndAnotherSeedOthers)
{
    const CustomerGenerator a(7), b(7), c(8);

    EXPECT_EQ(a.customer(12345), b.customer(12345));
    EXPECT_NE(a.customer(12345), c.customer(12345));
}

TEST(CustomerGenerator, everyValueFitsItsColumnAndTheDataHasNullsQuotesAndRepeatingCodes)
{
    const CustomerGenerator generator(1);
    const auto& columns = customerColumns();
    std::size_t nulls = 0, quotedNames = 0;
    std::set<std::string> ids, classes, salesPeople;

    for (std::uint64_t n = 0; n < 20000; ++n) {
        const std::vector<CustomerValue> values = generator.customer(n);
        ASSERT_EQ(values.size(), columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const CustomerValue& v = values[i];
            // The null test comes first, so the std::get below it is reached with a value present.
            if (std::holds_alternative<std::monostate>(v)) {
                ASSERT_FALSE(columns[i].required) << columns[i].name;
                ++nulls;
            } else if (columns[i].kind == CustomerColumn::Kind::Text) {
                ASSERT_LE(characters(std::get<std::string>(v)), columns[i].width) << columns[i].name;
            } else if (columns[i].kind == CustomerColumn::Kind::Float) {
                ASSERT_TRUE(std::holds_alternative<double>(v)) << columns[i].name;
            } else {
                ASSERT_TRUE(std::holds_alternative<std::int32_t>(v)) << columns[i].name;
            }
        }
        // Positions 0, 1, 4 and 20 are the customer id, name, class code and sales code in the
        // generator's output order.
        ids.insert(std::get<std::string>(values[0]));
        quotedNames += std::get<std::string>(values[1]).find('\'') != std::string::npos;
        classes.insert(std::get<std::string>(values[4]));
        salesPeople.insert(std::get<std::string>(values[20]));
    }

    EXPECT_EQ(ids.size(), 20000u) << "CUST_ID is the primary key";
    EXPECT_GT(nulls, 0u);
    EXPECT_GT(quotedNames, 0u);
    // The generator has ten classes and forty sales codes, so both limits leave some room for
    // additions.
    EXPECT_LE(classes.size(), 20u);
    EXPECT_LE(salesPeople.size(), 50u);
}
