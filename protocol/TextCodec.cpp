#include "protocol/TextCodec.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "protocol/Utf8.h"

namespace clientpick::detail {

namespace {

std::string normalised(std::string_view codeset)
{
    std::string out;
    for (char c : codeset)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

bool isPassThrough(std::string_view codeset)
{
    const std::string n = normalised(codeset);
    // ANSI_X3.4-1968 is the plain C locale's: byte strings pass through it untouched.
    return n.empty() || n == "UTF8" || n == "ANSIX341968" || n == "ASCII" || n == "USASCII";
}

// Runs one iconv conversion over the whole input; an unconvertible or malformed character becomes
// '?' and the conversion goes on after it, unless `exact` is set: then the answer is nullopt.
// fromUtf8 tells how long a malformed input character is.
std::optional<std::string> convert(iconv_t cd, std::string_view in, bool fromUtf8, bool exact = false)
{
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    auto grow = [&] {
        const std::size_t used = static_cast<std::size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = out.size() - used;
    };
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft > 0) {
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow();
            continue;
        }
        // EILSEQ or EINVAL: replace one input character and carry on.
        if (exact)
            return std::nullopt;
        std::size_t skip = 1;
        if (fromUtf8)
            skip = packet::decodeUtf8(std::string_view(src, srcLeft), 0).len;
        src += skip;
        srcLeft -= skip;
        if (dstLeft < 1)
            grow();
        *dst++ = '?';
        --dstLeft;
    }
    // Flush any shift state of a stateful codeset.
    for (;;) {
        if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1) || errno != E2BIG)
            break;
        grow();
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

} // namespace

struct TextCodec::Converters {
    iconv_t toHost = reinterpret_cast<iconv_t>(-1);
    iconv_t toWire = reinterpret_cast<iconv_t>(-1);
    ~Converters()
    {
        if (toHost != reinterpret_cast<iconv_t>(-1))
            iconv_close(toHost);
        if (toWire != reinterpret_cast<iconv_t>(-1))
            iconv_close(toWire);
    }
};

TextCodec TextCodec::forHostLocale()
{
    return TextCodec(nl_langinfo(CODESET));
}

const TextCodec& TextCodec::host()
{
    static std::mutex lock;
    static std::string codeset;
    static std::unique_ptr<TextCodec> codec;
    const char* current = nl_langinfo(CODESET);
    const std::lock_guard<std::mutex> guard(lock);
    if (!codec || codeset != current) {
        codeset = current;
        codec = std::make_unique<TextCodec>(codeset);
    }
    return *codec;
}

TextCodec::TextCodec(std::string hostCodeset)
    : m_passThrough(isPassThrough(hostCodeset))
    , m_codeset(hostCodeset)
{
    if (m_passThrough)
        return;
    m_converters = std::make_unique<Converters>();
    m_converters->toHost = iconv_open(m_codeset.c_str(), "UTF-8");
    m_converters->toWire = iconv_open("UTF-8", m_codeset.c_str());
    // A codeset that iconv does not know cannot be converted: keep the bytes as they are.
    if (m_converters->toHost == reinterpret_cast<iconv_t>(-1)
        || m_converters->toWire == reinterpret_cast<iconv_t>(-1)) {
        m_converters.reset();
        m_passThrough = true;
    }
}

TextCodec::~TextCodec() = default;
TextCodec::TextCodec(TextCodec&&) noexcept = default;
TextCodec& TextCodec::operator=(TextCodec&&) noexcept = default;

std::string TextCodec::toHost(std::string_view utf8) const
{
    if (m_passThrough)
        return std::string(utf8);
    return *convert(m_converters->toHost, utf8, true);
}

std::optional<std::string> TextCodec::toHostExactly(std::string_view utf8) const
{
    if (m_passThrough)
        return std::string(utf8);
    return convert(m_converters->toHost, utf8, true, true);
}

std::string TextCodec::toWire(std::string_view host) const
{
    if (m_passThrough)
        return std::string(host);
    return *convert(m_converters->toWire, host, false);
}

} // namespace clientpick::detail
