#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/DataPacket.h"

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
    // Bytes of the packet read so far: everything before this offset is never read again.
    std::size_t offset() const { return static_cast<std::size_t>(m_pos - m_begin); }

    // Starts the next row and returns true, or returns false after the last one (and then checks
    // that nothing trails the packet). Throws when the previous row was not read to its end.
    bool nextRow();

    // Reads the next cell of the current row; column must be the next column in order.
    Cell readCell(std::size_t column)
    {
        // The common encodings inline (nil, short text, double, small integer); the rest, and every
        // error, in readCellSlow.
        if (m_inRow && column == m_nextColumn && m_pos < m_end) {
            const unsigned char b = *m_pos;
            const std::size_t avail = static_cast<std::size_t>(m_end - m_pos);
            const FieldKind kind = m_kinds[column];
            Cell cell;
            if (b == 0xc0) {
                ++m_pos;
                ++m_nextColumn;
                return cell;
            }
            if (kind == FieldKind::String || kind == FieldKind::FixedChar || kind == FieldKind::Memo) {
                std::size_t n = 0;
                std::size_t headerBytes = 0;
                if (b >= 0xa0 && b <= 0xbf) {
                    n = b & 0x1f;
                    headerBytes = 1;
                } else if (b == 0xd9 && avail >= 2) {
                    n = m_pos[1];
                    headerBytes = 2;
                }
                if (headerBytes && avail - headerBytes >= n) {
                    cell.type = Cell::Type::Bytes;
                    cell.bytes = std::string_view(reinterpret_cast<const char*>(m_pos + headerBytes), n);
                    m_pos += headerBytes + n;
                    ++m_nextColumn;
                    return cell;
                }
            } else if (kind == FieldKind::Float && b == 0xcb && avail >= 9) {
                std::uint64_t bits;
                std::memcpy(&bits, m_pos + 1, sizeof bits);
                if constexpr (std::endian::native == std::endian::little)
                    bits = __builtin_bswap64(bits);
                std::memcpy(&cell.d, &bits, sizeof cell.d);
                cell.type = Cell::Type::Double;
                m_pos += 9;
                ++m_nextColumn;
                return cell;
            } else if (b <= 0x7f && kind != FieldKind::Blob && kind != FieldKind::Boolean) {
                cell.type = kind == FieldKind::Float ? Cell::Type::Double : Cell::Type::Int;
                cell.i = b;
                cell.d = b;
                ++m_pos;
                ++m_nextColumn;
                return cell;
            }
        }
        return readCellSlow(column);
    }

    // Rows started so far.
    std::uint32_t rowsRead() const { return m_rowsRead; }

private:
    Cell readCellSlow(std::size_t column);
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
    std::vector<FieldKind> m_kinds; // the fields' kinds, close together for the cell loop
    std::uint32_t m_rowsRead = 0;
    std::size_t m_nextColumn = 0;
    bool m_inRow = false;
};

} // namespace clientpick::packet
