#include <gtest/gtest.h>

#include "protocol/Errors.h"
#include "protocol/GetRecordsRequest.h"

using clientpick::EPacketError;
using clientpick::packet::decodeRequest;
using clientpick::packet::encodeRequest;
using clientpick::packet::GetRecordsRequest;

TEST(GetRecordsRequest, roundTripsEveryMember)
{
    GetRecordsRequest in;
    in.count = -1;
    in.options = 1;
    in.commandText = "SELECT * FROM CUSTOMER WHERE CUST_NAME = '台北''s'\r\n";
    in.params = { "A", "B" };
    in.ownerData = "x";

    GetRecordsRequest out = decodeRequest(encodeRequest(in));

    EXPECT_EQ(out.count, -1);
    EXPECT_EQ(out.options, 1);
    EXPECT_EQ(out.commandText, in.commandText);
    EXPECT_EQ(out.params, in.params);
    EXPECT_EQ(out.ownerData, "x");
}

TEST(GetRecordsRequest, malformedBodiesAreRefusedWithAClearError)
{
    const std::string cases[] = {
        "", // nothing
        "\x93\x01\x02\x03", // an array, not a map
        "\x81\xa5"
        "count\xa1x", // count is a string
        "\x81\xa6params\x91\x05", // a param that is no string
        "\xdf\xff\xff\xff\xff", // a map header that claims 4 billion members
        std::string("\x81\xa5"
                    "count\x01\x00",
            9), // trailing bytes
    };
    for (const std::string& body : cases)
        EXPECT_THROW(decodeRequest(body), EPacketError) << testing::PrintToString(body);
}
