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
    std::size_t byteSize() const { return m_bytes.size(); }
    // Makes room for a packet of bytes at once, so that a large packet is not copied into ever larger
    // buffers (and their fresh pages faulted in) while its rows are written.
    void reserve(std::size_t bytes) { m_bytes.reserve(bytes); }

    // Completes the packet and hands over its bytes; the writer is empty afterwards.
    std::string finish();

private:
    void cellWritten();

    std::vector<FieldDesc> m_fields;
    std::string m_bytes;
    std::size_t m_rowCountOffset = 0;
    std::size_t m_rows = 0;
    std::size_t m_cellsInRow = 0;
    bool m_inRow = false;
};

} // namespace clientpick::packet
