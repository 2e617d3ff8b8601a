#include "framework/IniFile.h"

#include "framework/FrameworkErrors.h"
#include "framework/IniFile_p.h"
#include "protocol/TextCodec.h"

#include <QFile>
#include <QSaveFile>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace clientpick {

namespace {

std::string ReadBytes(const std::string& fileName)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(fileName)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Cuts a text to at most `limit` bytes without leaving half of a multi-byte character at the end.
std::string CutText(std::string text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::optional<int> ParseInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (base == 16) {
        // Hexadecimal spells the 32 bits themselves: $FFFFFFFF is -1.
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const auto bits = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude)));
        const std::int64_t value = negative ? -bits : bits;
        if (value < INT32_MIN || value > INT32_MAX)
            return std::nullopt;
        return static_cast<int>(value);
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (magnitude > 0x80000000ull || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

TIniFile::TIniFile(std::string fileName)
    : m_fileName(std::move(fileName))
{
}

std::string TIniFile::ReadString(
    const std::string& section, const std::string& ident, const std::string& defaultValue) const
{
    // The file is the host's, in its code page; the library's texts are UTF-8.
    const detail::TextCodec& codec = detail::TextCodec::host();
    const detail::IniDocument document(ReadBytes(m_fileName));
    const std::optional<std::string> value = document.Value(codec.toHost(section), codec.toHost(ident));
    return CutText(value ? codec.toWire(*value) : defaultValue, MaxValueLength);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const
{
    const std::string text = ReadString(section, ident, "");
    return ParseInteger(text).value_or(defaultValue);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    const detail::TextCodec& codec = detail::TextCodec::host();
    detail::IniDocument document(ReadBytes(m_fileName));
    document.SetValue(codec.toHost(section), codec.toHost(ident), codec.toHost(value));
    const std::string bytes = document.Bytes();

    // A path is bytes, named as the file system names them: not host text.
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(m_fileName)));
    // A writable file in a folder that takes no new file (a program folder with one settings file made
    // writable) is changed in place, as the system's profile services do.
    file.setDirectWriteFallback(true);
    const bool written = file.open(QIODevice::WriteOnly)
        && file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size())
        && file.commit();
    if (!written)
        throw EIniFileException("Unable to write to " + codec.toWire(m_fileName));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    WriteString(section, ident, std::to_string(value));
}

} // namespace clientpick
