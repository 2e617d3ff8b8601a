#pragma once

#include <string_view>

#include "protocol/GetRecordsRequest.h"

namespace clientpick::server {

// Decodes a JSON request body from an untrusted peer: an object with the members count, options
// (integers), commandText, ownerData (strings or null) and params (an array of strings or null).
// Unknown members are ignored; a missing member keeps its default. Throws EPacketError for anything
// that is not such an object, with "Malformed request: " and the reason.
packet::GetRecordsRequest decodeJsonRequest(std::string_view body);

} // namespace clientpick::server
