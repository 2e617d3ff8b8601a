#pragma once

#include <string>
#include <string_view>

namespace clientpick::server {

// The form of a command text under which results are kept and found again: words outside string
// literals, quoted identifiers and comments in upper case, every run of white space outside them
// one blank, none at either end nor beside a parenthesis or a comma. Two texts with the same key are the same statement
// to the engine (unquoted names and keywords do not depend on case, white space only parts tokens), so the start-up's
// "... Order by 1" and "... ORDER BY 1" are one. Literals (also q'...' and x'...'), quoted identifiers and comments are
// kept byte for byte; a text whose literal, quoted identifier or comment does not end is kept whole from there on.
std::string statementKey(std::string_view text);

} // namespace clientpick::server
