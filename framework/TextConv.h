#pragma once

#include <QString>
#include <string>

namespace clientpick {

// Strings of the system are in the host's code page, which is the locale's codeset; Qt speaks UTF-16.
// Every crossing between the two goes through these two functions.

// A string of the host's code page as Qt text.
inline QString ToQString(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt text as a string of the host's code page.
inline std::string FromQString(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

} // namespace clientpick
