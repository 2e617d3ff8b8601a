/*
 * Converts cell values between their stored form and the text a user sees or types. A cell is a
 * 64-bit word, or bytes for text and blobs: the word holds an integer, the bits of a double, a
 * decimal scaled by a power of ten, days since 1970, or microseconds. The field kind picks the
 * text format, while the column kind tells how the word is encoded, so a field may sit on a column
 * of a related kind. Formatting and parsing must keep to the same encoding, and text that does not
 * parse raises EDatabaseError.
 */
#include "data/FieldValue_p.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "protocol/Blanks.h"
#include "protocol/Errors.h"

namespace clientpick::detail {

using packet::FieldDesc;
using packet::FieldKind;

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
constexpr std::int64_t kMinDay = -719162; // 0001-01-01
constexpr std::int64_t kMaxDay = 2932896; // 9999-12-31

// n must lie in 0 to 18, the indexes of the table. 1e18 is also the largest power of ten that fits
// in an int64, which cellAsInteger needs for its divisor.
double pow10(int n)
{
    static const double table[]
        = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18 };
    return table[n];
}

// Rounds toward minus infinity where plain division rounds toward zero. One microsecond before
// 1970 thus falls on day -1, not on day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian calendar and back (H. Hinnant's algorithms).
Civil civilFromDays(std::int64_t z)
{
    // Moves day 0 to 0000-03-01, so that a leap day is the last day of its counted year. Day 0 of
    // 1970 becomes 719468: era 4, yoe 369, doy 306, mp 10, hence January 1.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year:
    // 369 + 1600 + 1 = 1970.
    return { static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d };
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // (153 * mp + 2) / 5 counts the days before a month counted from March: 0 for March, 31 for
    // April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned daysInMonth(std::int64_t y, unsigned m)
{
    static const unsigned days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads minDigits to maxDigits decimal digits from s at pos.
bool readNumber(std::string_view s, std::size_t& pos, unsigned minDigits, unsigned maxDigits, unsigned& value)
{
    unsigned n = 0;
    value = 0;
    // Stops at maxDigits and leaves the rest to the caller. For "20245-01-01" the year reads 2024,
    // and the 5 then fails the test for '-'.
    while (pos < s.size() && n < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + static_cast<unsigned>(s[pos] - '0');
        ++pos;
        ++n;
    }
    return n >= minDigits;
}

std::optional<std::int64_t> parseDatePart(std::string_view s, std::size_t& pos)
{
    unsigned y, m, d;
    if (!readNumber(s, pos, 1, 4, y) || pos >= s.size() || s[pos++] != '-' || !readNumber(s, pos, 1, 2, m)
        || pos >= s.size() || s[pos++] != '-' || !readNumber(s, pos, 1, 2, d))
        return std::nullopt;
    // The month must be tested before daysInMonth runs, because it indexes that function's table.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return std::nullopt;
    return daysFromCivil(y, m, d);
}

std::optional<std::int64_t> parseTimePart(std::string_view s, std::size_t& pos)
{
    // Seconds and fraction are optional and start at 0, so "9:05" gives 32,700 seconds in
    // microseconds.
    unsigned h, mi, sec = 0, frac = 0, fracDigits = 0;
    if (!readNumber(s, pos, 1, 2, h) || pos >= s.size() || s[pos++] != ':' || !readNumber(s, pos, 2, 2, mi))
        return std::nullopt;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readNumber(s, pos, 2, 2, sec))
            return std::nullopt;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            const std::size_t start = pos;
            if (!readNumber(s, pos, 1, 6, frac))
                return std::nullopt;
            fracDigits = static_cast<unsigned>(pos - start);
        }
    }
    if (h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    // Scales the fraction to six digits: ".5" has one digit, so 5 is multiplied by ten five times
    // and becomes 500,000.
    std::int64_t micros = frac;
    for (unsigned i = fracDigits; i < 6; ++i)
        micros *= 10;
    return ((static_cast<std::int64_t>(h) * 60 + mi) * 60 + sec) * kMicrosPerSecond + micros;
}

[[noreturn]] void invalid(std::string_view text, const char* what)
{
    throw EDatabaseError("'" + std::string(text) + "' is not a valid " + what);
}

void checkRange(std::int64_t v, std::int64_t lo, std::int64_t hi, std::string_view text, const std::string& fieldName)
{
    if (v < lo || v > hi)
        throw EDatabaseError(std::string(text) + " is not a valid value for field '" + fieldName
            + "'. The allowed range is " + std::to_string(lo) + " to " + std::to_string(hi));
}

// Copies the bits of the double; a cast would convert the number and lose its fraction. doubleOf
// is the exact reverse.
std::uint64_t wordOf(double v)
{
    std::uint64_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
}

