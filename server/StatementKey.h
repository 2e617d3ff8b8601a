#pragma once

#include <string>
#include <string_view>

#include "server/SqlLexer.h"

namespace clientpick::server {

// The form of a command text under which results are kept and found again, built from SqlLexer's
// tokens: words and numbers in upper case, every run of white space one blank, none at either end nor
// beside a parenthesis or a comma. Two texts with the same key are the same statement to the engine
// (unquoted names and keywords do not depend on case, white space only parts tokens), so the
// start-up's "... Order by 1" and "... ORDER BY 1" are one. Literals (also q'...' and x'...'), quoted
// identifiers and comments are kept byte for byte, a line comment with the line break that ends it;
// a text whose literal, quoted identifier or comment does not end is kept whole from there on, and a
// text with a NUL byte is its own key.
std::string statementKey(std::string_view text);
// The same from tokens already read; a stream cut off at its limit of tokens is kept whole from
// there on, as an unended literal is.
std::string statementKey(const SqlTokenStream& sql);

} // namespace clientpick::server
