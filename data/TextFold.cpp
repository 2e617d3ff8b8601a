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

// A stretch of code points in which nothing folds.
struct NoFoldRange {
    char32_t first;
    char32_t last;
};

// kFolds, sorted by first, the ranges never overlapping; kNoFolds; kLastFolding.
#include "data/TextFoldTable.inc"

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
    // Han, kana and Hangul lie in the stretches without folding: most keystrokes end here.
    for (const NoFoldRange& gap : kNoFolds)
        if (c >= gap.first && c <= gap.last)
            return c;
    if (c > kLastFolding)
        return c;
    const auto* end = std::end(kFolds);
    const auto* r = std::upper_bound(
        std::begin(kFolds), end, c, [](char32_t v, const FoldRange& range) { return v < range.first; });
    if (r == std::begin(kFolds))
        return c;
    --r;
    if (c > r->last)
        return c;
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
