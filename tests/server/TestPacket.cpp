/*
 * Encodes an opening request and decodes data packets into plain structs whose cells tests can
 * look up by row and column name. A packet is an array of four: version, flags, field descriptions
 * and rows. decodeTestPacket walks it in that order and picks each cell's variant type from its
 * wire type. The text lookup goes through the column lookup, so both treat an unknown name alike.
 */
#include "tests/server/TestPacket.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include "protocol/GetRecordsRequest.h"

namespace clientpick::testing {

std::string openRequest(const std::string& commandText)
{
    packet::GetRecordsRequest request;
    request.count = -1;
    request.options = 1;
    request.commandText = commandText;
    return packet::encodeRequest(request);
}

std::size_t TestPacket::column(const std::string& name) const
{
    // With duplicate names the first column wins.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            return i;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so an index must still be
    // returned. When the packet has no fields at all, index 0 makes the at() in text() throw
    // std::out_of_range.
    ADD_FAILURE() << "no column " << name;
    return 0;
}

std::string TestPacket::text(std::size_t row, const std::string& name) const
{
    const Cell& cell = rows.at(row).at(column(name));
    if (const auto* s = std::get_if<std::string>(&cell))
        return *s;
    // Any cell that holds no string ends here, not just null: the integer 5 also gives empty text.
    return {};
}

TestPacket decodeTestPacket(const std::string& bytes)
{
    // The handle owns the memory that the objects below point into, so it must live until the last
    // row is copied out.
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size());
    const msgpack::object& root = handle.get();
    if (root.type != msgpack::type::ARRAY || root.via.array.size != 4)
        throw std::runtime_error("not a packet");
    TestPacket packet;
    packet.version = root.via.array.ptr[0].as<unsigned>();
    packet.flags = root.via.array.ptr[1].as<unsigned>();
    for (const msgpack::object& f : root.via.array.ptr[2].as<std::vector<msgpack::object>>()) {
        const msgpack::object* a = f.via.array.ptr;
        packet.fields.push_back(
            { a[0].as<std::string>(), a[1].as<unsigned>(), a[2].as<unsigned>(), a[3].as<bool>(), a[4].as<int>() });
    }
    for (const msgpack::object& r : root.via.array.ptr[3].as<std::vector<msgpack::object>>()) {
        std::vector<Cell> row;
        for (std::uint32_t i = 0; i < r.via.array.size; ++i) {
            const msgpack::object& c = r.via.array.ptr[i];
            switch (c.type) {
            case msgpack::type::NIL:
                // Without an argument the variant holds std::monostate, which stands for null.
                row.emplace_back();
                break;
            case msgpack::type::POSITIVE_INTEGER:
            case msgpack::type::NEGATIVE_INTEGER:
                // Both integer kinds become signed 64-bit values; an unsigned value above that
                // range makes as() throw.
                row.emplace_back(c.as<std::int64_t>());
                break;
            case msgpack::type::FLOAT32:
            case msgpack::type::FLOAT64:
                // Widening a 32-bit float to double is exact, so 1.5 stays 1.5.
                row.emplace_back(c.as<double>());
                break;
            case msgpack::type::BOOLEAN:
                row.emplace_back(c.as<bool>());
                break;
            case msgpack::type::STR:
                row.emplace_back(std::string(c.via.str.ptr, c.via.str.size));
                break;
            case msgpack::type::BIN:
                // Binary cells share the string type with text. Building from pointer and length
                // keeps zero bytes, so the bytes 00 FF give a string of length 2.
                row.emplace_back(std::string(c.via.bin.ptr, c.via.bin.size));
                break;
            default:
                throw std::runtime_error("unexpected cell type");
            }
        }
        packet.rows.push_back(std::move(row));
    }
    return packet;
}

} // namespace clientpick::testing
