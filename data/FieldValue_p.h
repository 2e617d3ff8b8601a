#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/DataPacket.h"

// The text forms of cell values, and their parsing back from text. A cell's number is held as a
// 64-bit word: the double's bits for a Float column, the integer for every other number kind
// (Bcd: the value times 10^scale; Date: days since 1970-01-01; Time and DateTime: microseconds).
namespace clientpick::detail {

// One cell held apart from the store: a row being edited.
struct CellValue {
    bool null = true;
    std::uint64_t word = 0; // number kinds
    std::string bytes; // text kinds and Blob
};

// True when a field of kind fieldKind may show a column of kind columnKind: the same kind, or a text
// field on fixed or varying text, a float field on a float or scaled decimal, an integer field on a
// 16- or 32-bit integer.
bool fieldAcceptsColumn(packet::FieldKind fieldKind, packet::FieldKind columnKind);

// General format with 15 significant digits ("%.15g"), independent of the locale.
std::string formatFloat(double v);
// The decimal form of a scaled integer with scale digits after the point.
std::string formatBcd(std::int64_t v, int scale);
std::string formatDate(std::int64_t days);
std::string formatTime(std::int64_t micros);
std::string formatDateTime(std::int64_t micros);

// The cell's value as a double / an integer, for a number column.
double cellAsFloat(const packet::FieldDesc& column, std::uint64_t word);
std::int64_t cellAsInteger(const packet::FieldDesc& column, std::uint64_t word);

// The text form of a non-null cell as a field of kind fieldKind shows it.
std::string formatCell(
    packet::FieldKind fieldKind, const packet::FieldDesc& column, std::uint64_t word, std::string_view bytes);

// Parses text typed into a field of kind fieldKind for a column; the empty text is null. Throws
// EDatabaseError with the user's message when the text does not fit ("'x' is not a valid integer
// value").
CellValue parseCell(
    packet::FieldKind fieldKind, const packet::FieldDesc& column, const std::string& fieldName, std::string_view text);

// A number spelled by text (blanks around it allowed, '.' as the decimal point); nullopt otherwise.
std::optional<double> parseFloat(std::string_view text);
// A whole number spelled by text: an optional sign and digits; nullopt otherwise.
std::optional<std::int64_t> parseInteger(std::string_view text);

} // namespace clientpick::detail
