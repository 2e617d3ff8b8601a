#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace clientpick::server {

// The bearer tokens that a request may carry: those of the token file (--token-file), one a line,
// blank lines and lines that begin with # left out. Any one of them is accepted, so an office
// rotates by adding the new token, moving the desks to it, then taking the old one out, each step a
// SIGHUP (reload()) and no restart. The tokens are never written anywhere; errors name the file only.
// Safe to use from several threads: reload() may run while requests are checked.
class AccessTokens {
public:
    // Reads FILE. Throws ESettingsError when it cannot be read or holds no token.
    explicit AccessTokens(std::string file);

    // Reads the file again and returns how many tokens it holds now. Throws ESettingsError, keeping
    // the tokens read before, when it cannot be read or holds none.
    std::size_t reload();

    // Whether the Authorization header's value (after "Bearer ") is one of the tokens. Compares every
    // byte of every token whatever the given one holds, so the time taken tells nothing about how much
    // of a guess was right.
    bool accepts(std::string_view given) const;

    // How many tokens are held.
    std::size_t size() const;

    // The token file's path.
    const std::string& file() const { return m_file; }

    // The tokens of a token file's text: each line with its surrounding blanks (and a CR) trimmed;
    // blank lines and lines that begin with # are left out.
    static std::vector<std::string> parse(std::string_view text);

private:
    std::vector<std::string> read() const;

    const std::string m_file;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_tokens;
};

} // namespace clientpick::server
