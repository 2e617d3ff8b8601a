/*
 * Checks how a request is judged small or not before it runs. An estimate takes the provider, the
 * count, the options and the text, and gives a verdict, a time and a key; the time measured
 * afterwards is handed back under that key. Without a measurement the text alone decides, and with
 * one the last time overrides it. The tests therefore take the key from an estimate first, record
 * a time with it and then estimate again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "protocol/DataPacket.h"
#include "server/RequestCost_p.h"

using clientpick::server::RequestCosts;

namespace {

struct TextCase {
    const char* text;
    bool small;
};

// Small before any measurement: what one customer or one sample page costs whatever the table's size.
const TextCase kNewTexts[] = {
    { "SELECT * FROM CUSTOMER WHERE CUST_ID = 'C000001'", true },
    { "select *  from customer\nwhere cust_id='C000001' order by CUST_NAME desc, CUST_ID", true },
    { "SELECT First 10 Skip 0 * FROM CUSTOMER", true },
    { "SELECT First 500 Skip 500 * FROM CUSTOMER", true },
    // A page that reads most of a large table is no sample.
    { "SELECT First 1000000 Skip 0 * FROM CUSTOMER", false },
    { "SELECT First 10 Skip 999990 * FROM CUSTOMER", false },
    { "SELECT First 600 Skip 600 * FROM CUSTOMER", false },
    { "SELECT First 0x10 Skip 0 * FROM CUSTOMER", false },
    // Another column, another table, another condition, a join or a subquery may read every row.
    { "SELECT * FROM CUSTOMER WHERE CUST_NAME = 'C000001'", false },
    { "SELECT * FROM CUSTOMER WHERE CUST_ID = 'C1' OR 1 = 1", false },
    { "SELECT * FROM CUSTOMER WHERE CUST_ID = 'C1' ORDER BY (SELECT COUNT(*) FROM CUSTOMER)", false },
    { "SELECT * FROM CUSTOMER WHERE CUST_ID = 'C1' ORDER BY", false },
    { "SELECT * FROM CUSTOMER A, CUSTOMER B WHERE CUST_ID = 'C1'", false },
    { "SELECT * FROM CUSTOMER WHERE CUST_ID = CUST_NAME", false },
    { "SELECT * FROM CUSTOMER WHERE CUST_ID = 'C1", false },
    { "SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1)", false },
    { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME", false },
    { "SELECT COUNT(*) FROM CUSTOMER", false },
};

} // namespace

TEST(RequestCosts, aNewTextIsSmallOnlyForALookupOrASamplePage)
{
    // Nothing has been measured here, so each verdict can come only from the form of the text.
    const RequestCosts costs;

    for (const TextCase& c : kNewTexts)
        EXPECT_EQ(costs.estimate("DataSetProvider1", -1, 1, c.text).small, c.small) << c.text;
}

TEST(RequestCosts, aRepeatedTextCostsWhatItCostTheLastTime)
{
    RequestCosts costs;
    const std::string group = "SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1)";
    const std::string lookup = "SELECT * FROM CUSTOMER WHERE CUST_ID = 'C1'";

    // By its text the group statement is not small and the lookup is. The times of 3 and 900 ms
    // turn both verdicts round, which shows that the measurement wins.
    costs.measured(costs.estimate("DataSetProvider2", -1, 1, group).key, std::chrono::milliseconds(3));
    costs.measured(costs.estimate("DataSetProvider1", -1, 1, lookup).key, std::chrono::milliseconds(900));

    // Found in a cache the last time: small, also in another spelling of the same statement.
    EXPECT_TRUE(costs.estimate("DataSetProvider2", -1, 1, group + "  ").small);
    // The measurement belongs to provider, count and text together. With a count of 10 there is
    // none, so the verdict falls back to the text.
    EXPECT_FALSE(costs.estimate("DataSetProvider2", 10, 1, group).small) << "another count is another result";
    EXPECT_FALSE(costs.estimate("DataSetProvider1", -1, 1, group).small) << "another provider too";
    EXPECT_FALSE(costs.estimate("DataSetProvider1", -1, 1, lookup).small) << "a lookup that was slow stays slow";
    EXPECT_EQ(costs.estimate("DataSetProvider1", -1, 1, lookup).ms, std::chrono::milliseconds(900));
}

TEST(RequestCosts, theResetCallIsSmallAndMeasuresNothing)
{
    const RequestCosts costs;

    // SELECT 1 is neither a lookup nor a sample page, so the small verdict has to come from the
    // reset option. The empty key leaves nothing to record a time under.
    const auto reset = costs.estimate("DataSetProvider1", -1, clientpick::packet::kOptionReset, "SELECT 1");

    EXPECT_TRUE(reset.small);
    EXPECT_TRUE(reset.key.empty());
}

TEST(RequestCosts, manyTextsForgetTheOldestMeasurementsFirst)
{
    RequestCosts costs;
    const std::string first = "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_ID < 'first'";
    const std::string kept = "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_ID < 'kept'";
    // A COUNT is not small by its text, so a small verdict for it proves that its short time is
    // still remembered.
    costs.measured(costs.estimate("DataSetProvider1", -1, 1, first).key, std::chrono::milliseconds(1));

    // Each number makes another text and so another key. If kRemembered were 100, the loop would
    // add 110 slow texts, more than enough to push out the first one. The kept text is measured
    // after number 100 and followed by only nine more, so it must survive.
    for (std::size_t i = 0; i < RequestCosts::kRemembered + 10; ++i) {
        const std::string text = "SELECT COUNT(*) FROM CUSTOMER WHERE CUST_ID < '" + std::to_string(i) + "'";
        costs.measured(costs.estimate("DataSetProvider1", -1, 1, text).key, std::chrono::milliseconds(700));
        if (i == RequestCosts::kRemembered)
            costs.measured(costs.estimate("DataSetProvider1", -1, 1, kept).key, std::chrono::milliseconds(2));
    }

    EXPECT_FALSE(costs.estimate("DataSetProvider1", -1, 1, first).small);
    EXPECT_TRUE(costs.estimate("DataSetProvider1", -1, 1, kept).small);
}
