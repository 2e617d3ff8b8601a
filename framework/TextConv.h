#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "protocol/TextCodec.h"

namespace clientpick {

// Strings of the system are in the host's code page, which is the locale's codeset; Qt speaks UTF-16.
// Every crossing between the two goes through these functions, and through the same converter that
// the data layer uses (Qt's "local 8-bit" is UTF-8 on Unix whatever the locale, so it is never
// used for host text). Under a UTF-8 or the plain C locale the text only goes through Qt's UTF-8
// decoder, as it always did.

// A string of the host's code page as Qt text.
inline QString ToQString(std::string_view text)
{
    const detail::TextCodec& codec = detail::TextCodec::host();
    if (codec.passThrough())
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const std::string utf8 = codec.toWire(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Qt text as a string of the host's code page.
inline std::string FromQString(const QString& text)
{
    const detail::TextCodec& codec = detail::TextCodec::host();
    const QByteArray utf8 = text.toUtf8();
    if (codec.passThrough())
        return utf8.toStdString();
    return codec.toHost(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Text written in this program's source (UTF-8: the captions of a form's design) in the host's
// code page, for the controls that hold it.
inline std::string HostText(std::string_view utf8)
{
    return detail::TextCodec::host().toHost(utf8);
}

} // namespace clientpick
