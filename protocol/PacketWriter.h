#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/DataPacket.h"

namespace clientpick::packet {

// Writes a data packet row by row, so a provider can stream rows while it fetches them. The row count
// is patched in by finish(). Cells must follow the field order and the cell types of docs/packet.md;
// the writer checks the count of cells per row, not their types. Using it out of that order is a
// programmer error and throws std::logic_error in every build, since it would corrupt the packet.
class PacketWriter {
public:
    PacketWriter(std::uint32_t flags, std::vector<FieldDesc> fields);

    const std::vector<FieldDesc>& fields() const { return m_fields; }

    void beginRow();
    void addNull();
    void addInt(std::int64_t value);
    void addDouble(double value);
    void addBool(bool value);
    void addText(std::string_view utf8);
    void addBinary(std::string_view bytes);
    void endRow();

    // Rows completed so far.
    std::size_t rowCount() const { return m_rows; }
    // Bytes written so far, the header included.
    std::size_t byteSize() const { return m_doneBytes + m_bytes.size(); }
    // Makes room for a packet of bytes at once, so that a large packet is not copied into ever larger
    // buffers (and their fresh pages faulted in) while its rows are written.
    // Such a packet is written on in its one buffer, never cut into blocks.
    void reserve(std::size_t bytes)
    {
        m_bytes.reserve(bytes);
        m_reserved = true;
    }

    // Completes the packet and hands over its bytes; the writer is empty afterwards.
    std::string finish();

    // A packet without a reservation is written in blocks of about this size, each let go as it is
    // copied into the finished packet: a buffer that grows by doubling holds the old and the new
    // copy at once (twice the packet, briefly three times with its unused half), blocks hold one
    // block more than the packet. Blocks are larger than the largest allocation that the C library
    // serves from its heap (32 MiB), so each one goes back to the system as soon as it is let go.
    static constexpr std::size_t kBlockBytes = 40u * 1024 * 1024;

private:
    void cellWritten();

    std::vector<FieldDesc> m_fields;
    std::string m_bytes; // the block being written
    std::vector<std::string> m_done; // the blocks before it, full
    std::size_t m_doneBytes = 0;
    bool m_reserved = false;
    std::size_t m_rowCountOffset = 0;
    std::size_t m_rows = 0;
    std::size_t m_cellsInRow = 0;
    bool m_inRow = false;
};

} // namespace clientpick::packet
