#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/protocol/DataPacket.h"

namespace clientpick::packet {

// One cell as read from a packet, already checked against its column's kind.
struct Cell {
    enum class Type : std::uint8_t { Null, Int, Double, Bool, Bytes };
    Type type = Type::Null;
    std::int64_t i = 0; // Int (every integer kind, Bcd, Date, Time, DateTime) and Bool (0 or 1)
    double d = 0; // Double (Float)
    std::string_view bytes; // Bytes (text kinds and Blob); points into the packet
};

// What precedes the rows: the packet's version, flags, field descriptions and row count.
struct PacketHeader {
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::vector<FieldDesc> fields;
    std::uint32_t rowCount = 0;
};

// Reads a data packet (docs/packet.md) from untrusted bytes, one cell at a time, so a caller can
// store the cells in its own form without an intermediate object tree. Every read is bounds-checked:
// a truncated, oversized or ill-typed packet throws EPacketError naming the place, and nothing is
// allocated beyond what the bytes can hold. The reader keeps a view of the bytes, not a copy.
//
//   PacketReader r(bytes);              // reads and checks the header
//   while (r.nextRow())
//       for (std::size_t c = 0; c < r.header().fields.size(); ++c)
//           use(r.readCell(c));
class PacketReader {
public:
    // Reads the header; throws EPacketError when it is malformed or claims more rows than fit.
    explicit PacketReader(std::string_view bytes);

    const PacketHeader& header() const { return m_header; }

    // Starts the next row and returns true, or returns false after the last one (and then checks
    // that nothing trails the packet). Throws when the previous row was not read to its end.
    bool nextRow();

    // Reads the next cell of the current row; column must be the next column in order.
    Cell readCell(std::size_t column);

    // Rows started so far.
    std::uint32_t rowsRead() const { return m_rowsRead; }

private:
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void failCell(std::size_t column, const std::string& what) const;
    void need(std::size_t n) const;
    std::uint8_t byte();
    std::uint64_t bigEndian(std::size_t n);
    std::uint32_t readArrayHeader(const char* what);
    std::uint64_t readUnsigned(const char* what);
    std::int64_t readSigned(const char* what);
    bool readBool(const char* what);
    std::string_view readStr(const char* what);
    void readFieldDesc(std::size_t index);

    const unsigned char* m_begin;
    const unsigned char* m_pos;
    const unsigned char* m_end;
    PacketHeader m_header;
    std::uint32_t m_rowsRead = 0;
    std::size_t m_nextColumn = 0;
    bool m_inRow = false;
};

} // namespace clientpick::packet
