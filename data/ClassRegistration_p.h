#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The class registration: which server a class identifier names. Kept apart from the framework's
// settings files on purpose: it reads only, and only what the connection needs.
namespace clientpick::detail {

// One [section] of an INI text with its keys in file order.
struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;

    // The first value of key (names compare without regard to ASCII case).
    std::optional<std::string> value(std::string_view key) const;
};

// Parses INI text: "[name]" starts a section; "key=value" adds a key to the current section, both
// sides trimmed and a value's surrounding double quotes removed; lines starting with ';' or '#',
// blank lines, lines without '=' and keys before the first section are ignored; a UTF-8 byte order
// mark is skipped. A section name that occurs again continues nothing: only its first occurrence
// counts when looked up. Any input is accepted.
std::vector<IniSection> parseIni(std::string_view text);

// The registration files in lookup order: clientpick/classes.ini under $XDG_CONFIG_HOME (default
// $HOME/.config), then under each folder of $XDG_CONFIG_DIRS (default /etc/xdg). Folders that are
// not absolute paths are skipped, as the XDG rules say.
std::vector<std::string> registrationFiles();

// A class's registration: the file it was found in and its section.
struct ClassRegistration {
    std::string file;
    IniSection section;
};

// Looks the class up in the registration files, the first file that holds it winning: by the
// section named guid, or, only when guid is empty, by the first section whose ProgID is progId
// (ASCII case ignored for both). Unreadable files count as absent.
std::optional<ClassRegistration> findClassRegistration(const std::string& guid, const std::string& progId);

} // namespace clientpick::detail
