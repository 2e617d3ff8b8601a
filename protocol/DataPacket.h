#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The data packet: the one result format that travels from a provider to a client dataset, over HTTP
// and through the in-process module alike. docs/packet.md describes the bytes.
namespace clientpick::packet {

inline constexpr std::uint32_t kVersion = 1;

// Packet flags.
inline constexpr std::uint32_t kFlagReadOnly = 1u << 0; // the client must refuse local changes
inline constexpr std::uint32_t kFlagNoResetCall = 1u << 1; // closing the dataset sends no reset call

// AS_GetRecords options.
inline constexpr std::int32_t kOptionFieldDescriptions = 1; // return field descriptions with the rows
inline constexpr std::int32_t kOptionReset = 2; // reset the provider (sent on close)

// Column kinds. The numbers are part of the wire format: never renumber.
enum class FieldKind : std::uint8_t {
    String = 1, // varying-width text; cell: str
    FixedChar = 2, // fixed-width text; cell: str
    SmallInt = 3, // 16-bit integer; cell: int
    Integer = 4, // 32-bit integer; cell: int
    LargeInt = 5, // 64-bit integer; cell: int
    Float = 6, // double; cell: float64 (float32 and int accepted)
    Bcd = 7, // scaled decimal; cell: int holding value * 10^scale
    Date = 8, // cell: int, days since 1970-01-01
    Time = 9, // cell: int, microseconds since midnight
    DateTime = 10, // cell: int, microseconds since 1970-01-01T00:00:00 (no time zone)
    Boolean = 11, // cell: bool
    Memo = 12, // text blob; cell: str
    Blob = 13, // binary blob; cell: bin
};

inline constexpr std::uint8_t kFirstKind = 1;
inline constexpr std::uint8_t kLastKind = 13;

// The kind's name as error messages spell it ("expecting: String actual: Integer").
std::string_view kindName(FieldKind kind);

// True for the kinds whose cells are text (String, FixedChar, Memo).
constexpr bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::String || kind == FieldKind::FixedChar || kind == FieldKind::Memo;
}

// One column of a packet.
struct FieldDesc {
    std::string name;
    FieldKind kind = FieldKind::String;
    std::uint32_t size = 0; // declared width of a text column in characters; 0 for other kinds
    bool required = false; // NOT NULL
    std::int32_t scale = 0; // digits after the point, for Bcd
    std::optional<std::string> displayLabel;
};

} // namespace clientpick::packet
