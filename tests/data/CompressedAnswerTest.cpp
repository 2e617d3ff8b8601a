// Compressed answers end to end: clientpick-server on loopback compresses what is worth it for a
// request that accepts it, and the data layer, asked to offer the codings, decodes the very packet
// that comes as it is.
#include <gtest/gtest.h>

#include <string>

#include "DataTestSupport.h"
#include "data/TDCOMConnection.h"
#include "protocol/GetRecordsRequest.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/RawHttp.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempFolder.h"

namespace clientpick::testing {
namespace {

// Serves both as the section name in the registration file and as the connection's ServerGUID; the
// class is only found when the two agree.
constexpr const char* kGuid = "{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}";
// 500 customers: a packet of some 270 KB, above the default threshold of 64 KiB.
constexpr const char* kLarge = "SELECT * FROM CUSTOMER";
// Five rows stay under the server's threshold, so this answer comes uncompressed even when codings
// are accepted.
constexpr const char* kSmall = "SELECT FIRST 5 * FROM CUSTOMER";

const DemoDatabase& database()
{
    // Built on first use and then shared by the tests, each of which starts a server process of
    // its own on it.
    static const DemoDatabase demo;
    return demo;
}

// A records request as bytes, with that Accept-Encoding field (none when empty).
std::string recordsRequest(const std::string& text, const std::string& acceptEncoding)
{
    packet::GetRecordsRequest request;
    // Count and options are the values packetThroughTheDataLayer passes to AS_GetRecords. Both
    // ways must ask for the same thing, because their packets are compared byte for byte.
    request.count = -1;
    request.options = 1;
    request.commandText = text;
    const std::string body = packet::encodeRequest(request);
    return "POST /v1/providers/DataSetProvider1/records HTTP/1.1\r\nHost: t\r\nConnection: close\r\n"
           "Content-Type: application/x-msgpack\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n"
        + (acceptEncoding.empty() ? "" : "Accept-Encoding: " + acceptEncoding + "\r\n") + "\r\n" + body;
}

// The packet of the text through the data layer, with that Compression in the registration.
std::string packetThroughTheDataLayer(int port, const std::string& compression, const std::string& text)
{
    TempFolder temp;
    temp.write("config/clientpick/classes.ini",
        std::string("[") + kGuid + "]\nProgID=ClientPick.CustomerServer\nRemoteServer=http://127.0.0.1:"
            + std::to_string(port) + "\nCompression=" + compression + "\n");
    ScopedEnv home("XDG_CONFIG_HOME", (temp.path() / "config").string());
    // Points to a folder that is never written, so a registration installed on the machine cannot
    // be found in place of the one above.
    ScopedEnv dirs("XDG_CONFIG_DIRS", (temp.path() / "none").string());
    TDCOMConnection connection("DCOMConnection1");
    connection.SetServerGUID(kGuid);
    std::int32_t recsOut = 0;
    std::string ownerData;
    return connection.AppServer().AS_GetRecords("DataSetProvider1", -1, recsOut, 1, text, {}, ownerData);
}

TEST(CompressedAnswer, aLargeAnswerComesCompressedAndTheDataLayerDecodesTheSamePacket)
{
    ServerProcess server(database().path(), {});
    ASSERT_GT(server.port(), 0);
    const RawAnswer plain = exchange(server.port(), recordsRequest(kLarge, ""));
    ASSERT_EQ(plain.status, 200);
    // Guards the checks below: if the demo data shrank under the threshold, the server would
    // rightly send nothing compressed.
    ASSERT_GT(plain.body.size(), 64u * 1024);

    const struct {
        const char* acceptEncoding;
        const char* coding;
    } offers[] = { { "zstd, gzip", "zstd" }, { "gzip", "gzip" }, { "gzip;q=1, zstd;q=0.5", "gzip" } };
    for (const auto& offer : offers) {
        const RawAnswer coded = exchange(server.port(), recordsRequest(kLarge, offer.acceptEncoding));
        EXPECT_EQ(coded.status, 200);
        EXPECT_EQ(coded.header("Content-Encoding"), offer.coding) << offer.acceptEncoding;
        EXPECT_EQ(coded.header("Vary"), "Accept-Encoding");
        EXPECT_LT(coded.body.size(), plain.body.size() / 2) << offer.acceptEncoding;
    }
    // Whatever is offered, the caller receives the uncompressed packet; "0" covers the path
    // without a coding.
    for (const char* compression : { "1", "zstd", "gzip", "0" })
        EXPECT_EQ(packetThroughTheDataLayer(server.port(), compression, kLarge), plain.body) << compression;
}

TEST(CompressedAnswer, smallAnswersErrorsAndRequestsThatAcceptNoCodingComeAsTheyAre)
{
    ServerProcess server(database().path(), {});
    ASSERT_GT(server.port(), 0);
    // Each case withholds one condition: size, an offer, an offered coding the server applies, a
    // weight above 0, or a successful answer. The rejected DELETE offers both codings, yet its
    // message stays plain.
    const struct {
        const char* text;
        const char* acceptEncoding;
        int status;
    } cases[] = {
        { kSmall, "zstd, gzip", 200 },
        { kLarge, "", 200 },
        { kLarge, "identity", 200 },
        { kLarge, "br, deflate", 200 },
        { kLarge, "zstd;q=0, gzip;q=0", 200 },
        { "DELETE FROM CUSTOMER", "zstd, gzip", 422 },
    };
    for (const auto& c : cases) {
        const RawAnswer answer = exchange(server.port(), recordsRequest(c.text, c.acceptEncoding));
        EXPECT_EQ(answer.status, c.status) << c.text << " / " << c.acceptEncoding;
        EXPECT_EQ(answer.header("Content-Encoding"), "") << c.text << " / " << c.acceptEncoding;
        // Only successful answers are compared with the body of a request that offers nothing; the
        // error case is checked by status and header.
        if (c.status == 200) {
            EXPECT_EQ(answer.body, exchange(server.port(), recordsRequest(c.text, "")).body) << c.text;
        }
    }
}

TEST(CompressedAnswer, aServerToldNotToCompressSendsEveryAnswerAsItIs)
{
    // A threshold of 0 switches compression off; it does not mean that every answer is compressed.
    // Vary disappears too, as the answer no longer depends on what the request accepts.
    ServerProcess server(database().path(), { "--compress-min-bytes", "0" });
    ASSERT_GT(server.port(), 0);

    const RawAnswer answer = exchange(server.port(), recordsRequest(kLarge, "zstd, gzip"));

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Encoding"), "");
    EXPECT_EQ(answer.header("Vary"), "");
    // The data layer offers its codings here and must still take an answer that uses none of them.
    EXPECT_EQ(packetThroughTheDataLayer(server.port(), "1", kLarge), answer.body);
}

} // namespace
} // namespace clientpick::testing
