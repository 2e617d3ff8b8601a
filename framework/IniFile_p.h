#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clientpick::detail {

// The text of an INI file as its lines, for reading values and for changing one value while every
// other byte stays as it was.
//
// A section line holds its name in square brackets; a key line holds the key, "=" and the value. Both
// names compare without regard to letter case; keys and values lose surrounding blanks, and a value
// in matching single or double quotes loses them. The first section of a name and its first key of a
// name count. Lines that are neither (blank lines, ";" comments, garbage bytes) and keys before the
// first section are kept and otherwise ignored. LF and CR LF line ends are both read.
class IniDocument {
public:
    // Reads a file's bytes; any bytes are accepted.
    explicit IniDocument(std::string_view bytes);

    // The value of key in section, or nothing when the section or the key is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // Replaces the key's value in place, or adds the key after the last line of its section, or adds
    // the section with the key at the end. Line breaks inside the value become spaces, since a value is
    // one line.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes.
    std::string Bytes() const;

private:
    struct Line {
        std::string text;
        std::string end; // "\n", "\r\n" or "" for a last line without an end
    };

    int FindSection(std::string_view section) const;
    int SectionEnd(int header) const;
    int FindKey(int header, std::string_view key) const;

    std::vector<Line> m_lines;
    std::string m_newline = "\n";
};

} // namespace clientpick::detail
