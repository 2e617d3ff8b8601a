#pragma once

#include <string_view>

namespace clientpick::packet {

// text without the spaces and tabs at either end: an HTTP field value without its optional white
// space, a cell or a list item as it was meant.
inline std::string_view trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace clientpick::packet
