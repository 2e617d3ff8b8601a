/*
 * Finds a class's entry in INI files below the user's and the system's configuration folders.
 * findClassRegistration walks the paths from registrationFiles, reads each one whole, parses it
 * into sections and returns at the first match, so a user's file shadows the system ones. Nothing
 * is cached: each lookup takes the environment and the files afresh. A file that cannot be opened
 * or is too large is passed over without an error.
 */
#include "data/ClassRegistration_p.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "data/TextFold_p.h"

namespace clientpick::detail {

namespace {

// A registration file is a handful of lines; anything this large is not one.
constexpr std::size_t kMaxFileBytes = 1 << 20;

std::string_view trimmed(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Gives the whole file or nothing: a file that passes the size limit while being read is dropped,
// never cut short.
std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buf[4096];
    // The last block usually comes up short, which fails the read although bytes arrived; without
    // the gcount test the end of the file would be lost.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxFileBytes)
            return std::nullopt;
    }
    return text;
}

void addFolder(std::vector<std::string>& files, std::string_view folder)
{
    if (folder.empty() || folder.front() != '/')
        return;
    std::string path(folder);
    if (path.back() != '/')
        path.push_back('/');
    files.push_back(path + "clientpick/classes.ini");
}

} // namespace

// Searches in file order, so the first of two equal keys wins.
std::optional<std::string> IniSection::value(std::string_view key) const
{
    for (const auto& [k, v] : keys)
        if (text::sameAsciiName(k, key))
            return v;
    return std::nullopt;
}

std::vector<IniSection> parseIni(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<IniSection> sections;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // A '[' line without ']' is ignored, and the keys after it still go to the section before
        // it. Text after the ']' is dropped.
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string_view::npos)
                sections.push_back(IniSection { std::string(trimmed(line.substr(1, close - 1))), {} });
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || sections.empty())
            continue;
        const std::string_view key = trimmed(line.substr(0, eq));
        std::string_view value = trimmed(line.substr(eq + 1));
        // The length test keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (!key.empty())
            sections.back().keys.emplace_back(key, value);
    }
    return sections;
}

std::vector<std::string> registrationFiles()
{
    std::vector<std::string> files;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset, here and for the system folders below.
    if (configHome && *configHome) {
        addFolder(files, configHome);
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        addFolder(files, std::string(home) + "/.config");
    }
    const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view dirs = configDirs && *configDirs ? configDirs : "/etc/xdg";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        addFolder(files, dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return files;
}

std::optional<ClassRegistration> findClassRegistration(const std::string& guid, const std::string& progId)
{
    for (const std::string& file : registrationFiles()) {
        const std::optional<std::string> text = readFile(file);
        if (!text)
            continue;
        std::vector<IniSection> sections = parseIni(*text);
        // A guid that is given decides alone: if no section bears it, the ProgID is not tried as a
        // second chance.
        const auto found = std::find_if(sections.begin(), sections.end(), [&](const IniSection& s) {
            if (!guid.empty())
                return text::sameAsciiName(s.name, guid);
            const std::optional<std::string> id = s.value("ProgID");
            return id && text::sameAsciiName(*id, progId);
        });
        if (found != sections.end())
            return ClassRegistration { file, std::move(*found) };
    }
    return std::nullopt;
}

} // namespace clientpick::detail
