// libFuzzer target: feeds each input to the compressed-answer entry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    clientpick::fuzz::compressedAnswerEntry(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
