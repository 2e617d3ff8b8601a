#include "data/PacketDecoder_p.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "data/RecordStore_p.h"
#include "protocol/Errors.h"
#include "protocol/PacketReader.h"

#include <sys/mman.h>
#include <unistd.h>

namespace clientpick::detail {

namespace {

bool sameFields(const std::vector<packet::FieldDesc>& a, const std::vector<packet::FieldDesc>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].kind != b[i].kind || a[i].size != b[i].size || a[i].required != b[i].required
            || a[i].scale != b[i].scale || a[i].displayLabel != b[i].displayLabel)
            return false;
    return true;
}

// Whether previous could hold the packet's rows: unchanged since it was filled, in physical order,
// of the same flags, fields and row count.
bool mayHoldSame(const RecordStore* previous, const packet::PacketHeader& header)
{
    return previous && previous->asFilled() && previous->flags() == header.flags
        && static_cast<std::uint32_t>(previous->rowCount()) == header.rowCount
        && sameFields(previous->columns(), header.fields);
}

// Gives the pages of a disposable packet back to the system once they have been read, a few
// megabytes at a time; a packet that is not disposable is left alone.
class ReadPages {
public:
    ReadPages(std::string_view bytes, bool disposable)
        : m_begin(reinterpret_cast<std::uintptr_t>(bytes.data()))
        , m_done(disposable ? 0 : bytes.size())
        , m_size(bytes.size())
    {
    }

    // Everything before offset has been read for the last time.
    void readUpTo(std::size_t offset)
    {
        static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        constexpr std::size_t kAtOnce = 4 * 1024 * 1024;
        if (m_done >= m_size || offset < m_done + kAtOnce)
            return;
        // Whole pages only, inside the packet's own bytes: the allocator's words around them stay.
        const std::uintptr_t from = (m_begin + m_done + page - 1) / page * page;
        const std::uintptr_t to = (m_begin + offset) / page * page;
        if (to > from)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        m_done = offset;
    }

private:
    std::uintptr_t m_begin;
    std::size_t m_done;
    std::size_t m_size;
};

} // namespace

std::unique_ptr<RecordStore> decodePacket(
    std::string_view bytes, std::unique_ptr<RecordStore> previous, bool disposable)
{
    // Pass 1: check everything and measure the text of each column; while every cell so far is the
    // one previous holds, compare.
    packet::PacketReader check(bytes);
    const std::size_t columns = check.header().fields.size();
    std::vector<std::size_t> textBytes(columns, 0);
    bool same = mayHoldSame(previous.get(), check.header());
    // The null bits of the current 64 rows, compared with previous's a block at a time: reading
    // previous's bitmaps cell by cell would cost a cache miss per column and row.
    std::vector<std::uint64_t> nulls(columns, 0);
    const std::uint32_t rows = check.header().rowCount;
    while (check.nextRow()) {
        const std::uint32_t row = check.rowsRead() - 1;
        for (std::size_t c = 0; c < columns; ++c) {
            const packet::Cell cell = check.readCell(c);
            if (cell.type == packet::Cell::Type::Bytes)
                textBytes[c] += cell.bytes.size();
            if (!same)
                continue;
            if (cell.type == packet::Cell::Type::Null)
                nulls[c] |= std::uint64_t(1) << (row & 63);
            else
                same = previous->holdsValue(static_cast<int>(row), c, cell);
        }
        if (same && ((row & 63) == 63 || row + 1 == rows)) {
            for (std::size_t c = 0; c < columns; ++c) {
                same = same && previous->nullBlock(c, row >> 6) == nulls[c];
                nulls[c] = 0;
            }
        }
    }
    if (same)
        return previous;
    previous.reset();
    for (std::size_t c = 0; c < columns; ++c)
        if (textBytes[c] > std::numeric_limits<std::uint32_t>::max())
            throw EPacketError(
                "Malformed data packet: the texts of field '" + check.header().fields[c].name + "' exceed 4 GiB");

    // Pass 2: fill. The bytes are known good now, so this pass cannot fail part-way.
    packet::PacketReader fill(bytes);
    auto store = std::make_unique<RecordStore>(fill.header().flags, fill.header().fields);
    ReadPages pages(bytes, disposable);
    store->fill(fill, textBytes, [&](std::size_t offset) { pages.readUpTo(offset); });
    return store;
}

} // namespace clientpick::detail
