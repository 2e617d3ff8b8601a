#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/CustomerRecord.h"

using namespace clientpick::packet;

// The record's shape that the dialog's statements and the packets rely on; an edit of the table that
// breaks it fails here rather than in a database.
TEST(CustomerRecordTable, holdsFortyFourUniqueColumnsWithCustIdFirstAndTheOnlyRequiredOne)
{
    std::set<std::string> names;
    int text = 0, floats = 0, integers = 0;
    for (const RecordColumn& c : kCustomerRecord) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_EQ(c.required, std::string(c.name) == "CUST_ID") << c.name;
        if (c.isText()) {
            ++text;
            EXPECT_GT(c.size, 0u) << c.name;
        } else {
            EXPECT_EQ(c.size, 0u) << c.name;
        }
        floats += c.kind == FieldKind::Float;
        integers += c.kind == FieldKind::Integer;
    }
    EXPECT_STREQ(kCustomerRecord[0].name, "CUST_ID");
    EXPECT_EQ(text, 34);
    EXPECT_EQ(floats, 8);
    EXPECT_EQ(integers, 2);
}
