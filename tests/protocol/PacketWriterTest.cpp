/*
 * Checks the MessagePack packet that PacketWriter builds, by unpacking it again, and the order of
 * calls it insists on. A writer is given its flags and fields, then for each row beginRow, one
 * cell per field and endRow, and at last finish returns the bytes. The packet is an array of four:
 * version, flags, fields and rows. Calls that break the order must throw std::logic_error.
 */
#include <gtest/gtest.h>

#include <msgpack.hpp>

#include "protocol/PacketWriter.h"

using namespace clientpick::packet;

TEST(PacketWriter, writesHeaderFieldsAndPatchedRowCount)
{
    PacketWriter w(kFlagReadOnly,
        { { "CUST_ID", FieldKind::String, 10, true, 0, std::nullopt },
            { "N", FieldKind::Integer, 0, false, 0, std::string("Count") } });
    for (int i = 0; i < 3; ++i) {
        w.beginRow();
        w.addText("A" + std::to_string(i));
        // The rows become A0 with 0, A1 with null and A2 with 2, so a null stands between two
        // numbers and must still take up its cell.
        if (i == 1)
            w.addNull();
        else
            w.addInt(i);
        w.endRow();
    }

    std::string bytes = w.finish();
    // The handle owns the memory behind root, fields and rows, so it must outlive them.
    msgpack::object_handle h = msgpack::unpack(bytes.data(), bytes.size());
    const msgpack::object& root = h.get();

    ASSERT_EQ(root.type, msgpack::type::ARRAY);
    ASSERT_EQ(root.via.array.size, 4u);
    EXPECT_EQ(root.via.array.ptr[0].as<unsigned>(), kVersion);
    EXPECT_EQ(root.via.array.ptr[1].as<unsigned>(), kFlagReadOnly);
    const msgpack::object& fields = root.via.array.ptr[2];
    ASSERT_EQ(fields.via.array.size, 2u);
    EXPECT_EQ(fields.via.array.ptr[0].via.array.ptr[0].as<std::string>(), "CUST_ID");
    // Index 5 is the last of the six values given for a field, here the optional text "Count".
    EXPECT_EQ(fields.via.array.ptr[1].via.array.ptr[5].as<std::string>(), "Count");
    const msgpack::object& rows = root.via.array.ptr[3];
    ASSERT_EQ(rows.via.array.size, 3u);
    EXPECT_EQ(rows.via.array.ptr[1].via.array.ptr[1].type, msgpack::type::NIL);
    EXPECT_EQ(rows.via.array.ptr[2].via.array.ptr[0].as<std::string>(), "A2");
}

// A packet larger than a block is written in blocks and joined at the end; a reserved one is written
// in its one buffer. Either way the bytes are those of one packet: every row once, in order, the
// row count patched in the first block.
TEST(PacketWriter, aPacketOfManyBlocksIsTheSameAsOneWrittenInOneBuffer)
{
    const std::string text(1000, 'x');
    // The texts alone pass two blocks: the integer division loses less than one row, and 123 rows
    // are added.
    const std::size_t rows = 2 * PacketWriter::kBlockBytes / 1000 + 123;
    auto write = [&](bool reserved) {
        PacketWriter w(kFlagReadOnly,
            { { "T", FieldKind::String, 1000, false, 0, std::nullopt },
                { "N", FieldKind::Integer, 0, false, 0, std::nullopt } });
        if (reserved)
            w.reserve(rows * 1020);
        for (std::size_t i = 0; i < rows; ++i) {
            w.beginRow();
            w.addText(text);
            w.addInt(static_cast<std::int64_t>(i));
            w.endRow();
        }
        // Without this check both runs could fit in one block and the comparison would prove
        // nothing.
        EXPECT_GT(w.byteSize(), 2 * PacketWriter::kBlockBytes);
        return w.finish();
    };

    const std::string blocks = write(false);
    const std::string one = write(true);

    // EXPECT_TRUE is used rather than EXPECT_EQ, which would print both packets on a failure.
    EXPECT_TRUE(blocks == one);
    msgpack::object_handle h = msgpack::unpack(blocks.data(), blocks.size());
    const msgpack::object& written = h.get().via.array.ptr[3];
    ASSERT_EQ(written.via.array.size, rows);
    // Each row carries its own index as its number, so a row lost or doubled where blocks join
    // would shift the later ones and show in the middle or last row.
    for (std::size_t i : { std::size_t { 0 }, rows / 2, rows - 1 })
        EXPECT_EQ(written.via.array.ptr[i].via.array.ptr[1].as<std::size_t>(), i);
}

TEST(PacketWriter, refusesARowWithTooFewCells)
{
    PacketWriter w(0,
        { { "A", FieldKind::String, 1, false, 0, std::nullopt },
            { "B", FieldKind::String, 1, false, 0, std::nullopt } });
    w.beginRow();
    w.addText("x");

    // Two fields are declared but only one cell was written, so the row cannot be closed.
    EXPECT_THROW(w.endRow(), std::logic_error);
}

TEST(PacketWriter, refusesEveryCallOutOfTheRowOrderInsteadOfWritingABrokenPacket)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*misuse)(PacketWriter&);
    };
    const Case cases[] = {
        { "a cell before any row", [](PacketWriter& w) { w.addNull(); } },
        { "a row inside a row",
            [](PacketWriter& w) {
                w.beginRow();
                w.beginRow();
            } },
        { "a cell beyond the fields",
            [](PacketWriter& w) {
                w.beginRow();
                w.addText("a");
                w.addText("b");
                // The two fields are already filled, so this third cell is the one that must be
                // refused.
                w.addInt(3);
            } },
        { "a cell after the row's end",
            [](PacketWriter& w) {
                w.beginRow();
                w.addText("a");
                w.addText("b");
                w.endRow();
                w.addBool(true);
            } },
        { "an end without a row", [](PacketWriter& w) { w.endRow(); } },
        { "finish inside a row",
            [](PacketWriter& w) {
                // The row is still open when finish is called, even though it has no cells yet.
                w.beginRow();
                (void)w.finish();
            } },
    };
    for (const Case& c : cases) {
        // Each case gets a new writer, since a misuse can leave the old one inside a row.
        PacketWriter w(0,
            { { "A", FieldKind::String, 1, false, 0, std::nullopt },
                { "B", FieldKind::String, 1, false, 0, std::nullopt } });
        EXPECT_THROW(c.misuse(w), std::logic_error) << c.what;
    }
}
