#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace clientpick::packet {

// Appends code point cp (at most U+10FFFF) to out as UTF-8, the encoding of every text that travels
// between the peers.
inline void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One code point decoded from UTF-8. A byte that starts no valid sequence (a stray trail byte, an
// overlong form, a surrogate) decodes alone as U+DC00 + byte, so every input decodes and two texts
// compare equal only when their bytes decode alike.
struct Decoded {
    char32_t cp;
    unsigned len;
};

// The code point that starts at byte i of s (i < s.size()).
inline Decoded decodeUtf8(std::string_view s, std::size_t i)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const std::size_t avail = s.size() - i;
    const unsigned char b0 = p[0];
    const Decoded invalid { 0xDC00u + b0, 1 };
    if (b0 < 0x80)
        return { b0, 1 };
    auto trail = [&](std::size_t k) { return k < avail && (p[k] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!trail(1))
            return invalid;
        return { static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2 };
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!trail(1) || !trail(2))
            return invalid;
        const char32_t cp = ((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
            return invalid;
        return { cp, 3 };
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!trail(1) || !trail(2) || !trail(3))
            return invalid;
        const char32_t cp = ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        if (cp < 0x10000 || cp > 0x10FFFF)
            return invalid;
        return { cp, 4 };
    }
    return invalid;
}

} // namespace clientpick::packet
