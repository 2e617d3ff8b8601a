/*
 * Turns a MessagePack data packet into JSON text by walking the bytes once with a single offset.
 * The array headers are decoded by hand, while the field list and each row are unpacked as
 * separate objects that point into the packet. The field list comes first because it yields the
 * kind and scale by which the integer cells of later rows are formatted. Text is appended to one
 * growing string, whose size is compared with the limit after each row. Malformed input ends in
 * EPacketError, an oversized answer in EStatementRefused.
 */
#include "server/PacketJson.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <msgpack.hpp>

#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

using packet::FieldKind;

// Escapes what JSON forbids inside a string and copies other bytes unchanged, so multi-byte UTF-8
// passes through as it came; the input has to be valid UTF-8 already for the output to be.
void appendString(std::string& out, std::string_view s)
{
    out.push_back('"');
    for (const char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
            // count as below 0x20 and be escaped as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

// Takes three bytes as one 24-bit number and writes it as four 6-bit digits. An empty blob gives
// an empty JSON string.
void appendBase64(std::string& out, std::string_view bytes)
{
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.push_back('"');
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16)
            | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += { digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63] };
    }
    // One byte left over fills two digits and needs two pad signs: 0x41 becomes 0x410000, whose
    // top digits are 16 and 16, so the text is "QQ==". Two bytes left over fill three digits: 0x41
    // 0x42 gives "QUI=".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += { digits[v >> 18], digits[(v >> 12) & 63], '=', '=' };
    } else if (i + 2 == bytes.size()) {
        const unsigned v
            = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += { digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '=' };
    }
    out.push_back('"');
}

// "HH:MM:SS" and, when there is one, the fraction of a second.
std::string timeOfDay(std::int64_t micros)
{
    // Expects a count that is not negative; hours are not wrapped at 24. For example 3,661,000,250
    // gives 3661 seconds, "01:01:01", and a remainder of 250, written with its leading zeros as
    // ".000250".
    char text[32];
    const std::int64_t seconds = micros / 1'000'000;
    const int n = std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
        static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    std::string out(text, static_cast<std::size_t>(n));
    if (const std::int64_t fraction = micros % 1'000'000) {
        std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(fraction));
        out += text;
    }
    return out;
}

// Day 0 is 1970-01-01, the epoch of sys_days; negative counts are earlier dates.
std::string calendarDate(std::int64_t days)
{
    const std::chrono::year_month_day ymd { std::chrono::sys_days { std::chrono::days { days } } };
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
        static_cast<unsigned>(ymd.day()));
    return text;
}

// Division rounded down, where C++ rounds toward zero: -1 / 86,400,000,000 is 0 there but -1 here.
// DateTime cells before 1970 need this so that the time left over is never negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Places the decimal point in the digits as text, so no floating-point rounding can touch the
// value. A scale of zero or less leaves the digits as they are.
std::string decimalOfMagnitude(std::string digits, bool negative, int scale)
{
    if (scale <= 0)
        return (negative ? "-" : "") + digits;
    // Pads so that at least one digit stands before the point, as JSON demands: "5" with scale 2
    // becomes "005" and then "0.05".
    if (digits.size() <= static_cast<std::size_t>(scale))
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    return (negative ? "-" : "") + digits;
}

std::string decimal(std::int64_t scaled, int scale)
{
    // Negating in unsigned arithmetic keeps the smallest int64_t right: its magnitude, 2^63, does
    // not fit the signed type.
    const std::uint64_t magnitude
        = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    return decimalOfMagnitude(std::to_string(magnitude), scaled < 0, scale);
}

// The cell's own MessagePack type decides first; the field's kind and scale count only for
// integers, which may stand for a decimal, a date, a time or a plain number.
void appendCell(std::string& out, const msgpack::object& cell, FieldKind kind, int scale)
{
    using msgpack::type::object_type;
    if (cell.type == object_type::NIL) {
        out += "null";
        return;
    }
    switch (cell.type) {
    case object_type::STR:
        appendString(out, { cell.via.str.ptr, cell.via.str.size });
        return;
    case object_type::BIN:
        appendBase64(out, { cell.via.bin.ptr, cell.via.bin.size });
        return;
    case object_type::BOOLEAN:
        out += cell.via.boolean ? "true" : "false";
        return;
    case object_type::FLOAT32:
    case object_type::FLOAT64: {
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(cell.via.f64)) {
            out += "null";
            return;
        }
        // The shortest text that reads back as the same double.
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, cell.via.f64);
        // to_chars writes no terminating null, so the text is appended by its end pointer.
        out.append(text, result.ptr);
        return;
    }
    case object_type::POSITIVE_INTEGER:
    case object_type::NEGATIVE_INTEGER:
        break;
    default:
        throw EPacketError("Unexpected cell in a packet");
    }
    // A Float cell that holds a whole number travels as an integer (docs/packet.md); one of 2^63 or
    // more is a positive integer beyond int64_t and is written as the unsigned number it is.
    if (cell.type == object_type::POSITIVE_INTEGER && cell.via.u64 > static_cast<std::uint64_t>(INT64_MAX)) {
        if (kind == FieldKind::Bcd)
            out += decimalOfMagnitude(std::to_string(cell.via.u64), false, scale);
        else
            out += std::to_string(cell.via.u64);
        return;
    }
    const std::int64_t value
        = cell.type == object_type::POSITIVE_INTEGER ? static_cast<std::int64_t>(cell.via.u64) : cell.via.i64;
    switch (kind) {
    case FieldKind::Bcd:
        out += decimal(value, scale);
        break;
    case FieldKind::Date:
        appendString(out, calendarDate(value));
        break;
    case FieldKind::Time:
        appendString(out, timeOfDay(value));
        break;
    case FieldKind::DateTime: {
        const std::int64_t perDay = 86'400'000'000;
        // One microsecond before the epoch, value -1, gives day -1 and 86,399,999,999 microseconds
        // left: "1969-12-31T23:59:59.999999".
        const std::int64_t days = floorDiv(value, perDay);
        appendString(out, calendarDate(days) + "T" + timeOfDay(value - days * perDay));
        break;
    }
    default:
        out += std::to_string(value);
        break;
    }
}

} // namespace

