#pragma once

#include <memory>
#include <string_view>

namespace clientpick::detail {

class RecordStore;

// Decodes a data packet from untrusted bytes straight into a RecordStore (no object tree). The
// first pass checks the whole packet and measures each column's text; the second fills storage
// allocated to the exact size. Throws EPacketError on anything malformed, before anything is kept.
// Texts stay UTF-8, as they travelled.
//
// previous, when given, is the store of the last packet of the same dataset: when the first pass
// finds that bytes hold exactly its flags, fields and rows (an opening gets the same packet twice),
// previous itself is returned and the second pass is not run. Otherwise it is freed before the
// second pass allocates, so keeping it never adds to the peak.
//
// disposable: the bytes are the caller's to throw away once this returns (a packet just received).
// Then the second pass gives the pages it has read back to the system as it goes (they read as
// zeros afterwards), so the packet and the rows made from it are not both held whole: the peak is
// near the rows' size rather than the packet's and the rows' together.
std::unique_ptr<RecordStore> decodePacket(
    std::string_view bytes, std::unique_ptr<RecordStore> previous = nullptr, bool disposable = false);

} // namespace clientpick::detail
