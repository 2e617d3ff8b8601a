// Faults the fuzzers found, as plain behaviour: the inputs themselves replay in fuzz_regression_test.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/TClientDataSet.h"
#include "protocol/PacketWriter.h"

namespace clientpick::testing {
namespace {

// Builds a packet of one row with an Integer and a Float column. The values must be added in the
// order of the fields, between beginRow and endRow.
std::string onePacket(double amount)
{
    std::vector<packet::FieldDesc> fields(2);
    fields[0].name = "N";
    fields[0].kind = packet::FieldKind::Integer;
    fields[1].name = "AMOUNT";
    fields[1].kind = packet::FieldKind::Float;
    packet::PacketWriter writer(0, fields);
    writer.beginRow();
    writer.addInt(-12345);
    writer.addDouble(amount);
    writer.endRow();
    return writer.finish();
}

TEST(FoundFaults, floatsFromTwoToThe64UpSurviveBeingWrittenBackByTheDataSet)
{
    // These are 2^64, a value far above it, the largest double below 2^64 (2^64 - 2048) and -2^63.
    for (const double amount : { 18446744073709551616.0, 1e300, 18446744073709549568.0, -9223372036854775808.0 }) {
        SCOPED_TRACE(amount);
        TClientDataSet first("ClientDataSet1");
        first.SetData(onePacket(amount));
        TClientDataSet second("ClientDataSet2");
        second.SetData(first.Data());
        EXPECT_EQ(second.DisplayTextAt(0, 1), first.DisplayTextAt(0, 1));
        // Checked against a literal, since comparing the two data sets alone would miss a
        // misreading they share.
        EXPECT_EQ(second.DisplayTextAt(0, 0), "-12345");
    }
}

} // namespace
} // namespace clientpick::testing
