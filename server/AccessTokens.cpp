/*
 * Loads a token file into memory and checks given tokens against that list. The constructor and
 * reload() both go through read(), which hands the text to parse() and throws rather than return
 * an empty list. m_mutex guards m_tokens alone; m_file is const and needs no lock.
 */
#include "server/AccessTokens.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

bool matches(std::string_view given, std::string_view expected)
{
    // The loop covers the expected length only, so for "abcd" against "abc" this starting 1 is
    // what rejects the longer text.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

} // namespace

// m_file is declared before m_tokens, so it is set by the time read() opens it.
AccessTokens::AccessTokens(std::string file)
    : m_file(std::move(file))
    , m_tokens(read())
{
}

std::size_t AccessTokens::reload()
{
    // Read before locking: a throw leaves m_tokens as it was, and accepts() never waits for the
    // file.
    std::vector<std::string> tokens = read();
    std::lock_guard lock(m_mutex);
    m_tokens = std::move(tokens);
    return m_tokens.size();
}

bool AccessTokens::accepts(std::string_view given) const
{
    std::lock_guard lock(m_mutex);
    bool accepted = false;
    for (const std::string& token : m_tokens)
        accepted |= matches(given, token);
    return accepted;
}

std::size_t AccessTokens::size() const
{
    std::lock_guard lock(m_mutex);
    return m_tokens.size();
}

std::vector<std::string> AccessTokens::parse(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r";
    std::vector<std::string> tokens;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t first = line.find_first_not_of(blanks);
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        // For " abc \r" first is 1 and the last non-blank is 3, which gives the 3 characters
        // "abc"; a # further along stays part of the token.
        line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
        tokens.emplace_back(line);
    }
    return tokens;
}

std::vector<std::string> AccessTokens::read() const
{
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        throw ESettingsError("Cannot read " + m_file + ": " + std::strerror(errno));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw ESettingsError("Cannot read " + m_file + ": " + std::strerror(errno));
    std::vector<std::string> tokens = parse(text);
    if (tokens.empty())
        throw ESettingsError("The token file " + m_file + " holds no token");
    return tokens;
}

} // namespace clientpick::server
