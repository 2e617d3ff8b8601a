#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clientpick::server {

// A data packet as JSON, for people and scripts: {"fields":[...],"rows":[[...],...]}. Each field is
// {"name","kind" (the kind's name),"size","required","scale","displayLabel"}; cells are JSON values:
// text as strings, integers and floats as numbers (a non-finite float as null), BCD as an exact
// decimal number, Date as "YYYY-MM-DD", Time as "HH:MM:SS[.ffffff]", DateTime as
// "YYYY-MM-DDTHH:MM:SS[.ffffff]", Boolean as true/false, Blob as base64 text. Throws EPacketError
// for bytes that are not a packet. Rows are converted one at a time, so the work memory is the
// answer and one row; an answer that would grow beyond maxBytes (0: no limit) throws
// EStatementRefused with the MaxBytes message before it does.
std::string packetToJson(std::string_view packet, std::uint64_t maxBytes = 0);

} // namespace clientpick::server
