/*
 * Folds letter case by table, without a locale, and compares UTF-8 text on the result. foldCase is
 * the core: ASCII goes through a 128-entry array, other characters through a binary search of
 * kFolds. The text functions apply it to one decoded character after another, and
 * leadBytesFoldingTo searches the same tables in reverse for the first bytes that can begin a
 * match. foldedMatch folds only its text, so its key must already be folded, as foldedCodePoints
 * returns it.
 */
#include "data/TextFold_p.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "protocol/Utf8.h"

namespace clientpick::text {

namespace {

// A run of code points that fold by adding delta: every one of them (stride 1), or only those of
// the run's own parity, the upper-case half of alternating pairs (stride 2).
struct FoldRange {
    char32_t first;
    // Inclusive; a run of one code point has first equal to last.
    char32_t last;
    // Signed, because some capitals fold downwards: 0x1F08 - 8 gives 0x1F00.
    std::int32_t delta;
    std::uint8_t stride;
};

// Sorted by first; ranges never overlap. Derived from CaseFolding.txt (status C and S).
constexpr FoldRange kFolds[] = {
    { 0x00B5, 0x00B5, 0x03BC - 0x00B5, 1 },
    { 0x00C0, 0x00D6, 32, 1 },
    { 0x00D8, 0x00DE, 32, 1 },
    { 0x0100, 0x012E, 1, 2 },
    { 0x0132, 0x0136, 1, 2 },
    { 0x0139, 0x0147, 1, 2 },
    { 0x014A, 0x0176, 1, 2 },
    { 0x0178, 0x0178, 0x00FF - 0x0178, 1 },
    { 0x0179, 0x017D, 1, 2 },
    { 0x017F, 0x017F, 's' - 0x017F, 1 },
    { 0x0181, 0x0181, 0x0253 - 0x0181, 1 },
    { 0x0182, 0x0184, 1, 2 },
    { 0x0186, 0x0186, 0x0254 - 0x0186, 1 },
    { 0x0187, 0x0187, 1, 1 },
    { 0x0189, 0x018A, 0x0256 - 0x0189, 1 },
    { 0x018B, 0x018B, 1, 1 },
    { 0x018E, 0x018E, 0x01DD - 0x018E, 1 },
    { 0x018F, 0x018F, 0x0259 - 0x018F, 1 },
    { 0x0190, 0x0190, 0x025B - 0x0190, 1 },
    { 0x0191, 0x0191, 1, 1 },
    { 0x0193, 0x0193, 0x0260 - 0x0193, 1 },
    { 0x0194, 0x0194, 0x0263 - 0x0194, 1 },
    { 0x0196, 0x0196, 0x0269 - 0x0196, 1 },
    { 0x0197, 0x0197, 0x0268 - 0x0197, 1 },
    { 0x0198, 0x0198, 1, 1 },
    { 0x019C, 0x019C, 0x026F - 0x019C, 1 },
    { 0x019D, 0x019D, 0x0272 - 0x019D, 1 },
    { 0x019F, 0x019F, 0x0275 - 0x019F, 1 },
    { 0x01A0, 0x01A4, 1, 2 },
    { 0x01A6, 0x01A6, 0x0280 - 0x01A6, 1 },
    { 0x01A7, 0x01A7, 1, 1 },
    { 0x01A9, 0x01A9, 0x0283 - 0x01A9, 1 },
    { 0x01AC, 0x01AC, 1, 1 },
    { 0x01AE, 0x01AE, 0x0288 - 0x01AE, 1 },
    { 0x01AF, 0x01AF, 1, 1 },
    { 0x01B1, 0x01B2, 0x028A - 0x01B1, 1 },
    { 0x01B3, 0x01B5, 1, 2 },
    { 0x01B7, 0x01B7, 0x0292 - 0x01B7, 1 },
    { 0x01B8, 0x01B8, 1, 1 },
    { 0x01BC, 0x01BC, 1, 1 },
    { 0x01C4, 0x01C4, 2, 1 },
    { 0x01C5, 0x01C5, 1, 1 },
    { 0x01C7, 0x01C7, 2, 1 },
    { 0x01C8, 0x01C8, 1, 1 },
    { 0x01CA, 0x01CA, 2, 1 },
    { 0x01CB, 0x01DB, 1, 2 },
    { 0x01DE, 0x01EE, 1, 2 },
    { 0x01F1, 0x01F1, 2, 1 },
    { 0x01F2, 0x01F4, 1, 2 },
    { 0x01F6, 0x01F6, 0x0195 - 0x01F6, 1 },
    { 0x01F7, 0x01F7, 0x01BF - 0x01F7, 1 },
    { 0x01F8, 0x021E, 1, 2 },
    { 0x0220, 0x0220, 0x019E - 0x0220, 1 },
    { 0x0222, 0x0232, 1, 2 },
    { 0x023A, 0x023A, 0x2C65 - 0x023A, 1 },
    { 0x023B, 0x023B, 1, 1 },
    { 0x023D, 0x023D, 0x019A - 0x023D, 1 },
    { 0x023E, 0x023E, 0x2C66 - 0x023E, 1 },
    { 0x0241, 0x0241, 1, 1 },
    { 0x0243, 0x0243, 0x0180 - 0x0243, 1 },
    { 0x0244, 0x0244, 0x0289 - 0x0244, 1 },
    { 0x0245, 0x0245, 0x028C - 0x0245, 1 },
    { 0x0246, 0x024E, 1, 2 },
    { 0x0345, 0x0345, 0x03B9 - 0x0345, 1 },
    { 0x0370, 0x0372, 1, 2 },
    { 0x0376, 0x0376, 1, 1 },
    { 0x037F, 0x037F, 0x03F3 - 0x037F, 1 },
    { 0x0386, 0x0386, 0x03AC - 0x0386, 1 },
    { 0x0388, 0x038A, 37, 1 },
    { 0x038C, 0x038C, 64, 1 },
    { 0x038E, 0x038F, 63, 1 },
    { 0x0391, 0x03A1, 32, 1 },
    { 0x03A3, 0x03AB, 32, 1 },
    { 0x03C2, 0x03C2, 1, 1 },
    { 0x03CF, 0x03CF, 8, 1 },
    { 0x03D0, 0x03D0, 0x03B2 - 0x03D0, 1 },
    { 0x03D1, 0x03D1, 0x03B8 - 0x03D1, 1 },
    { 0x03D5, 0x03D5, 0x03C6 - 0x03D5, 1 },
    { 0x03D6, 0x03D6, 0x03C0 - 0x03D6, 1 },
    { 0x03D8, 0x03EE, 1, 2 },
    { 0x03F0, 0x03F0, 0x03BA - 0x03F0, 1 },
    { 0x03F1, 0x03F1, 0x03C1 - 0x03F1, 1 },
    { 0x03F4, 0x03F4, 0x03B8 - 0x03F4, 1 },
    { 0x03F5, 0x03F5, 0x03B5 - 0x03F5, 1 },
    { 0x03F7, 0x03F7, 1, 1 },
    { 0x03F9, 0x03F9, 0x03F2 - 0x03F9, 1 },
    { 0x03FA, 0x03FA, 1, 1 },
    { 0x03FD, 0x03FF, 0x037B - 0x03FD, 1 },
    { 0x0400, 0x040F, 80, 1 },
    { 0x0410, 0x042F, 32, 1 },
    { 0x0460, 0x0480, 1, 2 },
    { 0x048A, 0x04BE, 1, 2 },
    { 0x04C0, 0x04C0, 15, 1 },
    { 0x04C1, 0x04CD, 1, 2 },
    { 0x04D0, 0x052E, 1, 2 },
    { 0x0531, 0x0556, 48, 1 },
    { 0x10A0, 0x10C5, 0x2D00 - 0x10A0, 1 },
    { 0x10C7, 0x10C7, 0x2D27 - 0x10C7, 1 },
    { 0x10CD, 0x10CD, 0x2D2D - 0x10CD, 1 },
    { 0x1E00, 0x1E94, 1, 2 },
    { 0x1E9B, 0x1E9B, 0x1E61 - 0x1E9B, 1 },
    { 0x1E9E, 0x1E9E, 0x00DF - 0x1E9E, 1 },
    { 0x1EA0, 0x1EFE, 1, 2 },
    { 0x1F08, 0x1F0F, -8, 1 },
    { 0x1F18, 0x1F1D, -8, 1 },
    { 0x1F28, 0x1F2F, -8, 1 },
    { 0x1F38, 0x1F3F, -8, 1 },
    { 0x1F48, 0x1F4D, -8, 1 },
    { 0x1F59, 0x1F5F, -8, 2 },
    { 0x1F68, 0x1F6F, -8, 1 },
    { 0x1F88, 0x1F8F, -8, 1 },
    { 0x1F98, 0x1F9F, -8, 1 },
    { 0x1FA8, 0x1FAF, -8, 1 },
    { 0x1FB8, 0x1FB9, -8, 1 },
    { 0x1FBA, 0x1FBB, 0x1F70 - 0x1FBA, 1 },
    { 0x1FBC, 0x1FBC, -9, 1 },
    { 0x1FBE, 0x1FBE, 0x03B9 - 0x1FBE, 1 },
    { 0x1FC8, 0x1FCB, 0x1F72 - 0x1FC8, 1 },
    { 0x1FCC, 0x1FCC, -9, 1 },
    { 0x1FD8, 0x1FD9, -8, 1 },
    { 0x1FDA, 0x1FDB, 0x1F76 - 0x1FDA, 1 },
    { 0x1FE8, 0x1FE9, -8, 1 },
    { 0x1FEA, 0x1FEB, 0x1F7A - 0x1FEA, 1 },
    { 0x1FEC, 0x1FEC, -7, 1 },
    { 0x1FF8, 0x1FF9, 0x1F78 - 0x1FF8, 1 },
    { 0x1FFA, 0x1FFB, 0x1F7C - 0x1FFA, 1 },
    { 0x1FFC, 0x1FFC, -9, 1 },
    { 0x2126, 0x2126, 0x03C9 - 0x2126, 1 },
    { 0x212A, 0x212A, 'k' - 0x212A, 1 },
    { 0x212B, 0x212B, 0x00E5 - 0x212B, 1 },
    { 0x2132, 0x2132, 0x214E - 0x2132, 1 },
    { 0x2160, 0x216F, 16, 1 },
    { 0x2183, 0x2183, 1, 1 },
    { 0x24B6, 0x24CF, 26, 1 },
    { 0x2C00, 0x2C2F, 48, 1 },
    { 0xA640, 0xA66C, 1, 2 },
    { 0xA680, 0xA69A, 1, 2 },
    { 0xA722, 0xA72E, 1, 2 },
    { 0xA732, 0xA76E, 1, 2 },
    { 0xFF21, 0xFF3A, 32, 1 },
};

// Evaluated at compile time, so the table is ready even for code that runs during static
// initialization. Callers must keep the index below 128.
constexpr std::array<char, 128> makeAsciiFold()
{
    std::array<char, 128> t {};
    for (int c = 0; c < 128; ++c)
        t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
}
constexpr std::array<char, 128> kAsciiFold = makeAsciiFold();

void appendUtf8(std::string& out, char32_t cp)
{
    // These values are low surrogates, which well-formed UTF-8 cannot encode, so no real character
    // collides with them. 0xDCE9, for example, becomes the single byte 0xE9.
    if (cp >= 0xDC80 && cp <= 0xDCFF) // an escaped byte goes back as itself
        out.push_back(static_cast<char>(cp - 0xDC00));
    else
        packet::appendUtf8(out, cp);
}

} // namespace

char32_t foldCase(char32_t c)
{
    if (c < 0x80)
        return static_cast<unsigned char>(kAsciiFold[c]);
    // Han, kana, Hangul and everything past the full-width capitals have no folding here.
    if (c > 0xFF3A || (c >= 0x2D00 && c < 0xA640) || (c >= 0xA800 && c < 0xFF21))
        return c;
    // The shortcut above bypasses the table: a range added inside one of its gaps has no effect
    // until that test is changed too.
    const auto* end = std::end(kFolds);
    // Finds the first range that starts after c; as ranges are sorted and disjoint, only the one
    // before it can hold c. For 0x00C9 the search stops at 0x00D8, the step back gives 0x00C0 to
    // 0x00D6, and adding 32 yields 0x00E9.
    const auto* r = std::upper_bound(
        std::begin(kFolds), end, c, [](char32_t v, const FoldRange& range) { return v < range.first; });
    // A value such as 0x00A0 lies below the first range, and stepping back from the start of the
    // table would be undefined.
    if (r == std::begin(kFolds))
        return c;
    --r;
    // c may fall between two ranges: 0x00D7 follows the run ending at 0x00D6 and stays as it is.
    if (c > r->last)
        return c;
    // Parity counts from first, not from zero, since some runs begin on an odd value. In the run
    // from 0x0139, 0x013B is 2 away and folds to 0x013C, while 0x013A is 1 away and is already
    // lower case.
    if (r->stride == 2 && ((c - r->first) & 1))
        return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r->delta);
}

