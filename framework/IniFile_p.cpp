/*
 * Splits INI bytes into lines that each keep their own line end, so lookups, edits and reassembly
 * all work on the same list. A lookup finds the section header first, then scans up to the next
 * header for the key. Section and key lines are parsed afresh from the stored text each time, so
 * an edit needs no index brought up to date. The parsing helpers return views into the text they
 * are given, which must outlive them.
 */
#include "framework/IniFile_p.h"

#include "protocol/TextCodec.h"

#include <QString>

namespace clientpick::detail {

namespace {

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b)
{
    // The file's names are in the host's code page: two Big5 names must not both read as replacement
    // characters.
    const TextCodec& codec = TextCodec::host();
    const std::string utf8A = codec.toWire(a);
    const std::string utf8B = codec.toWire(b);
    return QString::compare(QString::fromUtf8(utf8A.data(), static_cast<qsizetype>(utf8A.size())),
               QString::fromUtf8(utf8B.data(), static_cast<qsizetype>(utf8B.size())), Qt::CaseInsensitive)
        == 0;
}

// The section name of a section line.
std::optional<std::string_view> SectionName(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    // A missing "]" is tolerated and text after it is ignored: "[Main" and "[ Main ] x" both give
    // "Main".
    if (const auto close = line.find(']'); close != std::string_view::npos)
        line = line.substr(0, close);
    return Trim(line);
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// The key and value of a key line.
std::optional<KeyLine> ParseKeyLine(std::string_view line)
{
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[')
        return std::nullopt;
    // The first "=" splits the line, so "a=b=c" has key "a" and value "b=c".
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view value = Trim(trimmed.substr(equals + 1));
    // The length check keeps a lone quote from counting as both opening and closing. Blanks inside
    // the quotes survive, as trimming came before.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return KeyLine { Trim(trimmed.substr(0, equals)), value };
}

} // namespace

IniDocument::IniDocument(std::string_view bytes)
{
    bool newlineSeen = false;
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        Line line;
        if (lf == std::string_view::npos) {
            line.text = std::string(bytes);
            bytes = {};
        } else {
            // For "a=1\r\nb=2", lf is 4 and the byte before it is CR, so the text is "a=1"; "b=2"
            // then becomes a last line with an empty end.
            const bool crlf = lf > 0 && bytes[lf - 1] == '\r';
            line.text = std::string(bytes.substr(0, crlf ? lf - 1 : lf));
            line.end = crlf ? "\r\n" : "\n";
            bytes.remove_prefix(lf + 1);
            // The first line end found becomes the one given to added lines, even in a file that
            // mixes both kinds.
            if (!newlineSeen) {
                m_newline = line.end;
                newlineSeen = true;
            }
        }
        m_lines.push_back(std::move(line));
    }
}

int IniDocument::FindSection(std::string_view section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (const auto name = SectionName(m_lines[i].text); name && SameName(*name, section))
            return static_cast<int>(i);
    }
    return -1;
}

// Returns the index one past the section's last line, which is the line count for the final
// section. The header must be a valid index.
int IniDocument::SectionEnd(int header) const
{
    size_t i = static_cast<size_t>(header) + 1;
    while (i < m_lines.size() && !SectionName(m_lines[i].text))
        ++i;
    return static_cast<int>(i);
}

int IniDocument::FindKey(int header, std::string_view key) const
{
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (const auto line = ParseKeyLine(m_lines[static_cast<size_t>(i)].text); line && SameName(line->key, key))
            return i;
    }
    return -1;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const
{
    const int header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    const int index = FindKey(header, key);
    if (index < 0)
        return std::nullopt;
    // FindKey returns only lines that ParseKeyLine accepts, so the optional holds a value here.
    return std::string(ParseKeyLine(m_lines[static_cast<size_t>(index)].text)->value);
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    std::string oneLine(value);
    for (char& c : oneLine) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }

    const int header = FindSection(section);
    if (header >= 0) {
        if (const int index = FindKey(header, key); index >= 0) {
            Line& line = m_lines[static_cast<size_t>(index)];
            // Keeps the key's spelling from the file but drops blanks around it and old quotes: '
            // Port = "80"' set to 90 becomes "Port=90".
            line.text = std::string(ParseKeyLine(line.text)->key) + "=" + oneLine;
            return;
        }
        // After the section's last line that is not blank, so blank lines between sections stay put.
        int last = header;
        // With "[A]", "x=1", "" and "[B]", last ends at 1 and the new key goes in at index 2,
        // before the blank line.
        for (int i = header + 1; i < SectionEnd(header); ++i) {
            if (!Trim(m_lines[static_cast<size_t>(i)].text).empty())
                last = i;
        }
        Line& before = m_lines[static_cast<size_t>(last)];
        // Without this, a key added after an unterminated last line would join it. It must precede
        // the insert, which can invalidate the reference.
        if (before.end.empty())
            before.end = m_newline;
        m_lines.insert(m_lines.begin() + last + 1, Line { std::string(key) + "=" + oneLine, m_newline });
        return;
    }
    if (!m_lines.empty() && m_lines.back().end.empty())
        m_lines.back().end = m_newline;
    m_lines.push_back(Line { "[" + std::string(section) + "]", m_newline });
    m_lines.push_back(Line { std::string(key) + "=" + oneLine, m_newline });
}

std::string IniDocument::Bytes() const
{
    std::string bytes;
    // Without edits this gives back exactly the bytes that were read.
    for (const Line& line : m_lines) {
        bytes += line.text;
        bytes += line.end;
    }
    return bytes;
}

} // namespace clientpick::detail
