#include "protocol/PacketWriter.h"

#include <cstring>
#include <stdexcept>

#include <msgpack.hpp>

namespace clientpick::packet {

namespace {

// msgpack-cxx packs into any object with write(); this one appends to a std::string.
struct StringSink {
    std::string* out;
    void write(const char* data, std::size_t size) { out->append(data, size); }
};

// Overwrites four existing bytes, so offset + 4 must not exceed the size: 258 becomes 00 00 01 02.
void putBigEndian32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    bytes[offset + 0] = static_cast<char>((value >> 24) & 0xff);
    bytes[offset + 1] = static_cast<char>((value >> 16) & 0xff);
    bytes[offset + 2] = static_cast<char>((value >> 8) & 0xff);
    bytes[offset + 3] = static_cast<char>(value & 0xff);
}

} // namespace

PacketWriter::PacketWriter(std::uint32_t flags, std::vector<FieldDesc> fields)
    : m_fields(std::move(fields))
{
    StringSink sink { &m_bytes };
    msgpack::packer<StringSink> pk(sink);
    pk.pack_array(4);
    pk.pack_uint32(kVersion);
    pk.pack_uint32(flags);
    pk.pack_array(static_cast<std::uint32_t>(m_fields.size()));
    for (const FieldDesc& f : m_fields) {
        pk.pack_array(6);
        pk.pack(f.name);
        pk.pack_uint8(static_cast<std::uint8_t>(f.kind));
        pk.pack_uint32(f.size);
        if (f.required)
            pk.pack_true();
        else
            pk.pack_false();
        pk.pack_int32(f.scale);
        if (f.displayLabel)
            pk.pack(*f.displayLabel);
        else
            pk.pack_nil();
    }
    // The row count is unknown until the end: reserve an array32 header and patch it in finish().
    m_bytes.push_back(static_cast<char>(0xdd));
    // Points just past the marker. The count's width is fixed, so filling it in never shifts the
    // rows behind it.
    m_rowCountOffset = m_bytes.size();
    m_bytes.append(4, '\0');
}

void PacketWriter::beginRow()
{
    if (m_inRow)
        throw std::logic_error("PacketWriter: beginRow() inside a row");
    m_inRow = true;
    m_cellsInRow = 0;
    StringSink sink { &m_bytes };
    msgpack::packer<StringSink>(sink).pack_array(static_cast<std::uint32_t>(m_fields.size()));
}

// Runs after the cell's bytes are appended, so a writer that threw here already holds the surplus
// cell and must be dropped.
void PacketWriter::cellWritten()
{
    if (!m_inRow || m_cellsInRow >= m_fields.size())
        throw std::logic_error("PacketWriter: a cell outside a row or beyond its fields");
    ++m_cellsInRow;
}

void PacketWriter::addNull()
{
    StringSink sink { &m_bytes };
    msgpack::packer<StringSink>(sink).pack_nil();
    cellWritten();
}

void PacketWriter::addInt(std::int64_t value)
{
    StringSink sink { &m_bytes };
    // Packs the shortest form that holds the value: 5 is the single byte 0x05, which the reader
    // takes inline.
    msgpack::packer<StringSink>(sink).pack_int64(value);
    cellWritten();
}

void PacketWriter::addDouble(double value)
{
    // msgpack-c converts 2^64 and above to uint64_t on its way to an integer (undefined behaviour), so
    // those go out as float64 here.
    if (value >= 18446744073709551616.0) {
        // Positive infinity comes here too. The bytes go out highest first, the order bigEndian
        // reads them in.
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        m_bytes.push_back(static_cast<char>(0xcb));
        for (int shift = 56; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<char>((bits >> shift) & 0xff));
        cellWritten();
        return;
    }
    StringSink sink { &m_bytes };
    // A whole number may leave as an integer, 3.0 as 0x03 for example; the reader turns it back
    // into a double for Float columns.
    msgpack::packer<StringSink>(sink).pack_double(value);
    cellWritten();
}

void PacketWriter::addBool(bool value)
{
    StringSink sink { &m_bytes };
    msgpack::packer<StringSink> pk(sink);
    if (value)
        pk.pack_true();
    else
        pk.pack_false();
    cellWritten();
}

void PacketWriter::addText(std::string_view utf8)
{
    StringSink sink { &m_bytes };
    msgpack::packer<StringSink> pk(sink);
    pk.pack_str(static_cast<std::uint32_t>(utf8.size()));
    pk.pack_str_body(utf8.data(), static_cast<std::uint32_t>(utf8.size()));
    cellWritten();
}

// Blob cells need this bin encoding: the reader refuses a str there, and refuses bin in a text
// column.
void PacketWriter::addBinary(std::string_view bytes)
{
    StringSink sink { &m_bytes };
    msgpack::packer<StringSink> pk(sink);
    pk.pack_bin(static_cast<std::uint32_t>(bytes.size()));
    pk.pack_bin_body(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    cellWritten();
}

void PacketWriter::endRow()
{
    if (!m_inRow || m_cellsInRow != m_fields.size())
        throw std::logic_error("PacketWriter: a row must have one cell per field");
    m_inRow = false;
    ++m_rows;
    // Rows never span blocks; a reserved buffer (of the size the result had last time) is written on.
    if (!m_reserved && m_bytes.size() >= kBlockBytes) {
        m_doneBytes += m_bytes.size();
        m_done.push_back(std::move(m_bytes));
        m_bytes = std::string();
        m_bytes.reserve(kBlockBytes + kBlockBytes / 8);
    }
}

std::string PacketWriter::finish()
{
    if (m_inRow)
        throw std::logic_error("PacketWriter: finish() inside a row");
    putBigEndian32(m_done.empty() ? m_bytes : m_done.front(), m_rowCountOffset, static_cast<std::uint32_t>(m_rows));
    std::string out;
    if (m_done.empty()) {
        out = std::move(m_bytes);
    } else {
        // The packet's pages are touched as the blocks are copied in, and each block is let go once
        // copied: what is held stays near the packet's size.
        out.reserve(m_doneBytes + m_bytes.size());
        for (std::string& block : m_done) {
            out.append(block);
            std::string().swap(block);
        }
        out.append(m_bytes);
        m_done.clear();
        m_doneBytes = 0;
    }
    m_bytes = std::string();
    m_reserved = false;
    m_rows = 0;
    return out;
}

} // namespace clientpick::packet
