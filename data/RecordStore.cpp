/*
 * Holds a dataset's rows in column arrays and edits them without moving cells. A packet is poured
 * in once by fill(); later changes write single words, append text to a column's arena, or add
 * rows at the physical end. Row numbers from callers go through the order array when there is one,
 * and an empty array means that dataset order and physical order are the same. Each change also
 * sets m_changed, which tells the packet decoder that the rows can no longer stand for the packet
 * they came from.
 */
#include "data/RecordStore_p.h"

#include <cstring>
#include <limits>
#include <numeric>

#include "protocol/Errors.h"
#include "protocol/PacketWriter.h"

namespace clientpick::detail {

using packet::FieldKind;

// m_data is sized from m_columns, not from the parameter, which has been moved from by then; this
// relies on m_columns being declared before m_data.
RecordStore::RecordStore(std::uint32_t flags, std::vector<packet::FieldDesc> columns)
    : m_flags(flags)
    , m_columns(std::move(columns))
    , m_data(m_columns.size())
{
}

// Appends the text and returns its word: offset in the upper 32 bits, length in the lower. With 10
// bytes in the arena, "abc" gives (10 << 32) | 3. Replaced texts are not reclaimed, so repeated
// edits of a cell grow the arena.
std::uint64_t RecordStore::Column::addBytes(std::string_view b)
{
    const std::size_t offset = arena.size();
    if (offset + b.size() > std::numeric_limits<std::uint32_t>::max())
        throw EDatabaseError("The texts of one column cannot exceed 4 GiB");
    arena.insert(arena.end(), b.begin(), b.end());
    return (static_cast<std::uint64_t>(offset) << 32) | b.size();
}

CellValue RecordStore::cell(int row, std::size_t col) const
{
    CellValue v;
    const std::size_t p = physical(row);
    const Column& c = m_data[col];
    v.null = c.isNull(p);
    if (v.null)
        return v;
    const FieldKind kind = m_columns[col].kind;
    if (packet::isTextKind(kind) || kind == FieldKind::Blob)
        v.bytes = std::string(c.bytesAt(p));
    else
        v.word = c.words[p];
    return v;
}

void RecordStore::setCell(int row, std::size_t col, const CellValue& value)
{
    m_changed = true;
    const std::size_t p = physical(row);
    Column& c = m_data[col];
    const FieldKind kind = m_columns[col].kind;
    // A null, whatever its kind, is stored as word 0 and adds nothing to the arena.
    if (!value.null && (packet::isTextKind(kind) || kind == FieldKind::Blob))
        c.words[p] = c.addBytes(value.bytes);
    else
        c.words[p] = value.null ? 0 : value.word;
    c.setNull(p, value.null);
}

void RecordStore::insertRow(int row)
{
    // Set before anything else, so the store no longer counts as filled even if a later step
    // throws.
    m_changed = true;
    const bool identity = m_order.empty();
    const std::size_t added = m_physicalRows;
    // Must come before setNull below: it adds the bitmap block when the new row starts one, as row
    // 64 does.
    beginRow();
    for (Column& c : m_data) {
        c.words.push_back(0);
        c.setNull(added, true);
    }
    // A row added at the end of rows in physical order keeps the order implicit.
    if (identity && static_cast<std::size_t>(row) == added)
        return;
    // Example: inserting at 1 in three rows makes the order 0,1,2 and then 0,3,1,2, since the new
    // cells lie at physical row 3.
    if (identity) {
        m_order.resize(added);
        std::iota(m_order.begin(), m_order.end(), 0u);
    }
    m_order.insert(m_order.begin() + row, static_cast<std::uint32_t>(added));
}

void RecordStore::removeRow(int row)
{
    m_changed = true;
    if (m_order.empty() && static_cast<std::size_t>(row) + 1 == m_physicalRows) {
        // The last physical row: give its cells back (its text bytes, if any, stay in the arena).
        const std::size_t last = --m_physicalRows;
        for (Column& c : m_data) {
            c.words.pop_back();
            // Clears the bit so that bits past the last row stay 0; the block itself goes when its
            // first row does, as with last = 64.
            c.setNull(last, false);
            if ((last & 63) == 0)
                c.nulls.pop_back();
        }
        return;
    }
    // Removing from the middle only drops an entry of the order: without row 1 of three, it
    // becomes 0,2 and the cells of physical row 1 stay where they are.
    if (m_order.empty()) {
        m_order.resize(m_physicalRows);
        std::iota(m_order.begin(), m_order.end(), 0u);
    }
    m_order.erase(m_order.begin() + row);
    if (m_order.empty()) {
        // No row is left: start over, so that an empty order means physical order again.
        for (Column& c : m_data)
            c = Column {};
        m_physicalRows = 0;
    }
}

std::size_t RecordStore::bytesHeld() const
{
    std::size_t total = sizeof(*this) + m_order.capacity() * sizeof(std::uint32_t) + m_data.capacity() * sizeof(Column)
        + m_columns.capacity() * sizeof(packet::FieldDesc);
    for (const Column& c : m_data)
        total += c.words.capacity() * sizeof(std::uint64_t) + c.nulls.capacity() * sizeof(std::uint64_t)
            + c.arena.capacity();
    return total;
}

std::string RecordStore::encode() const
{
    packet::PacketWriter w(m_flags, m_columns);
    const int n = rowCount();
    for (int r = 0; r < n; ++r) {
        w.beginRow();
        for (std::size_t col = 0; col < m_columns.size(); ++col) {
            if (isNull(r, col)) {
                w.addNull();
                continue;
            }
            const std::uint64_t wd = word(r, col);
            switch (m_columns[col].kind) {
            case FieldKind::String:
            case FieldKind::FixedChar:
            case FieldKind::Memo:
                w.addText(bytes(r, col));
                break;
            case FieldKind::Blob:
                w.addBinary(bytes(r, col));
                break;
            case FieldKind::Float: {
                double d;
                // The word holds the bit pattern of the double, so it is copied, not converted.
                std::memcpy(&d, &wd, sizeof d);
                w.addDouble(d);
                break;
            }
            case FieldKind::Boolean:
                w.addBool(wd != 0);
                break;
            default:
                w.addInt(static_cast<std::int64_t>(wd));
                break;
            }
        }
        w.endRow();
    }
    return w.finish();
}

void RecordStore::fill(packet::PacketReader& reader, const std::vector<std::size_t>& textBytes,
    const std::function<void(std::size_t)>& read)
{
    // How often read() hears of the progress, in rows.
    constexpr std::size_t kReadEvery = 4096;
    const std::size_t rows = reader.header().rowCount;
    const std::size_t columns = m_data.size();
    struct Target {
        std::uint64_t* words;
        std::uint64_t* nulls;
        char* text;
        std::uint64_t offset;
    };
    // Raw pointers into the columns, valid because no vector is resized after this loop.
    std::vector<Target> targets(columns);
    for (std::size_t col = 0; col < columns; ++col) {
        Column& c = m_data[col];
        c.words.resize(rows);
        c.nulls.resize((rows + 63) / 64); // zero: the bits are or-ed in
        c.arena.resize(col < textBytes.size() ? textBytes[col] : 0);
        targets[col] = { c.words.data(), c.nulls.data(), c.arena.data(), 0 };
    }
    std::size_t row = 0;
    while (reader.nextRow()) {
        for (std::size_t col = 0; col < columns; ++col) {
            const packet::Cell cell = reader.readCell(col);
            Target& t = targets[col];
            switch (cell.type) {
            case packet::Cell::Type::Null:
                t.nulls[row >> 6] |= std::uint64_t(1) << (row & 63);
                // words was resized without being written, so a null needs its 0 stored
                // explicitly.
                t.words[row] = 0;
                break;
            case packet::Cell::Type::Bytes: {
                const std::size_t n = cell.bytes.size();
                // An empty text may come with a null data pointer, and a column of only empty
                // texts has no arena to copy into.
                if (n > 0)
                    std::memcpy(t.text + t.offset, cell.bytes.data(), n);
                // The offset fits in 32 bits only if textBytes was held to that limit beforehand,
                // as decodePacket does.
                t.words[row] = (t.offset << 32) | n;
                t.offset += n;
                break;
            }
            case packet::Cell::Type::Double:
                std::memcpy(&t.words[row], &cell.d, sizeof cell.d);
                break;
            case packet::Cell::Type::Int:
            case packet::Cell::Type::Bool:
                t.words[row] = static_cast<std::uint64_t>(cell.i);
                break;
            }
        }
        ++row;
        // Told only after whole rows, when the cells before the offset have been copied out.
        if (read && row % kReadEvery == 0)
            read(reader.offset());
    }
    m_physicalRows = row;
}

} // namespace clientpick::detail
