#pragma once

#include <memory>
#include <string_view>

namespace clientpick::detail {

class RecordStore;
class TextCodec;

// Decodes a data packet from untrusted bytes straight into a RecordStore (no object tree). The
// first pass checks the whole packet and measures each column's text; the second fills storage
// allocated to the exact size. Throws EPacketError on anything malformed, before anything is kept.
// Texts are converted from UTF-8 to the host's codeset by codec.
std::unique_ptr<RecordStore> decodePacket(std::string_view bytes, const TextCodec& codec);

} // namespace clientpick::detail
