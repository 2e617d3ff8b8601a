#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace clientpick::fuzz {

// One entry per decoder that reads outside input. Each takes any bytes, may throw only the decoder's
// own error kinds (which it swallows) and returns normally; a crash, a sanitizer report, a hang or
// another exception is a fault. The fuzzers and the regression test call the same entries, so every
// input the fuzzers keep replays under `make test`.

// A data packet from the server, through the dataset (decoding, storing, reading every cell).
void packetEntry(std::string_view bytes);
// A settings file: reading values, changing one, and reading it back.
void iniEntry(std::string_view bytes);
// The JSON body of a records request.
void jsonRequestEntry(std::string_view bytes);
// The MessagePack body of a records request.
void msgpackRequestEntry(std::string_view bytes);
// The parameter-marker scan of a command text.
void paramMarkersEntry(std::string_view bytes);
// The server's HTTP request parser, on the bytes of one connection: the same requests and the same
// refusal whether the bytes come at once or in pieces, and no body beyond the limit.
void httpRequestEntry(std::string_view bytes);

// A compressed answer's body, through the data layer's decoder: the first byte picks the coding
// (zstd or gzip) and the size of the pieces it arrives in, the rest is the body.
void compressedAnswerEntry(std::string_view bytes);

// The server's reading of a command text: the lexer, the checks before the engine, the SUBSTR
// rewrite and the prefix-index reading.
void sqlGuardEntry(std::string_view bytes);

// The entry for a corpus folder's name (packet, ini, json_request, msgpack_request, param_markers,
// sql_guard, http_request, compressed_answer),
// or null for an unknown name.
using Entry = void (*)(std::string_view);
Entry entryFor(std::string_view target);

} // namespace clientpick::fuzz
