#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clientpick {

// The parameter markers of a command text, in order of first appearance, each name once (names
// compare without regard to ASCII case): a colon directly followed by a name, outside quoted text.
// A name is a run of ASCII letters, digits, '_' and '$', and of bytes beyond ASCII (letters of the
// host's codeset). Text between single quotes or between double quotes is quoted (a doubled quote
// inside stays quoted); a quote left open quotes the rest of the text. Two colons in a row are a
// literal colon, never a marker. Any input is accepted.
std::vector<std::string> findParamMarkers(std::string_view commandText);

} // namespace clientpick
