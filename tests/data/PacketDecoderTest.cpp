/*
 * Feeds byte strings to the packet decoder and checks either the error it raises or the rows it
 * yields. The broken packets are written piece by piece with msgpack through Packer, and
 * corruptCases() pairs each with a piece of the expected message for CorruptPacketTest.
 * Well-formed packets come from the shared helpers and serve the tests on truncation, flags and
 * disposable input. The last test goes below the decoder and uses PacketReader directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <msgpack.hpp>

#include "DataTestSupport.h"
#include "data/PacketDecoder_p.h"
#include "data/RecordStore_p.h"
#include "protocol/Errors.h"
#include "protocol/PacketReader.h"

namespace clientpick::testing {
namespace {

using packet::FieldKind;

std::unique_ptr<detail::RecordStore> decode(std::string_view bytes)
{
    return detail::decodePacket(bytes);
}

// Packs a packet by hand, so that each case can break one rule.
struct Packer {
    std::string bytes;
    // The packer keeps a reference to this object and calls its write() for each piece of output.
    // A copied Packer would have a packer still writing into the first one, so handMade() keeps it
    // as a local and returns just the bytes.
    msgpack::packer<Packer> pk { *this };
    void write(const char* data, std::size_t size) { bytes.append(data, size); }
};

// Nothing compares the announced counts with what the body writes: pack_array(4) emits just a
// length. That lets a case promise more members, rows or characters than follow.
std::string handMade(const std::function<void(msgpack::packer<Packer>&)>& body)
{
    Packer p;
    body(p.pk);
    return p.bytes;
}

// Opens the outer array of four and writes two members, version and flags. The caller still owes
// the field list and the row list.
void header(msgpack::packer<Packer>& pk, std::uint32_t version = 1)
{
    pk.pack_array(4);
    pk.pack_uint32(version);
    pk.pack_uint32(0);
}

// Writes one complete field description of six members. The cases vary the name and the kind; the
// other four stay at values the decoder accepts, so they can't be the reason for a refusal.
void field(msgpack::packer<Packer>& pk, const char* name, std::uint8_t kind)
{
    pk.pack_array(6);
    pk.pack(std::string(name));
    pk.pack_uint8(kind);
    pk.pack_uint32(10);
    pk.pack_false();
    pk.pack_int32(0);
    pk.pack_nil();
}

struct CorruptCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::string bytes;
    const char* mentions; // a piece of the message
};

class CorruptPacketTest : public ::testing::TestWithParam<CorruptCase> { };

TEST_P(CorruptPacketTest, isRefusedWithAClearError)
{
    const CorruptCase& c = GetParam();

    // If nothing is thrown, messageOf returns a marker text, which then fails the search for the
    // prefix below.
    const std::string message = messageOf<EPacketError>([&] { decode(c.bytes); });

    EXPECT_NE(message.find("Malformed data packet: "), std::string::npos) << message;
    // The prefix alone would accept a refusal for another reason; this piece ties the error to the
    // rule the case breaks.
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
}

std::vector<CorruptCase> corruptCases()
{
    // Raw kind numbers as they stand in the packet. They are constants, so the lambdas without
    // captures can use them too.
    const std::uint8_t kString = 1, kSmallInt = 3, kFloat = 6, kBoolean = 11, kBlob = 13;
    return {
        { "empty", "", "empty" },
        { "notAnArray", handMade([](auto& pk) { pk.pack_map(0); }), "must be an array" },
        { "threeMembers", handMade([](auto& pk) { pk.pack_array(3); }), "array of 4 members" },
        { "version2", handMade([](auto& pk) { header(pk, 2); }), "unsupported version 2" },
        { "negativeFlags", handMade([](auto& pk) {
             pk.pack_array(4);
             pk.pack_uint8(1);
             pk.pack_int8(-1);
         }),
            "flags must be an unsigned integer" },
        { "fieldCountBeyondTheBytes", handMade([](auto& pk) {
             header(pk);
             // Promises 4294967295 fields with no byte after it. An element takes at least one
             // byte in MessagePack, so the count can be refused before room is made for it.
             pk.pack_array(0xffffffffu);
         }),
            "more than the packet holds" },
        { "fieldOfFiveMembers", handMade([](auto& pk) {
             header(pk);
             pk.pack_array(1);
             pk.pack_array(5);
             // The members are nil, yet the expected message is about their number, so the length
             // has to be checked before the members are read.
             for (int i = 0; i < 5; ++i)
                 pk.pack_nil();
             pk.pack_array(0);
         }),
            "array of 6 members" },
        { "unknownKind", handMade([](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "X", 14);
             pk.pack_array(0);
         }),
            "unknown kind 14" },
        { "kindZero", handMade([](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "X", 0);
             pk.pack_array(0);
         }),
            "unknown kind 0" },
        { "unnamedField", handMade([](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "", kString);
             pk.pack_array(0);
         }),
            "has no name" },
        { "rowCountBeyondTheBytes", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "X", kString);
             pk.pack_array(0xffffffffu);
             pk.pack_array(1);
             pk.pack_nil();
         }),
            "claims 4294967295 rows" },
        { "rowWithTooFewCells", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(2);
             field(pk, "X", kString);
             field(pk, "Y", kString);
             pk.pack_array(1);
             pk.pack_array(1);
             pk.pack_nil();
             // The second nil supplies the bytes of a full two-cell row. A decoder that read one
             // cell per field without comparing the row's own count would accept this packet.
             pk.pack_nil();
         }),
            "row 0 has 1 cells for 2 fields" },
        { "numberInATextField", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "NAME", kString);
             pk.pack_array(1);
             pk.pack_array(1);
             pk.pack_int32(5);
         }),
            "row 0, field 'NAME': expected a string, found an integer" },
        { "textInAFloatField", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "F", kFloat);
             pk.pack_array(1);
             pk.pack_array(1);
             pk.pack(std::string("1.5"));
         }),
            "expected a float, found a string" },
        { "smallIntOutOfRange", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "S", kSmallInt);
             pk.pack_array(1);
             pk.pack_array(1);
             // Fits the 32-bit integer that carries it, but lies above 32767, the top of a signed
             // 16-bit range.
             pk.pack_int32(40000);
         }),
            "40000 is out of range for SmallInt" },
        { "integerInABooleanField", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "B", kBoolean);
             pk.pack_array(1);
             pk.pack_array(1);
             pk.pack_uint8(1);
         }),
            "expected a boolean" },
        { "textInABlobField", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "B", kBlob);
             pk.pack_array(1);
             pk.pack_array(1);
             // MessagePack has separate types for text and binary, and a blob cell takes just the
             // binary one.
             pk.pack(std::string("x"));
         }),
            "expected binary data" },
        { "nestedArrayCell", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "X", kString);
             pk.pack_array(1);
             pk.pack_array(1);
             pk.pack_array(0);
         }),
            "found an array" },
        { "stringLongerThanThePacket", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "X", kString);
             pk.pack_array(1);
             pk.pack_array(1);
             // Writes the length 2147483647 and no characters, so the length must be compared with
             // the bytes left before it is used.
             pk.pack_str(0x7fffffff);
         }),
            "truncated" },
        { "trailingBytes", textPacket({ "a" }) + '\xc0', "trailing bytes" },
        { "fewerRowsThanClaimed", handMade([&](auto& pk) {
             header(pk);
             pk.pack_array(1);
             field(pk, "X", kString);
             // Seven bytes follow this count, enough for two short rows, so the row count passes.
             // The error comes later, from the second row's string, which announces 10 characters
             // and has 3.
             pk.pack_array(2);
             pk.pack_array(1);
             pk.pack_nil();
             pk.pack_array(1);
             pk.pack_str(10);
             pk.pack_str_body("abc", 3);
         }),
            "truncated" },
        { "reservedByte", std::string("\x94\x01\x00\x90\x91\xc1", 6),
            "must be an array, found the reserved byte 0xc1" },
    };
}

INSTANTIATE_TEST_SUITE_P(Packets, CorruptPacketTest, ::testing::ValuesIn(corruptCases()),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return info.param.name; });

TEST(PacketDecoder, aPacketCutAtAnyByteIsRefusedCleanly)
{
    // The rows mix short and long encodings: the 300-character string needs a two-byte length and
    // 1 << 40 a 64-bit integer, so cuts also fall inside lengths and numbers.
    const std::string whole = makePacket(
        { textColumn("S"), column("F", FieldKind::Float), column("B", FieldKind::Bcd, 2),
            column("BO", FieldKind::Boolean), column("BL", FieldKind::Blob), column("L", FieldKind::LargeInt) },
        { { std::string("台北市"), 1.5, std::int64_t { 1 }, true, Binary { "xyz" }, std::int64_t { 1 } << 40 },
            { std::monostate {}, std::int64_t { 7 }, std::int64_t { -300 }, false, Binary { "" }, std::int64_t { -1 } },
            { std::string(300, 'x'), -0.25, std::monostate {}, std::monostate {}, std::monostate {},
                std::int64_t { 0 } } });
    // Proves the whole packet valid first, so that each refusal below is due to the cut.
    ASSERT_EQ(decode(whole)->rowCount(), 3);

    for (std::size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes, so a read past the end is a read past the allocation.
        const std::string cut = whole.substr(0, n);
        EXPECT_THROW(decode(cut), EPacketError) << "cut at " << n;
    }
}

TEST(PacketDecoder, floatFieldsAlsoTakeSinglePrecisionAndIntegerCells)
{
    const std::string bytes = handMade([](auto& pk) {
        header(pk);
        pk.pack_array(1);
        field(pk, "F", 6);
        pk.pack_array(3);
        pk.pack_array(1);
        pk.pack_float(0.5f);
        pk.pack_array(1);
        pk.pack_int8(-3);
        pk.pack_array(1);
        // The largest unsigned 64-bit value doesn't fit a signed one and would turn into -1 on
        // that path. As a double it shows with 15 significant digits.
        pk.pack_uint64(18446744073709551615ull);
    });
    TClientDataSet dataSet("CDS_Field");

    dataSet.SetData(bytes);

    EXPECT_EQ(dataSet.DisplayTextAt(0, 0), "0.5");
    EXPECT_EQ(dataSet.DisplayTextAt(1, 0), "-3");
    EXPECT_EQ(dataSet.DisplayTextAt(2, 0), "1.84467440737096e+19");
}

TEST(PacketDecoder, unknownFlagBitsAndDisplayLabelsTravelThrough)
{
    packet::FieldDesc labelled = textColumn("A");
    labelled.displayLabel = "甲";
    const std::string bytes = makePacket({ labelled }, { { std::string("x") } }, 0x80u | packet::kFlagReadOnly);

    const auto store = decode(bytes);

    // 0x81 is the read-only bit, 1, together with 0x80, which the decoder doesn't know but must
    // keep for encode() to give the same bytes back.
    EXPECT_EQ(store->flags(), 0x81u);
    EXPECT_EQ(store->columns()[0].displayLabel, std::optional<std::string>("甲"));
    EXPECT_EQ(store->encode(), bytes);
}

// A packet the caller throws away after the decode (one just received) gives its pages back as the
// rows are filled: the rows are the same as from a packet that is kept, and what was read of the
// disposable one is gone (its pages read as zeros).
TEST(PacketDecoder, aDisposablePacketGivesItsReadPagesBackAndDecodesTheSameRows)
{
    std::vector<std::vector<Value>> rows;
    // Each text is 9 + 200 bytes, so 40,000 rows hold 8,360,000 bytes of text. Lengths and numbers
    // lift the packet over the 8,388,608 checked below.
    for (int i = 0; i < 40'000; ++i)
        rows.push_back({ std::string("台北市") + std::string(200, 'a' + i % 26), std::int64_t { i } });
    const std::string packet = makePacket({ textColumn("S"), column("N", FieldKind::Integer) }, rows);
    ASSERT_GT(packet.size(), 8u * 1024 * 1024);

    // A separate buffer, because the decode with true as its last argument wipes what it has read,
    // and the original is needed for comparison.
    std::string disposable = packet;
    const auto kept = detail::decodePacket(packet);
    const auto given = detail::decodePacket(disposable, nullptr, true);

    ASSERT_EQ(given->rowCount(), 40'000);
    // Runs after the pages are gone: a store that still pointed into the packet would show zeros
    // in its early rows.
    for (int row : { 0, 20'000, 39'999 }) {
        EXPECT_EQ(given->bytes(row, 0), kept->bytes(row, 0)) << row;
        EXPECT_EQ(given->word(row, 1), kept->word(row, 1)) << row;
    }
    EXPECT_NE(disposable, packet);
    // Looks at 1 MiB to 3 MiB, well inside the buffer. Pages go back whole, and a buffer need not
    // begin or end on a page border.
    EXPECT_TRUE(std::all_of(disposable.begin() + (1 << 20), disposable.begin() + (3 << 20), [](char c) {
        return c == 0;
    })) << "the megabytes read first should be given back";
}

TEST(PacketReader, refusesToReadCellsOutOfOrder)
{
    const std::string bytes = groupPacket({ { "A", 1 } });
    packet::PacketReader reader(bytes);
    ASSERT_TRUE(reader.nextRow());

    // The row has two cells and cell 0 hasn't been read. Skipping it is a mistake of the caller,
    // hence logic_error and not EPacketError.
    EXPECT_THROW(reader.readCell(1), std::logic_error);
}

} // namespace
} // namespace clientpick::testing
