#pragma once

#include <cstdint>
#include <string_view>

#include "server/WorkerPool_p.h"

namespace clientpick::server {

// Compresses a worker's answer for its client, on the worker: a body of at least minBytes (0: never)
// goes in the coding the request's Accept-Encoding prefers (zstd before gzip), with Content-Encoding,
// unless it would not come out smaller. Every answer that could have been compressed says Vary:
// Accept-Encoding, so that a cache in between never hands one client's coding to another. The
// compressed body is the answer's own; the packet it came from is let go (it may still be the
// worker's kept result).
void encodeAnswer(HttpAnswer& answer, std::string_view acceptEncoding, std::uint64_t minBytes);

} // namespace clientpick::server
