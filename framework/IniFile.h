#pragma once

#include "framework/TObject.h"

#include <string>

namespace clientpick {

// A settings file in INI format, read and written key by key.
//
// Section and key names compare without regard to letter case. Every read looks at the file as it is
// now; a missing file, section or key gives the default. Every write reaches the file at once: it
// replaces the key's value in place, or adds the key at the end of its section, creating the file and
// the section when they are missing, and keeps every other line of the file. The file is replaced as
// a whole (a temporary file in the same folder, then a rename), so a crash never leaves half a file;
// an existing writable file in a folder that takes no new file is rewritten in place instead.
class TIniFile : public TObject {
public:
    // The longest text that a read returns, in bytes of UTF-8. Texts are UTF-8 here and in the host's
    // code page in the file (section and key names, values).
    static constexpr size_t MaxValueLength = 2047;

    // A settings file at that path; nothing is read or created yet.
    explicit TIniFile(std::string fileName);

    // The path given at construction.
    const std::string& FileName() const { return m_fileName; }

    // The key's value (at most MaxValueLength bytes, never cutting a character in two), or the default
    // when the file, the section or the key is missing. An existing empty value reads as empty.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue) const;
    // The key's value as a whole number: decimal, or hexadecimal after "0x" or "$", with an optional
    // sign in front; a value that is missing or no whole number of 32 bits gives the default.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const;
    // Stores a text (line breaks in it become spaces). EIniFileException "Unable to write to %s" (the
    // path in place of %s) when the file cannot be written; the file is then unchanged.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    // Stores a whole number in decimal; fails like WriteString.
    void WriteInteger(const std::string& section, const std::string& ident, int value);

private:
    std::string m_fileName;
};

} // namespace clientpick
