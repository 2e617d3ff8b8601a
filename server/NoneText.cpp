#include "server/NoneText_p.h"

#include <cerrno>

#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the valid UTF-8 sequence at p (at most n bytes), 0 when there is none: no overlong
// forms, no surrogates, nothing above U+10FFFF.
std::size_t validSequence(const unsigned char* p, std::size_t n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

} // namespace

NoneText::NoneText(const std::string& charset)
{
    if (charset.empty())
        return;
    m_converter = ::iconv_open("UTF-8", charset.c_str());
    if (m_converter == reinterpret_cast<iconv_t>(-1))
        throw ESettingsError("NoneCharset names a character set that this system cannot convert from: " + charset);
}

NoneText::~NoneText()
{
    if (m_converter != reinterpret_cast<iconv_t>(-1))
        ::iconv_close(m_converter);
}

void NoneText::appendValidUtf8(std::string_view bytes, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of valid text are copied at once.
        std::size_t start = i;
        while (i < n) {
            const std::size_t length = validSequence(p + i, n - i);
            if (length == 0)
                break;
            i += length;
        }
        out.append(bytes.substr(start, i - start));
        if (i < n) {
            out += kReplacement;
            ++i;
        }
    }
}

void NoneText::toUtf8(std::string_view bytes, std::string& out) const
{
    out.clear();
    if (m_converter == reinterpret_cast<iconv_t>(-1)) {
        appendValidUtf8(bytes, out);
        return;
    }
    ::iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::string converted;
    converted.resize(bytes.size() * 4 + 16);
    char* to = converted.data();
    std::size_t toLeft = converted.size();
    while (inLeft > 0) {
        if (::iconv(m_converter, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            const std::size_t used = static_cast<std::size_t>(to - converted.data());
            converted.resize(converted.size() * 2);
            to = converted.data() + used;
            toLeft = converted.size() - used;
            continue;
        }
        // A byte that does not decode (EILSEQ) or a sequence cut off at the end (EINVAL): one
        // replacement character for the byte, then on with the next.
        if (toLeft < 3) {
            const std::size_t used = static_cast<std::size_t>(to - converted.data());
            converted.resize(converted.size() + 16);
            to = converted.data() + used;
            toLeft = converted.size() - used;
        }
        for (const char c : std::string_view(kReplacement, 3)) {
            *to++ = c;
            --toLeft;
        }
        ++in;
        --inLeft;
        ::iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    }
    converted.resize(static_cast<std::size_t>(to - converted.data()));
    // iconv's own output is UTF-8; checked once more, it costs little and promises the answer.
    appendValidUtf8(converted, out);
}

} // namespace clientpick::server
