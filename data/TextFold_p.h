#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/Utf8.h"

// Letter case without regard to the locale: the simple case folding of Unicode, every script, from the
// table that data/TextFoldTable.py generates out of the Unicode Character Database. Han, kana and
// Hangul have no case and compare exactly.
namespace clientpick::text {

// One code point decoded from UTF-8 (protocol/Utf8.h).
using packet::Decoded;
using packet::decodeUtf8;

// The simple case folding of one code point (CaseFolding.txt, status C and S).
char32_t foldCase(char32_t c);

// The folded code points of a UTF-8 text, for use as a search key.
std::u32string foldedCodePoints(std::string_view utf8);

// The folded text encoded as UTF-8 again (escaped bytes come back as themselves).
std::string foldUtf8(std::string_view utf8);

// True when text, folded, equals foldedKey or, with prefix, begins with it.
bool foldedMatch(std::string_view text, std::u32string_view foldedKey, bool prefix);

// The first bytes that a UTF-8 text can start with when its first character folds to folded: a
// search rejects most rows on that one byte.
std::array<bool, 256> leadBytesFoldingTo(char32_t folded);

// True when two names are equal without regard to ASCII case (field, parameter, section and key
// names; other bytes compare exactly).
bool sameAsciiName(std::string_view a, std::string_view b);

} // namespace clientpick::text
