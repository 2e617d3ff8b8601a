/*
 * Maps each column kind to a string literal, so the returned view stays valid for the life of the
 * program and needs no copy.
 */
#include "protocol/DataPacket.h"

namespace clientpick::packet {

std::string_view kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::String:
        return "String";
    case FieldKind::FixedChar:
        return "FixedChar";
    case FieldKind::SmallInt:
        return "SmallInt";
    case FieldKind::Integer:
        return "Integer";
    case FieldKind::LargeInt:
        return "LargeInt";
    case FieldKind::Float:
        return "Float";
    case FieldKind::Bcd:
        return "BCD";
    case FieldKind::Date:
        return "Date";
    case FieldKind::Time:
        return "Time";
    case FieldKind::DateTime:
        return "DateTime";
    case FieldKind::Boolean:
        return "Boolean";
    case FieldKind::Memo:
        return "Memo";
    case FieldKind::Blob:
        return "Blob";
    }
    // The switch has no default, so a number outside the enum, such as 14 cast from a byte, ends
    // up here.
    return "Unknown";
}

} // namespace clientpick::packet