std::u32string foldedCodePoints(std::string_view utf8)
{
    std::u32string out;
    // A character takes at least one byte, so the byte count is enough room for the code points.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeUtf8(utf8, i);
        out.push_back(foldCase(d.cp));
        i += d.len;
    }
    return out;
}

std::string foldUtf8(std::string_view utf8)
{
    std::string out;
    // Only an estimate, since folding can change the encoded length: 0x212A shrinks from three
    // bytes to one, and 0x023A grows from two to three. Byte offsets in the result therefore need
    // not fit the source text.
    out.reserve(utf8.size());
    for (char32_t cp : foldedCodePoints(utf8))
        appendUtf8(out, cp);
    return out;
}

// Folds and compares one character at a time, so it builds no folded copy and stops at the first
// difference. An empty key matches any text with prefix, and only an empty text without it.
bool foldedMatch(std::string_view text, std::u32string_view foldedKey, bool prefix)
{
    // Unsigned, so that bytes from 0x80 up do not turn negative in the comparison and table index
    // below.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (char32_t k : foldedKey) {
        // Text that ends before the key fails, even with prefix.
        if (i >= n)
            return false;
        char32_t c;
        if (p[i] < 0x80) {
            c = static_cast<unsigned char>(kAsciiFold[p[i]]);
            ++i;
        } else {
            const Decoded d = decodeUtf8(text, i);
            c = foldCase(d.cp);
            i += d.len;
        }
        if (c != k)
            return false;
    }
    // The key is used up here. For the text "Abc" and the key "ab", i is 2 and n is 3, so only a
    // prefix match succeeds.
    return prefix || i == n;
}