double doubleOf(std::uint64_t w)
{
    double v;
    std::memcpy(&v, &w, sizeof v);
    return v;
}

} // namespace

// The pairing runs one way: a Float field may show a Bcd column and an Integer field a SmallInt
// column, but not the reverse. String and FixedChar accept each other.
bool fieldAcceptsColumn(FieldKind fieldKind, FieldKind columnKind)
{
    if (fieldKind == columnKind)
        return true;
    switch (fieldKind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
        return columnKind == FieldKind::String || columnKind == FieldKind::FixedChar;
    case FieldKind::Float:
        return columnKind == FieldKind::Bcd;
    case FieldKind::Integer:
        return columnKind == FieldKind::SmallInt;
    default:
        return false;
    }
}

std::string formatFloat(double v)
{
    if (v == 0)
        return "0"; // also for -0
    char buf[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. From 1e15 on
    // the exponent form appears, as in 1e+15.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

std::string formatBcd(std::int64_t v, int scale)
{
    const bool negative = v < 0;
    // Negating in unsigned arithmetic also works for the lowest int64, whose positive value has no
    // int64 form.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::string digits = std::to_string(magnitude);
    if (scale > 0) {
        // Pads with zeros so that a digit stands before the point. With scale 2, -5 goes from "5"
        // to "005" to "0.05", and the sign is added last.
        if (digits.size() <= static_cast<std::size_t>(scale))
            digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

std::string formatDate(std::int64_t days)
{
    const Civil c = civilFromDays(days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month, c.day);
    return buf;
}

std::string formatTime(std::int64_t micros)
{
    // Drops the fraction of a second, so a parsed 12:00:00.5 shows as 12:00:00. A full day wraps
    // to 00:00:00.
    const std::int64_t seconds = floorDiv(micros, kMicrosPerSecond) % 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
        static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buf;
}

std::string formatDateTime(std::int64_t micros)
{
    // Flooring keeps the remainder within 0 to one day for moments before 1970: -1 shows as
    // 1969-12-31 23:59:59.
    const std::int64_t days = floorDiv(micros, kMicrosPerDay);
    return formatDate(days) + " " + formatTime(micros - days * kMicrosPerDay);
}

double cellAsFloat(const FieldDesc& column, std::uint64_t word)
{
    switch (column.kind) {
    case FieldKind::Float:
        return doubleOf(word);
    case FieldKind::Bcd:
        // The word is the decimal without its point: 1234 with scale 2 reads as 12.34.
        return static_cast<double>(static_cast<std::int64_t>(word)) / pow10(column.scale);
    default:
        return static_cast<double>(static_cast<std::int64_t>(word));
    }
}

std::int64_t cellAsInteger(const FieldDesc& column, std::uint64_t word)
{
    switch (column.kind) {
    case FieldKind::Float: {
        const double v = doubleOf(word);
        // Written as a negated range so that NaN fails it too. The bound stays below the int64
        // limit, outside which llround has no defined result.
        if (!(v >= -9.2e18 && v <= 9.2e18))
            return 0;
        return std::llround(v);
    }
    case FieldKind::Bcd: {
        // Integer division cuts the decimals off, so 199 with scale 2 gives 1, whereas a Float
        // column rounds and 2.5 gives 3.
        const auto div = static_cast<std::int64_t>(pow10(column.scale));
        return static_cast<std::int64_t>(word) / div;
    }
    default:
        return static_cast<std::int64_t>(word);
    }
}

// The same word can look different by field kind: 1250 in a Bcd column of scale 2 shows as "12.5"
// through a Float field and as "12.50" through a Bcd field.
std::string formatCell(FieldKind fieldKind, const FieldDesc& column, std::uint64_t word, std::string_view bytes)
{
    const auto i = static_cast<std::int64_t>(word);
    switch (fieldKind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::Memo:
        return std::string(bytes);
    case FieldKind::Blob:
        return "(BLOB)";
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::LargeInt:
        return std::to_string(cellAsInteger(column, word));
    case FieldKind::Float:
        return formatFloat(cellAsFloat(column, word));
    case FieldKind::Bcd:
        return formatBcd(i, column.scale);
    case FieldKind::Date:
        return formatDate(i);
    case FieldKind::Time:
        return formatTime(i);
    case FieldKind::DateTime:
        return formatDateTime(i);
    case FieldKind::Boolean:
        return i ? "True" : "False";
    }
    return {};
}

CellValue parseCell(FieldKind fieldKind, const FieldDesc& column, const std::string& fieldName, std::string_view text)
{
    CellValue cell;
    // Empty text returns the cell as constructed, whatever the kind, before null is cleared below.
    if (text.empty())
        return cell;
    cell.null = false;
    switch (fieldKind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::Memo:
    case FieldKind::Blob:
        cell.bytes = std::string(text);
        return cell;
    case FieldKind::Float:
    case FieldKind::Bcd: {
        const std::optional<double> v = parseFloat(text);
        if (!v)
            invalid(text, "floating point value");
        if (column.kind == FieldKind::Float) {
            cell.word = wordOf(*v);
            return cell;
        }
        // A Float field on a Bcd column comes here too, since the column decides the encoding.
        // With scale 2, 0.125 becomes 12.5 and is stored as 13. The range test must precede
        // llround.
        const double scaled = *v * pow10(column.scale);
        if (!(scaled > -9.2e18 && scaled < 9.2e18))
            throw EDatabaseError(std::string(text) + " is not a valid value for field '" + fieldName + "'");
        cell.word = static_cast<std::uint64_t>(std::llround(scaled));
        return cell;
    }
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::LargeInt: {
        const std::optional<std::int64_t> v = parseInteger(text);
        if (!v)
            invalid(text, "integer value");
        // The limits follow the column, not the field: 40000 typed into an Integer field over a
        // SmallInt column is refused. A LargeInt column has just the int64 limits of parseInteger.
        if (column.kind == FieldKind::SmallInt)
            checkRange(*v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(), text,
                fieldName);
        else if (column.kind == FieldKind::Integer)
            checkRange(*v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), text,
                fieldName);
        cell.word = static_cast<std::uint64_t>(*v);
        return cell;
    }
    case FieldKind::Date: {
        const std::string_view t = packet::trimmedBlanks(text);
        std::size_t pos = 0;
        const std::optional<std::int64_t> days = parseDatePart(t, pos);
        // The parser stops after the day digits, so the position test is what refuses trailing
        // text such as "2024-01-31x".
        if (!days || pos != t.size())
            invalid(text, "date");
        cell.word = static_cast<std::uint64_t>(*days);
        return cell;
    }
    case FieldKind::Time: {
        const std::string_view t = packet::trimmedBlanks(text);
        std::size_t pos = 0;
        const std::optional<std::int64_t> micros = parseTimePart(t, pos);
        if (!micros || pos != t.size())
            invalid(text, "time");
        cell.word = static_cast<std::uint64_t>(*micros);
        return cell;
    }
    case FieldKind::DateTime: {
        const std::string_view t = packet::trimmedBlanks(text);
        std::size_t pos = 0;
        const std::optional<std::int64_t> days = parseDatePart(t, pos);
        // A date alone means midnight. Once a separator follows, the time must parse, because a
        // failure replaces this 0 with no value.
        std::optional<std::int64_t> micros = 0;
        if (days && pos < t.size() && (t[pos] == ' ' || t[pos] == 'T'))
            micros = parseTimePart(t, ++pos);
        if (!days || !micros || pos != t.size() || *days < kMinDay || *days > kMaxDay)
            invalid(text, "date and time");
        // Before 1970 the day part is negative and the time still counts forward: 1969-12-31 23:00
        // is -1 day plus 23 hours, or -3600 seconds. formatDateTime splits it the same way.
        cell.word = static_cast<std::uint64_t>(*days * kMicrosPerDay + *micros);
        return cell;
    }
    case FieldKind::Boolean: {
        const std::string_view t = packet::trimmedBlanks(text);
        auto is = [&](std::string_view word) {
            // Setting bit 0x20 lowers an ASCII letter, so word must be given in lower case.
            // Lengths are compared first because std::equal reads as many characters from word as
            // t has.
            return t.size() == word.size()
                && std::equal(t.begin(), t.end(), word.begin(), [](char a, char b) { return (a | 0x20) == b; });
        };
        if (is("true"))
            cell.word = 1;
        else if (is("false"))
            cell.word = 0;
        else
            throw EDatabaseError(
                "'" + std::string(text) + "' is not a valid boolean value for field '" + fieldName + "'");
        return cell;
    }
    }
    return cell;
}

std::optional<double> parseFloat(std::string_view text)
{
    std::string_view t = packet::trimmedBlanks(text);
    // from_chars takes no leading plus, so one is removed here; a second one is refused below.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    // The last character must be a digit or a point, which keeps out "inf" and "nan", both of
    // which from_chars would accept.
    if (t.empty() || t.front() == '+' || !(std::isdigit(static_cast<unsigned char>(t.back())) || t.back() == '.'))
        return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so the end must be reached: "1x2"
    // fails here, and 1e999 fails as out of range.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    std::string_view t = packet::trimmedBlanks(text);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    if (t.empty() || t.front() == '+')
        return std::nullopt;
    std::int64_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // Decimals are refused, not rounded: "12.0" stops at the point. A number beyond int64 sets an
    // error in ec.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        return std::nullopt;
    return v;
}

} // namespace clientpick::detail
