#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace clientpick {

// Strings of the system are UTF-8, whatever the host's code page: the captions of the design, the
// customers' texts as the server sent them, what the operator types. Qt speaks UTF-16, and every
// crossing between the two goes through these functions. The host's code page is met only at the
// library's own edges (the texts that the host reads, the settings file), through
// detail::TextCodec.

// UTF-8 text as Qt text.
inline QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt text as UTF-8.
inline std::string FromQString(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace clientpick