// A set entry means that a match is possible, not certain, so the text still has to be compared in
// full. For 'k' the entries are 0x6B, 0x4B from 'K', and 0xE2 from 0x212A. Each call walks the
// whole fold table, so it is better made once per key than once per row.
std::array<bool, 256> leadBytesFoldingTo(char32_t folded)
{
    std::array<bool, 256> lead {};
    // Marks the first byte of c's UTF-8 form. Escaped bytes must be tested first: 0xDCE9 would
    // otherwise reach the three-byte case and mark 0xED instead of 0xE9.
    auto add = [&](char32_t c) {
        if (c >= 0xDC80 && c <= 0xDCFF)
            lead[c - 0xDC00] = true; // an escaped byte stands for itself
        else if (c < 0x80)
            lead[c] = true;
        else if (c < 0x800)
            lead[0xC0 | (c >> 6)] = true;
        else if (c < 0x10000)
            lead[0xE0 | (c >> 12)] = true;
        else
            lead[0xF0 | (c >> 18)] = true;
    };
    add(folded);
    // ASCII capitals have no entry in kFolds, so they need a pass of their own.
    for (char32_t c = 'A'; c <= 'Z'; ++c)
        if (foldCase(c) == folded)
            add(c);
    for (const FoldRange& r : kFolds)
        for (char32_t c = r.first; c <= r.last; c += r.stride)
            if (foldCase(c) == folded)
                add(c);
    return lead;
}

bool sameAsciiName(std::string_view a, std::string_view b)
{
    auto lower = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 ? static_cast<unsigned char>(kAsciiFold[u]) : u;
    };
    // The size test must come first, because std::equal reads as many bytes from b as a holds.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace clientpick::text
