#pragma once

#include <string>
#include <string_view>

#include <iconv.h>

namespace clientpick::server {

// Text of a CHARACTER SET NONE column as UTF-8. The engine hands such bytes over as they lie in the
// database, whatever the connection's character set: a legacy database often holds Big5 or another
// code page there, which would go out as invalid UTF-8. With a character set named (NoneCharset), the
// bytes are converted from it; without one they are taken as UTF-8. Either way a byte sequence that
// does not decode becomes U+FFFD, so every text that leaves the server is valid UTF-8.
class NoneText {
public:
    // charset: an iconv name (BIG5, CP950, GBK, WINDOWS-1252, ...), or empty for UTF-8. Throws
    // ESettingsError when this system cannot convert from it.
    explicit NoneText(const std::string& charset);
    ~NoneText();
    NoneText(const NoneText&) = delete;
    NoneText& operator=(const NoneText&) = delete;

    // The bytes as UTF-8; out is overwritten.
    void toUtf8(std::string_view bytes, std::string& out) const;

    // Valid UTF-8 of bytes, each sequence that does not decode written as U+FFFD; appended to out.
    static void appendValidUtf8(std::string_view bytes, std::string& out);

private:
    iconv_t m_converter = reinterpret_cast<iconv_t>(-1);
};

} // namespace clientpick::server
