#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/FieldValue_p.h"
#include "protocol/DataPacket.h"
#include "protocol/PacketReader.h"

namespace clientpick::detail {

// The rows of an open dataset, column by column: per column one array of 64-bit words (a number,
// or a text's offset and length in the column's own byte arena) and a null bitmap. A column's texts
// lie next to each other, so a search over one field reads one contiguous run of memory, and a row
// costs 8 bytes and one bit per cell plus its text, close to what the packet spends on it.
//
// Rows are numbered in the dataset's order (0-based). Inserted rows go to the physical end and are
// placed through an order array, which exists only once a row has been inserted or removed.
class RecordStore {
public:
    RecordStore(std::uint32_t flags, std::vector<packet::FieldDesc> columns);

    // The packet flags the rows came with.
    std::uint32_t flags() const { return m_flags; }
    // The packet's field descriptions, one per column.
    const std::vector<packet::FieldDesc>& columns() const { return m_columns; }
    // Rows in the dataset's order.
    int rowCount() const { return static_cast<int>(m_order.empty() ? m_physicalRows : m_order.size()); }

    bool isNull(int row, std::size_t col) const { return m_data[col].isNull(physical(row)); }
    // The number word of a number cell (see FieldValue_p.h).
    std::uint64_t word(int row, std::size_t col) const { return m_data[col].words[physical(row)]; }
    // The bytes of a text or blob cell.
    std::string_view bytes(int row, std::size_t col) const { return m_data[col].bytesAt(physical(row)); }
    // A copy of one cell.
    CellValue cell(int row, std::size_t col) const;

    // Replaces one cell. Throws EDatabaseError when a column's texts would outgrow 4 GiB.
    void setCell(int row, std::size_t col, const CellValue& value);
    // Inserts a row of nulls at row (0 to rowCount()).
    void insertRow(int row);
    // Removes the row at row from the order; its storage stays unused until the store goes.
    void removeRow(int row);

    // Whether no cell, row or order has changed since the store was filled.
    bool asFilled() const { return !m_changed; }
    // For a store as filled: whether the cell at (row, col), taken as not null, is what
    // fill() stored for a cell that is not null. Null cells are compared by block.
    bool holdsValue(int row, std::size_t col, const packet::Cell& cell) const;
    // For a store as filled: the null bits of rows 64 * block to 64 * block + 63 of col, one bit a
    // row from the lowest, rows past the last one 0.
    std::uint64_t nullBlock(std::size_t col, std::size_t block) const { return m_data[col].nulls[block]; }

    // Bytes of memory that the rows hold (capacities, not sizes).
    std::size_t bytesHeld() const;

    // The rows as a data packet.
    std::string encode() const;

    // Fills an empty store with every row of a packet whose reader has checked it already (a first
    // pass went through the same bytes), textBytes being each column's text bytes in all: storage
    // is sized once to the exact size and each cell is written in place.
    // read(offset) is called now and then with the reader's offset: the bytes before it are never
    // read again.
    void fill(packet::PacketReader& reader, const std::vector<std::size_t>& textBytes,
        const std::function<void(std::size_t)>& read = {});

    // The first row from the top whose cell in col is not null and satisfies
    // match(word, bytes); -1 when none does.
    template <class Match> int findRow(std::size_t col, Match&& match) const
    {
        const Column& c = m_data[col];
        const int n = rowCount();
        for (int r = 0; r < n; ++r) {
            const std::size_t p = physical(r);
            if (!c.isNull(p) && match(c.words[p], c.bytesAt(p)))
                return r;
        }
        return -1;
    }

private:
    // Storage whose resize() leaves the new elements unwritten: a store filled to its exact size
    // touches each page only as its cells are written, not all of them up front (fill()).
    template <class T> struct Unwritten : std::allocator<T> {
        template <class U> struct rebind {
            using other = Unwritten<U>;
        };
        Unwritten() = default;
        template <class U> Unwritten(const Unwritten<U>&) noexcept { }
        template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <class U, class... Args> void construct(U* p, Args&&... args)
        {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };

    // Adds a physical row: its null bits, when it starts a block of 64 rows.
    void beginRow();
    struct Column {
        std::vector<std::uint64_t, Unwritten<std::uint64_t>> words;
        std::vector<std::uint64_t> nulls; // one bit per physical row
        std::vector<char, Unwritten<char>> arena; // text bytes
        bool isNull(std::size_t p) const { return (nulls[p >> 6] >> (p & 63)) & 1; }
        void setNull(std::size_t p, bool null)
        {
            const std::uint64_t bit = std::uint64_t(1) << (p & 63);
            nulls[p >> 6] = null ? (nulls[p >> 6] | bit) : (nulls[p >> 6] & ~bit);
        }
        std::string_view bytesAt(std::size_t p) const
        {
            // A column without text (every number kind) holds values, not offsets, in its words.
            if (arena.empty())
                return {};
            const std::uint64_t w = words[p];
            return std::string_view(arena.data() + (w >> 32), w & 0xffffffffu);
        }
        std::uint64_t addBytes(std::string_view b);
    };

    std::size_t physical(int row) const
    {
        return m_order.empty() ? static_cast<std::size_t>(row) : m_order[static_cast<std::size_t>(row)];
    }

    std::uint32_t m_flags;
    std::vector<packet::FieldDesc> m_columns;
    std::vector<Column> m_data;
    std::vector<std::uint32_t> m_order;
    std::size_t m_physicalRows = 0;
    bool m_changed = false;
};

inline bool RecordStore::holdsValue(int row, std::size_t col, const packet::Cell& cell) const
{
    const Column& c = m_data[col];
    const std::uint64_t w = c.words[static_cast<std::size_t>(row)];
    if (cell.type == packet::Cell::Type::Bytes) {
        const std::size_t n = cell.bytes.size();
        if ((w & 0xffffffffu) != n)
            return false;
        const char* kept = c.arena.data() + (w >> 32);
        for (std::size_t i = 0; i < n; ++i)
            if (kept[i] != cell.bytes[i])
                return false;
        return true;
    }
    std::uint64_t expected;
    if (cell.type == packet::Cell::Type::Double)
        __builtin_memcpy(&expected, &cell.d, sizeof expected);
    else
        expected = static_cast<std::uint64_t>(cell.i);
    return w == expected;
}

inline void RecordStore::beginRow()
{
    if ((m_physicalRows & 63) == 0)
        for (Column& c : m_data)
            c.nulls.push_back(0);
    ++m_physicalRows;
}

} // namespace clientpick::detail
