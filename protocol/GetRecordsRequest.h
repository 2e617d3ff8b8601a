#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clientpick::packet {

// The body of POST /v1/providers/{name}/records (docs/protocol.md): the AS_GetRecords arguments
// beyond the provider name, which travels in the path.
struct GetRecordsRequest {
    std::int32_t count = -1;
    std::int32_t options = 0;
    std::string commandText;
    std::vector<std::string> params;
    std::string ownerData;
};

// MessagePack map with the members count, options, commandText, params, ownerData.
std::string encodeRequest(const GetRecordsRequest& request);

// Decodes a MessagePack request body from an untrusted peer. Unknown members are ignored; a missing
// member keeps its default. Throws EPacketError on anything malformed.
GetRecordsRequest decodeRequest(std::string_view bytes);

} // namespace clientpick::packet
