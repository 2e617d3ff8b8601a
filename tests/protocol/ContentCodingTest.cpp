/*
 * Checks how an answer's body is compressed and decoded again: which coding is picked from an
 * Accept-Encoding text, that compressed bytes come back unchanged, and that bad bodies end in a
 * fixed error text. Bodies from sampleBody go through compressBody and then decodeInPieces, which
 * feeds a BodyDecoder piece by piece and must call finish to learn whether the body was complete.
 * An EPacketError becomes a text starting with "error: ", so success and failure are compared as
 * plain strings.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include <random>

#include "protocol/ContentCoding.h"
#include "protocol/Errors.h"

using clientpick::EPacketError;
using clientpick::packet::BodyDecoder;
using clientpick::packet::compressBody;
using clientpick::packet::ContentCoding;
using clientpick::packet::pickCoding;

namespace {

// Text that compresses as a packet does, some of it, and bytes that do not.
std::string sampleBody(std::size_t size)
{
    // The fixed seed gives the same bytes on each run, as the standard defines the generator's
    // sequence.
    std::mt19937 random(7);
    std::string body;
    while (body.size() < size) {
        body += "台北市中山區 CUSTOMER " + std::to_string(random() % 5000) + " ";
        body.push_back(static_cast<char>(random()));
    }
    // The loop may run past the size, so the body is cut to it exactly. The cut can fall inside a
    // Chinese character, which does no harm because the body is treated as bytes.
    body.resize(size);
    return body;
}

// The body decoded as it would arrive, in pieces of that size; the decoder's error when it fails.
std::string decodeInPieces(ContentCoding coding, const std::string& body, std::size_t piece, std::size_t limit)
{
    BodyDecoder decoder(coding, limit);
    std::string out;
    try {
        // piece must be greater than 0, or the loop would not advance. substr shortens the last
        // piece to what is left. An empty body is never fed, so finish alone has to report it.
        for (std::size_t at = 0; at < body.size(); at += piece)
            decoder.feed(std::string_view(body).substr(at, piece), out);
        decoder.finish();
    } catch (const EPacketError& e) {
        // Whatever was decoded before the failure is dropped, and only the error is returned.
        return std::string("error: ") + e.what();
    }
    return out;
}

// A zstd frame without its decoded size, as a streaming sender writes one.
std::string zstdWithoutSize(const std::string& bytes)
{
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // ZSTD_compressBound is the worst-case size for one pass, so the single call below has room
    // for the whole frame. The string is then cut to o.pos, the bytes really written.
    std::string out(ZSTD_compressBound(bytes.size()) + 64, '\0');
    ZSTD_outBuffer o { out.data(), out.size(), 0 };
    ZSTD_inBuffer in { bytes.data(), bytes.size(), 0 };
    ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end);
    ZSTD_freeCCtx(cctx);
    out.resize(o.pos);
    return out;
}

} // namespace

TEST(ContentCoding, theAnswerTakesTheAcceptableCodingOfHighestWeightZstdFirst)
{
    // A coding without q weighs 1, and at equal weights zstd wins whatever the order. In "*;q=0.1,
    // zstd;q=0" the star offers both at 0.1, but zstd is excluded by name, so gzip remains. A
    // weight that is not a number or is above 1 makes its coding unacceptable, which leaves
    // Identity.
    const struct {
        const char* acceptEncoding;
        ContentCoding expected;
    } cases[] = {
        { "zstd, gzip", ContentCoding::Zstd },
        { "gzip, zstd", ContentCoding::Zstd },
        { "GZIP", ContentCoding::Gzip },
        { "br, gzip;q=0.5", ContentCoding::Gzip },
        { "zstd;q=0.4, gzip;q=0.5", ContentCoding::Gzip },
        { "zstd;q=0, gzip", ContentCoding::Gzip },
        { "zstd;q=0.000, gzip;q=0", ContentCoding::Identity },
        { "*", ContentCoding::Zstd },
        { "*;q=0.1, zstd;q=0", ContentCoding::Gzip },
        { "", ContentCoding::Identity },
        { "identity", ContentCoding::Identity },
        { "br, deflate", ContentCoding::Identity },
        { "zstd;q=high", ContentCoding::Identity },
        { "zstd;q=1.5", ContentCoding::Identity },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pickCoding(c.acceptEncoding), c.expected) << c.acceptEncoding;
}

TEST(ContentCoding, aCompressedBodyDecodesToTheSameBytesHoweverItArrives)
{
    const std::string body = sampleBody(300'000);
    for (ContentCoding coding : { ContentCoding::Zstd, ContentCoding::Gzip }) {
        const std::string compressed = compressBody(coding, body);
        EXPECT_LT(compressed.size(), body.size() / 2) << codingName(coding);
        // Single bytes split every header and block, 4093 puts the cuts at odd places, and the
        // last size delivers all at once. The limit equals the body's size, so a body that exactly
        // reaches it must pass.
        for (std::size_t piece : { std::size_t(1), std::size_t(4093), compressed.size() })
            EXPECT_EQ(decodeInPieces(coding, compressed, piece, body.size()), body) << codingName(coding) << piece;
    }
    // Two gzip members one after the other are one body.
    const std::string twice = compressBody(ContentCoding::Gzip, body) + compressBody(ContentCoding::Gzip, "end");
    // The limit is 300,003 bytes: the 300,000 of body and the 3 of "end". It counts over both
    // members together.
    EXPECT_EQ(decodeInPieces(ContentCoding::Gzip, twice, 1000, body.size() + 3), body + "end");
}

TEST(ContentCoding, aMalformedCutOrOverLargeBodyIsAClearError)
{
    const std::string body = sampleBody(100'000);
    const std::string zstd = compressBody(ContentCoding::Zstd, body);
    const std::string gzip = compressBody(ContentCoding::Gzip, body);
    std::string flipped = gzip;
    // The XOR changes four bits of one byte in the middle, far from gzip's header and trailer.
    flipped[flipped.size() / 2] ^= 0x55;
    const std::string zeros(4 * 1024 * 1024, '\0');
    // The cut gzip loses 4 bytes of its 8-byte trailer, so its data is whole and only the missing
    // trailer gives it away. For the changed gzip the expected text stops before zlib's detail,
    // which depends on where decoding trips.
    const struct {
        const char* what;
        ContentCoding coding;
        std::string bytes;
        std::size_t limit;
        std::string error;
    } cases[] = {
        { "not zstd", ContentCoding::Zstd, "not a zstd frame at all", 1000,
            "error: The answer's zstd body is malformed: Unknown frame descriptor" },
        { "not gzip", ContentCoding::Gzip, "not a gzip member at all", 1000,
            "error: The answer's gzip body is malformed: incorrect header check" },
        { "gzip changed inside", ContentCoding::Gzip, flipped, body.size(),
            "error: The answer's gzip body is malformed" },
        { "zstd cut short", ContentCoding::Zstd, zstd.substr(0, zstd.size() - 10), body.size(),
            "error: The answer's zstd body ends before its end" },
        { "gzip cut short", ContentCoding::Gzip, gzip.substr(0, gzip.size() - 4), body.size(),
            "error: The answer's gzip body ends before its end" },
        { "empty", ContentCoding::Zstd, "", 1000, "error: The answer's zstd body ends before its end" },
        // A frame that announces more than the limit is refused before it is decoded.
        { "zstd announcing too much", ContentCoding::Zstd, compressBody(ContentCoding::Zstd, zeros), 1024 * 1024,
            "error: The answer decodes to more than 1048576 bytes, this client's limit for one answer" },
        // Bombs that announce nothing are stopped at the limit.
        { "zstd bomb", ContentCoding::Zstd, zstdWithoutSize(zeros), 1024 * 1024,
            "error: The answer decodes to more than 1048576 bytes, this client's limit for one answer" },
        { "gzip bomb", ContentCoding::Gzip, compressBody(ContentCoding::Gzip, zeros), 1024 * 1024,
            "error: The answer decodes to more than 1048576 bytes, this client's limit for one answer" },
    };
    for (const auto& c : cases) {
        const std::string got = decodeInPieces(c.coding, c.bytes, 65536, c.limit);
        // Only the length of the expected error is compared, so a case may leave out the detail at
        // the end. The failure message is cut to 200 bytes, because a body that wrongly decodes
        // could be megabytes long.
        EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.what << ": " << got.substr(0, 200);
    }
}
