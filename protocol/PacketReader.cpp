/*
 * Decodes a MessagePack data packet with one cursor, m_pos, that moves through bytes the reader
 * does not own. The constructor takes the header in its fixed order: version, flags, field
 * descriptions, row count. After that the caller alternates nextRow() with one cell read per
 * field; the inline readCell handles short encodings and hands everything else to readCellSlow
 * with the cursor unmoved. The small read functions share the cursor, check bounds through need()
 * and report failures through fail(), which adds the byte offset.
 */
#include "protocol/PacketReader.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "protocol/Errors.h"

namespace clientpick::packet {

namespace {

// Firebird's date range, 0001-01-01 to 9999-12-31, in days since 1970-01-01.
constexpr std::int64_t kMinDay = -719162;
constexpr std::int64_t kMaxDay = 2932896;
constexpr std::int64_t kMicrosPerDay = 86'400'000'000;

// The smallest encoding of a field description: array header, then six one-byte members.
constexpr std::size_t kMinFieldDescBytes = 7;

constexpr int kMaxScale = 18; // digits after the point that an int64 can carry

const char* typeName(std::uint8_t b)
{
    // The tests lean on each other: once the integers are gone, b <= 0x8f can only mean 0x80 to
    // 0x8f. A test moved up would claim bytes that belong to an earlier one.
    if (b <= 0x7f || b >= 0xe0 || (b >= 0xcc && b <= 0xd3))
        return "an integer";
    if (b <= 0x8f || b == 0xde || b == 0xdf)
        return "a map";
    if (b <= 0x9f || b == 0xdc || b == 0xdd)
        return "an array";
    if (b <= 0xbf || (b >= 0xd9 && b <= 0xdb))
        return "a string";
    switch (b) {
    case 0xc0:
        return "nil";
    case 0xc2:
    case 0xc3:
        return "a boolean";
    case 0xc4:
    case 0xc5:
    case 0xc6:
        return "binary data";
    case 0xca:
    case 0xcb:
        return "a float";
    case 0xc1:
        return "the reserved byte 0xc1";
    default:
        return "an extension";
    }
}

// Smallest array header for a row: 15 cells fit in one byte, 16 need a marker and two length
// bytes, 65536 a marker and four.
std::size_t rowHeaderBytes(std::size_t cells)
{
    return cells <= 15 ? 1 : cells <= 0xffff ? 3 : 5;
}

} // namespace

PacketReader::PacketReader(std::string_view bytes)
    : m_begin(reinterpret_cast<const unsigned char*>(bytes.data()))
    , m_pos(m_begin)
    , m_end(m_begin + bytes.size())
{
    if (bytes.empty())
        fail("the packet is empty");
    if (readArrayHeader("the packet") != 4)
        fail("the packet must be an array of 4 members");
    const std::uint64_t version = readUnsigned("the version");
    // Compared while still 64 bits wide, so a huge number cannot wrap into the supported version.
    // The flags are likewise checked before their cast.
    if (version != kVersion)
        fail("unsupported version " + std::to_string(version));
    m_header.version = kVersion;
    const std::uint64_t flags = readUnsigned("the flags");
    if (flags > std::numeric_limits<std::uint32_t>::max())
        fail("the flags are out of range");
    m_header.flags = static_cast<std::uint32_t>(flags);

    const std::uint32_t fieldCount = readArrayHeader("the field list");
    // Checked before reserve(), so a false count cannot cause a large allocation: with 70 bytes
    // left, at most 10 descriptions of 7 bytes fit.
    if (fieldCount > static_cast<std::size_t>(m_end - m_pos) / kMinFieldDescBytes)
        fail("the field list claims " + std::to_string(fieldCount) + " fields, more than the packet holds");
    m_header.fields.reserve(fieldCount);
    for (std::uint32_t i = 0; i < fieldCount; ++i)
        readFieldDesc(i);

    // m_kinds runs parallel to m_header.fields and is what the inline readCell indexes.
    for (const FieldDesc& f : m_header.fields)
        m_kinds.push_back(f.kind);
    m_header.rowCount = readArrayHeader("the row list");
    const std::size_t cells = m_header.fields.size();
    // Each cell takes at least one byte, so three fields need 4 bytes per row and 40 remaining
    // bytes allow at most 10 rows. The header byte keeps the divisor above zero when there are no
    // fields.
    const std::size_t minRowBytes = rowHeaderBytes(cells) + cells;
    if (m_header.rowCount > static_cast<std::size_t>(m_end - m_pos) / minRowBytes)
        fail("the row list claims " + std::to_string(m_header.rowCount) + " rows, more than the packet holds");
}

// Reads name, kind, size, required, scale and display label in wire order. The description joins
// the header only after all of them pass their checks.
void PacketReader::readFieldDesc(std::size_t index)
{
    const std::string which = "field " + std::to_string(index);
    if (readArrayHeader(which.c_str()) != 6)
        fail(which + " must be an array of 6 members");
    FieldDesc f;
    f.name = std::string(readStr("a field name"));
    if (f.name.empty())
        fail(which + " has no name");
    const std::uint64_t kind = readUnsigned("a field kind");
    if (kind < kFirstKind || kind > kLastKind)
        fail("field '" + f.name + "' has the unknown kind " + std::to_string(kind));
    f.kind = static_cast<FieldKind>(kind);
    const std::uint64_t size = readUnsigned("a field size");
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        fail("field '" + f.name + "' has an oversized width");
    f.size = static_cast<std::uint32_t>(size);
    f.required = readBool("the required flag");
    const std::int64_t scale = readSigned("a field scale");
    if (scale < 0 || scale > kMaxScale)
        fail("field '" + f.name + "' has the scale " + std::to_string(scale) + ", outside 0 to 18");
    f.scale = static_cast<std::int32_t>(scale);
    // need(1) must come before the peek at *m_pos, which has no bounds check of its own. Nil
    // leaves the label unset, while an empty string sets an empty label.
    need(1);
    if (*m_pos == 0xc0)
        ++m_pos;
    else
        f.displayLabel = std::string(readStr("a display label"));
    m_header.fields.push_back(std::move(f));
}

bool PacketReader::nextRow()
{
    // Cells carry no index on the wire, so with one left unread the next row would start in the
    // middle of this one.
    if (m_inRow && m_nextColumn != m_header.fields.size())
        throw std::logic_error("PacketReader: the previous row was not read to its end");
    // m_rowsRead stays at rowCount, so further calls return false again, and the cleared m_inRow
    // makes a later cell read throw.
    if (m_rowsRead == m_header.rowCount) {
        m_inRow = false;
        if (m_pos != m_end)
            fail("trailing bytes after the last row");
        return false;
    }
    const std::uint32_t cells = readArrayHeader("a row");
    if (cells != m_header.fields.size())
        fail("row " + std::to_string(m_rowsRead) + " has " + std::to_string(cells) + " cells for "
            + std::to_string(m_header.fields.size()) + " fields");
    // Counted before its cells are read, which is why failCell subtracts one to name the current
    // row, counting from zero.
    ++m_rowsRead;
    m_nextColumn = 0;
    m_inRow = true;
    return true;
}

// Decodes one cell from scratch, relying on nothing the inline path found out. The marker byte is
// checked against the column's kind before a read function is called, because failCell can name
// the row and field while the read functions know only a general label.
Cell PacketReader::readCellSlow(std::size_t column)
{
    if (!m_inRow || column != m_nextColumn)
        throw std::logic_error("PacketReader: cells must be read in field order");
    // Advanced before decoding: once a cell has failed, asking for the same column again throws
    // std::logic_error.
    ++m_nextColumn;
    need(1);
    const std::uint8_t b = *m_pos;
    Cell cell;
    // Nil is taken before the kind is looked at, so a column of any kind can yield Null.
    if (b == 0xc0) {
        ++m_pos;
        return cell;
    }
    const FieldKind kind = m_header.fields[column].kind;

    switch (kind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::Memo:
        if (!((b >= 0xa0 && b <= 0xbf) || (b >= 0xd9 && b <= 0xdb)))
            failCell(column, std::string("expected a string, found ") + typeName(b));
        cell.type = Cell::Type::Bytes;
        cell.bytes = readStr("a text cell");
        return cell;
    case FieldKind::Blob: {
        if (b < 0xc4 || b > 0xc6)
            failCell(column, std::string("expected binary data, found ") + typeName(b));
        ++m_pos;
        // The markers 0xc4, 0xc5 and 0xc6 announce a length of 1, 2 or 4 bytes, hence the shift:
        // 0xc5 01 00 means 256 bytes of data.
        const std::size_t n = static_cast<std::size_t>(bigEndian(std::size_t(1) << (b - 0xc4)));
        need(n);
        cell.type = Cell::Type::Bytes;
        cell.bytes = std::string_view(reinterpret_cast<const char*>(m_pos), n);
        m_pos += n;
        return cell;
    }
    case FieldKind::Boolean:
        if (b != 0xc2 && b != 0xc3)
            failCell(column, std::string("expected a boolean, found ") + typeName(b));
        ++m_pos;
        cell.type = Cell::Type::Bool;
        cell.i = b == 0xc3;
        return cell;
    case FieldKind::Float:
        if (b == 0xcb || b == 0xca) {
            ++m_pos;
            cell.type = Cell::Type::Double;
            if (b == 0xcb) {
                const std::uint64_t bits = bigEndian(8);
                std::memcpy(&cell.d, &bits, sizeof cell.d);
            } else {
                const auto bits = static_cast<std::uint32_t>(bigEndian(4));
                float f;
                std::memcpy(&f, &bits, sizeof f);
                cell.d = f;
            }
            return cell;
        }
        if (!(b <= 0x7f || b >= 0xe0 || (b >= 0xcc && b <= 0xd3)))
            failCell(column, std::string("expected a float, found ") + typeName(b));
        // Nine bytes are the marker plus its value; with fewer left, readSigned below reports the
        // truncation.
        if (b == 0xcf && m_end - m_pos >= 9) {
            // An unsigned 64-bit integer may exceed int64 but is still a number a float can hold.
            ++m_pos;
            cell.type = Cell::Type::Double;
            cell.d = static_cast<double>(bigEndian(8));
            return cell;
        }
        cell.type = Cell::Type::Double;
        // Integers are accepted here because PacketWriter::addDouble may send whole numbers that
        // way. Beyond 2^53 the conversion can round.
        cell.d = static_cast<double>(readSigned("a float cell"));
        return cell;
    default:
        break;
    }

    // The integer-carrying kinds.
    if (!(b <= 0x7f || b >= 0xe0 || (b >= 0xcc && b <= 0xd3)))
        failCell(column, std::string("expected an integer, found ") + typeName(b));
    const std::int64_t v = readSigned("an integer cell");
    // Kinds without a case below keep the full int64 range. The inline readCell accepts 0 to 127
    // without coming here, so each range must contain those values.
    std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    switch (kind) {
    case FieldKind::SmallInt:
        lo = std::numeric_limits<std::int16_t>::min();
        hi = std::numeric_limits<std::int16_t>::max();
        break;
    case FieldKind::Integer:
        lo = std::numeric_limits<std::int32_t>::min();
        hi = std::numeric_limits<std::int32_t>::max();
        break;
    case FieldKind::Date:
        lo = kMinDay;
        hi = kMaxDay;
        break;
    case FieldKind::Time:
        lo = 0;
        hi = kMicrosPerDay - 1;
        break;
    case FieldKind::DateTime:
        lo = kMinDay * kMicrosPerDay;
        // The last day counts in full, so the bound is one microsecond before the midnight that
        // ends kMaxDay. For day 0 the same formula gives 86,399,999,999.
        hi = (kMaxDay + 1) * kMicrosPerDay - 1;
        break;
    default:
        break;
    }
    if (v < lo || v > hi)
        failCell(column, "the value " + std::to_string(v) + " is out of range for " + std::string(kindName(kind)));
    cell.type = Cell::Type::Int;
    cell.i = v;
    return cell;
}

void PacketReader::fail(const std::string& what) const
{
    throw EPacketError("Malformed data packet: " + what + " (at byte " + std::to_string(m_pos - m_begin) + ")");
}

void PacketReader::failCell(std::size_t column, const std::string& what) const
{
    fail("row " + std::to_string(m_rowsRead - 1) + ", field '" + m_header.fields[column].name + "': " + what);
}

// Compares with the bytes left rather than forming m_pos + n, which could overflow for a large n
// taken from the packet.
void PacketReader::need(std::size_t n) const
{
    if (static_cast<std::size_t>(m_end - m_pos) < n)
        fail("the packet is truncated");
}

std::uint8_t PacketReader::byte()
{
    need(1);
    return *m_pos++;
}

// Assembles n bytes, most significant first, and moves past them: 01 02 gives 258. n must not
// exceed 8, or the high bytes are shifted out.
std::uint64_t PacketReader::bigEndian(std::size_t n)
{
    need(n);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | m_pos[i];
    m_pos += n;
    return v;
}

// Accepts each of the three array encodings whatever the count, so 0xdd 00 00 00 02 is as good as
// 0x92; the writer's fixed-width row count depends on that.
std::uint32_t PacketReader::readArrayHeader(const char* what)
{
    const std::uint8_t b = byte();
    if (b >= 0x90 && b <= 0x9f)
        return b & 0x0f;
    if (b == 0xdc)
        return static_cast<std::uint32_t>(bigEndian(2));
    if (b == 0xdd)
        return static_cast<std::uint32_t>(bigEndian(4));
    // Back onto the marker, so that the offset in the message points at the offending byte.
    --m_pos;
    fail(std::string(what) + " must be an array, found " + typeName(b));
}

std::uint64_t PacketReader::readUnsigned(const char* what)
{
    const std::uint8_t b = byte();
    if (b <= 0x7f)
        return b;
    if (b >= 0xcc && b <= 0xcf)
        return bigEndian(std::size_t(1) << (b - 0xcc));
    // 0xd1 00 05 is a signed 16-bit 5 and is accepted; 0xff is -1 and ends in the error below.
    if ((b >= 0xd0 && b <= 0xd3) || b >= 0xe0) {
        // A signed encoding of a non-negative number is still fine.
        --m_pos;
        const std::int64_t v = readSigned(what);
        if (v >= 0)
            return static_cast<std::uint64_t>(v);
    } else {
        --m_pos;
    }
    fail(std::string(what) + " must be an unsigned integer, found " + typeName(b));
}

std::int64_t PacketReader::readSigned(const char* what)
{
    const std::uint8_t b = byte();
    if (b <= 0x7f)
        return b;
    if (b >= 0xe0)
        return static_cast<std::int8_t>(b);
    switch (b) {
    case 0xcc:
        return static_cast<std::int64_t>(bigEndian(1));
    case 0xcd:
        return static_cast<std::int64_t>(bigEndian(2));
    case 0xce:
        return static_cast<std::int64_t>(bigEndian(4));
    case 0xcf: {
        const std::uint64_t v = bigEndian(8);
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            // Undoes the marker and eight value bytes, so the offset names the start of the
            // number.
            m_pos -= 9;
            fail(std::string(what) + " is out of range");
        }
        return static_cast<std::int64_t>(v);
    }
    // Casting to the width that was read restores the sign: 0xd0 fe arrives as 254 and becomes -2.
    case 0xd0:
        return static_cast<std::int8_t>(bigEndian(1));
    case 0xd1:
        return static_cast<std::int16_t>(bigEndian(2));
    case 0xd2:
        return static_cast<std::int32_t>(bigEndian(4));
    case 0xd3:
        return static_cast<std::int64_t>(bigEndian(8));
    default:
        break;
    }
    --m_pos;
    fail(std::string(what) + " must be an integer, found " + typeName(b));
}

bool PacketReader::readBool(const char* what)
{
    const std::uint8_t b = byte();
    if (b == 0xc2 || b == 0xc3)
        return b == 0xc3;
    --m_pos;
    fail(std::string(what) + " must be a boolean, found " + typeName(b));
}

// Returns a view into the packet, valid only as long as the caller's bytes; readFieldDesc copies
// what it keeps. The text is not checked to be valid UTF-8.
std::string_view PacketReader::readStr(const char* what)
{
    const std::uint8_t b = byte();
    std::size_t n = 0;
    if (b >= 0xa0 && b <= 0xbf)
        n = b & 0x1f;
    else if (b >= 0xd9 && b <= 0xdb)
        n = static_cast<std::size_t>(bigEndian(std::size_t(1) << (b - 0xd9)));
    else {
        --m_pos;
        fail(std::string(what) + " must be a string, found " + typeName(b));
    }
    need(n);
    std::string_view s(reinterpret_cast<const char*>(m_pos), n);
    m_pos += n;
    return s;
}

} // namespace clientpick::packet
