/*
 * Scans the text once from left to right, with the open quote character as its only state between
 * characters, and collects each marker's name in the spelling of its first appearance.
 */
#include "data/ParamMarkers.h"

#include <algorithm>

#include "data/TextFold_p.h"

namespace clientpick {

namespace {

bool isNameChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
        || c >= 0x80;
}

} // namespace

std::vector<std::string> findParamMarkers(std::string_view text)
{
    std::vector<std::string> names;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // A doubled quote closes here and reopens on the next character, so it needs no case
            // of its own.
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (c != ':' || i + 1 >= text.size())
            continue;
        if (text[i + 1] == ':') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && isNameChar(static_cast<unsigned char>(text[end])))
            ++end;
        if (end == i + 1)
            continue;
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (std::none_of(
                names.begin(), names.end(), [&](const std::string& n) { return text::sameAsciiName(n, name); }))
            names.emplace_back(name);
        // The loop's ++i then lands on the first character after the name.
        i = end - 1;
    }
    return names;
}

} // namespace clientpick
