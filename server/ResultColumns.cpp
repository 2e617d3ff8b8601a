/*
 * Turns the rows of a Firebird result into rows of the packet. The constructor reads the output
 * metadata once and builds two lists with the same index: the field descriptions, and for each
 * column the offsets, length and kind needed to decode it. writeRow() then walks the second list
 * for each message buffer, fetching blob content through BlobReader and passing text of character
 * set NONE through the converter given at construction. The buffer must have the layout of that
 * same metadata, since the stored offsets are used unchecked.
 */
#include "server/ResultColumns_p.h"

#include <cstring>

#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

using packet::FieldKind;

// Firebird's character set ids: the bytes of NONE have no declared encoding and need converting,
// those of OCTETS are binary and are not treated as text.
constexpr unsigned kNone = 0;
constexpr unsigned kOctets = 1;
constexpr std::int64_t kUnixEpochAsIscDate = 40587; // ISC dates count days from 1858-11-17
constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
constexpr std::int64_t kMicrosPerIscTimeUnit = 100; // ISC times count 1/10000 seconds

// The most bytes that one character takes in a character set, so that a byte length becomes the
// declared width in characters.
unsigned maxBytesPerChar(unsigned charSet)
{
    switch (charSet) {
    case 3:
        return 3; // UNICODE_FSS
    case 4:
        return 4; // UTF8
    case 5: // SJIS_0208
    case 6: // EUCJ_0208
    case 44: // KSC_5601
    case 56: // BIG_5
    case 57: // GB_2312
    case 67: // GBK
    case 68:
        return 2; // CP943C
    case 69:
        return 4; // GB18030
    default:
        return 1;
    }
}

template <class T> T load(const unsigned char* p)
{
    // Copied rather than read through a cast pointer, because the row is a plain byte buffer; T
    // must be trivially copyable.
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The bytes of the first chars characters of UTF-8 text (CHAR values come padded to their byte length).
std::size_t utf8Prefix(const unsigned char* p, std::size_t bytes, unsigned chars)
{
    // Each step takes one lead byte and the continuation bytes (10xxxxxx) after it. A CHAR(3) in
    // UTF8 is 12 bytes long; holding a two-byte letter and blanks, it gives 2 + 1 + 1 = 4 bytes,
    // and the rest is padding. Text that ends early gives all its bytes.
    std::size_t i = 0;
    for (unsigned n = 0; n < chars && i < bytes; ++n) {
        ++i;
        while (i < bytes && (p[i] & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

} // namespace

std::string BlobReader::read(FbStatus& status, const ISC_QUAD& id, std::uint64_t limit) const
{
    ISC_QUAD blobId = id;
    Firebird::IBlob* blob = attachment->openBlob(&status, transaction, &blobId, 0, nullptr);
    std::string content;
    try {
        char chunk[65535];
        for (;;) {
            unsigned got = 0;
            // RESULT_SEGMENT means that the segment is longer than the chunk: what was read
            // counts, and the next call continues it.
            const int result = blob->getSegment(&status, sizeof chunk, chunk, &got);
            if (result != Firebird::IStatus::RESULT_OK && result != Firebird::IStatus::RESULT_SEGMENT)
                break;
            // Tested before appending, so content never grows past limit. With limit 0 an empty
            // blob still passes, and the first byte throws.
            if (content.size() + got > limit)
                throw EStatementRefused(
                    "The result is larger than " + std::to_string(limit) + " bytes, the server's limit (MaxBytes)");
            content.append(chunk, got);
        }
        // A successful close() also releases the interface; release() is only for the path where
        // something threw before that.
        blob->close(&status);
    } catch (...) {
        blob->release();
        throw;
    }
    return content;
}

// Compares column by column, in order, what decides how a value is encoded. Names, widths and
// nullability may differ: VARCHAR(10) matches VARCHAR(20), but scale 2 does not match scale 4.
bool ResultColumns::sameKinds(const ResultColumns& other) const
{
    if (m_columns.size() != other.m_columns.size())
        return false;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].kind != other.m_columns[i].kind || m_fields[i].scale != other.m_fields[i].scale)
            return false;
    }
    return true;
}

ResultColumns::ResultColumns(FbStatus& status, Firebird::IMessageMetadata* metadata, const NoneText& noneText)
    : m_noneText(&noneText)
{
    const unsigned count = metadata->getCount(&status);
    m_fields.reserve(count);
    m_columns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        packet::FieldDesc field;
        const char* alias = metadata->getAlias(&status, i);
        field.name = alias && *alias ? alias : metadata->getField(&status, i);
        field.required = !metadata->isNullable(&status, i);
        Column c {};
        // The lowest bit of an SQL type only flags nullability; without clearing it, nullable
        // columns would miss the cases below.
        c.sqlType = metadata->getType(&status, i) & ~1u;
        c.offset = metadata->getOffset(&status, i);
        c.nullOffset = metadata->getNullOffset(&status, i);
        c.length = metadata->getLength(&status, i);
        const int scale = metadata->getScale(&status, i);
        // The low byte is the character set, the high byte the collation: 0x0104 gives 4, UTF8.
        const unsigned charSet = metadata->getCharSet(&status, i) & 0xFF;
        c.bytesPerChar = maxBytesPerChar(charSet);
        c.none = charSet == kNone;
        switch (c.sqlType) {
        case SQL_VARYING:
        case SQL_TEXT:
            if (charSet == kOctets) {
                c.kind = FieldKind::Blob;
            } else {
                c.kind = c.sqlType == SQL_VARYING ? FieldKind::String : FieldKind::FixedChar;
                // Lengths come in bytes: a VARCHAR(20) in UTF8 has length 80, and 80 / 4 = 20
                // characters.
                c.chars = c.length / c.bytesPerChar;
                field.size = c.chars;
            }
            break;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            // Firebird gives decimal places as a negative scale: NUMERIC(9,2) arrives as SQL_LONG
            // with scale -2 and becomes Bcd with scale 2.
            if (scale < 0) {
                c.kind = FieldKind::Bcd;
                field.scale = -scale;
            } else {
                c.kind = c.sqlType == SQL_SHORT ? FieldKind::SmallInt
                    : c.sqlType == SQL_LONG     ? FieldKind::Integer
                                                : FieldKind::LargeInt;
            }
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            c.kind = FieldKind::Float;
            break;
        case SQL_TYPE_DATE:
            c.kind = FieldKind::Date;
            break;
        case SQL_TYPE_TIME:
            c.kind = FieldKind::Time;
            break;
        case SQL_TIMESTAMP:
            c.kind = FieldKind::DateTime;
            break;
        case SQL_BOOLEAN:
            c.kind = FieldKind::Boolean;
            break;
        case SQL_BLOB:
            c.kind = metadata->getSubType(&status, i) == 1 ? FieldKind::Memo : FieldKind::Blob;
            break;
        case SQL_NULL:
            c.kind = FieldKind::String;
            break;
        // Refused here, before any row is written, so writeRow() meets only the types listed
        // above.
        default:
            throw EStatementRefused("Column " + field.name + " is of a kind that the server cannot send (SQL type "
                + std::to_string(c.sqlType) + ")");
        }
        field.kind = c.kind;
        m_fields.push_back(std::move(field));
        m_columns.push_back(c);
    }
}