namespace {

// The length of the MessagePack array whose header starts at offset, which it moves past the header.
std::uint32_t arrayHeader(std::string_view bytes, std::size_t& offset)
{
    if (offset >= bytes.size())
        throw EPacketError("Not a packet");
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const std::uint32_t first = byte(offset);
    // The short form carries the length in its low four bits: 0x93 is an array of three. The two
    // longer forms hold it in the next two or four bytes, most significant first.
    if ((first & 0xf0) == 0x90) {
        offset += 1;
        return first & 0x0f;
    }
    if (first == 0xdc && offset + 3 <= bytes.size()) {
        const std::uint32_t n = byte(offset + 1) << 8 | byte(offset + 2);
        offset += 3;
        return n;
    }
    if (first == 0xdd && offset + 5 <= bytes.size()) {
        const std::uint32_t n
            = byte(offset + 1) << 24 | byte(offset + 2) << 16 | byte(offset + 3) << 8 | byte(offset + 4);
        offset += 5;
        return n;
    }
    throw EPacketError("Not a packet");
}

// Text and byte cells stay in the packet: the unpacked objects point into it rather than copy.
bool referEverything(msgpack::type::object_type, std::size_t, void*)
{
    return true;
}

// Unpacks the one object at offset and moves offset past it, so successive calls read successive
// objects. The bytes must outlive the handle, and the handle any object taken from it.
msgpack::object_handle unpackAt(std::string_view bytes, std::size_t& offset)
{
    try {
        return msgpack::unpack(bytes.data(), bytes.size(), offset, referEverything);
    } catch (const std::exception& e) {
        throw EPacketError(std::string("Not a packet: ") + e.what());
    }
}

} // namespace

std::string packetToJson(std::string_view bytes, std::uint64_t maxBytes)
{
    // The packet is [version, flags, fields, rows]: the rows are unpacked one at a time, never as one
    // tree of the whole result.
    std::size_t offset = 0;
    if (arrayHeader(bytes, offset) != 4)
        throw EPacketError("Not a packet");
    // Version and flags are unpacked only to move offset past them; their values are not used.
    unpackAt(bytes, offset);
    unpackAt(bytes, offset);
    const msgpack::object_handle fieldsHandle = unpackAt(bytes, offset);
    const msgpack::object& fields = fieldsHandle.get();
    if (fields.type != msgpack::type::ARRAY)
        throw EPacketError("Not a packet");

    auto checkSize = [maxBytes](const std::string& out) {
        if (maxBytes && out.size() > maxBytes)
            throw EStatementRefused(
                "The result is larger than " + std::to_string(maxBytes) + " bytes, the server's limit (MaxBytes)");
    };
    std::string out = "{\"fields\":[";
    std::vector<std::pair<FieldKind, int>> kinds;
    for (std::uint32_t i = 0; i < fields.via.array.size; ++i) {
        const msgpack::object* f = fields.via.array.ptr[i].via.array.ptr;
        // A field's entries are, by position from 0: name, kind, size, required, scale, display
        // label.
        const auto kind = static_cast<FieldKind>(f[1].as<unsigned>());
        const int scale = f[4].as<int>();
        kinds.emplace_back(kind, scale);
        if (i)
            out.push_back(',');
        out += "{\"name\":";
        appendString(out, f[0].as<std::string>());
        out += ",\"kind\":";
        appendString(out, packet::kindName(kind));
        out += ",\"size\":" + std::to_string(f[2].as<unsigned>());
        out += std::string(",\"required\":") + (f[3].as<bool>() ? "true" : "false");
        out += ",\"scale\":" + std::to_string(scale) + ",\"displayLabel\":";
        if (f[5].type == msgpack::type::NIL)
            out += "null";
        else
            appendString(out, f[5].as<std::string>());
        out.push_back('}');
    }
    out += "],\"rows\":[";
    // Only the header is read here, which leaves offset at the first row.
    const std::uint32_t rowCount = arrayHeader(bytes, offset);
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        const msgpack::object_handle rowHandle = unpackAt(bytes, offset);
        const msgpack::object& row = rowHandle.get();
        if (row.type != msgpack::type::ARRAY)
            throw EPacketError("Not a packet");
        out += r ? ",[" : "[";
        // Cells beyond the known fields are left out, and a row with fewer cells gives a shorter
        // JSON array.
        for (std::uint32_t c = 0; c < row.via.array.size && c < kinds.size(); ++c) {
            if (c)
                out.push_back(',');
            appendCell(out, row.via.array.ptr[c], kinds[c].first, kinds[c].second);
        }
        out.push_back(']');
        // Checking between rows stops an oversized result at the row that crosses the limit
        // instead of after the whole conversion.
        checkSize(out);
    }
    out += "]}";
    // Counts the closing brackets too, and is the only check when there are no rows.
    checkSize(out);
    out.shrink_to_fit();
    return out;
}

} // namespace clientpick::server