void ResultColumns::addText(const Column& c, std::string_view bytes, packet::PacketWriter& writer) const
{
    if (!c.none) {
        writer.addText(bytes);
        return;
    }
    // m_converted is one buffer reused by every call on this object, so two threads must not write
    // rows through the same object at once.
    m_noneText->toUtf8(bytes, m_converted);
    writer.addText(m_converted);
}

void ResultColumns::writeRow(FbStatus& status, const unsigned char* row, packet::PacketWriter& writer,
    const BlobReader& blobs, std::uint64_t maxBytes) const
{
    writer.beginRow();
    for (const Column& c : m_columns) {
        const unsigned char* at = row + c.offset;
        // A nonzero indicator marks a null. An SQL_NULL column has no data to decode, whatever its
        // indicator says.
        if (load<short>(row + c.nullOffset) != 0 || c.sqlType == SQL_NULL) {
            writer.addNull();
            continue;
        }
        switch (c.sqlType) {
        case SQL_VARYING: {
            const auto size = load<unsigned short>(at);
            // A VARCHAR is a two-byte length followed by its bytes.
            const std::string_view bytes(reinterpret_cast<const char*>(at + 2), size);
            if (c.kind == FieldKind::Blob)
                writer.addBinary(bytes);
            else
                addText(c, bytes, writer);
            break;
        }
        case SQL_TEXT: {
            const char* bytes = reinterpret_cast<const char*>(at);
            if (c.kind == FieldKind::Blob)
                writer.addBinary(std::string_view(bytes, c.length));
            else if (c.bytesPerChar == 1)
                addText(c, std::string_view(bytes, c.length), writer);
            else
                writer.addText(std::string_view(bytes, utf8Prefix(at, c.length, c.chars)));
            break;
        }
        // Scaled columns go out as the unscaled integer: 12.34 with scale 2 is sent as 1234, and
        // the field description carries the scale.
        case SQL_SHORT:
            writer.addInt(load<std::int16_t>(at));
            break;
        case SQL_LONG:
            writer.addInt(load<std::int32_t>(at));
            break;
        case SQL_INT64:
            writer.addInt(load<std::int64_t>(at));
            break;
        case SQL_FLOAT:
            writer.addDouble(load<float>(at));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            writer.addDouble(load<double>(at));
            break;
        case SQL_TYPE_DATE:
            writer.addInt(load<ISC_DATE>(at) - kUnixEpochAsIscDate);
            break;
        case SQL_TYPE_TIME:
            writer.addInt(static_cast<std::int64_t>(load<ISC_TIME>(at)) * kMicrosPerIscTimeUnit);
            break;
        case SQL_TIMESTAMP: {
            const auto stamp = load<ISC_TIMESTAMP>(at);
            // Microseconds since 1970-01-01, negative before it. Date 40588 with time 10000 (one
            // second) gives 86,400,000,000 + 1,000,000.
            writer.addInt((stamp.timestamp_date - kUnixEpochAsIscDate) * kMicrosPerDay
                + static_cast<std::int64_t>(stamp.timestamp_time) * kMicrosPerIscTimeUnit);
            break;
        }
        case SQL_BOOLEAN:
            writer.addBool(load<FB_BOOLEAN>(at) != 0);
            break;
        case SQL_BLOB: {
            const std::uint64_t used = writer.byteSize();
            // The blob may use only what the packet has left: with maxBytes 1000 and 900 used, 100
            // bytes. The comparison keeps the unsigned subtraction from wrapping to a huge limit
            // once the packet is already over.
            const std::string content = blobs.read(status, load<ISC_QUAD>(at), maxBytes > used ? maxBytes - used : 0);
            if (c.kind == FieldKind::Memo)
                addText(c, content, writer);
            else
                writer.addBinary(content);
            break;
        }
        default:
            writer.addNull();
            break;
        }
    }
    writer.endRow();
}

} // namespace clientpick::server
