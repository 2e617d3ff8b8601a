/*
 * Cuts a text into tokens in a single forward pass. The index stands at the start of the next
 * blank, comment or token, and the branch that recognises it moves the index just past it; blanks
 * and comments leave no token. Order matters among the branches, since comments and q-literals
 * begin with bytes that later branches would also take. The first error stops the reading, and
 * tokens cut before it stay in the result. Character tests are plain ASCII ranges, so the locale
 * has no influence.
 */
#include "server/SqlLexer.h"

namespace clientpick::server {

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Digits, _ and $ may continue a word but not begin one: $A gives the symbol $ and then the word
// A.
bool isWordPart(char c)
{
    return isLetter(c) || isDigit(c) || c == '_' || c == '$';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A delimiter without a partner closes itself, so q'!it's!' ends at the second exclamation mark
// and its quote.
char closingDelimiter(char open)
{
    switch (open) {
    case '(':
        return ')';
    case '[':
        return ']';
    case '{':
        return '}';
    case '<':
        return '>';
    default:
        return open;
    }
}

} // namespace

SqlLexer::Result SqlLexer::read(std::string_view text, std::size_t maxTokens)
{
    Result result;
    const std::size_t n = text.size();
    // A NUL anywhere ends the reading: the engine would stop at it between tokens and read on in a
    // literal, so the only reading both sides share is none.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        result.error = Error::NulCharacter;
        result.errorOffset = nul;
        return result;
    }
    // This only records the error; the caller must return straight after it.
    auto fail = [&result](Error error, std::size_t at) {
        result.error = error;
        result.errorOffset = at;
    };
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (isBlank(c)) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            i += 2;
            // The line end is left for the blank branch, and a comment that runs to the end of the
            // text is no error.
            while (i < n && text[i] != '\r' && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) {
                fail(Error::UnendedComment, i);
                return result;
            }
            i = close + 2;
            continue;
        }
        // The limit is tested only where a token begins, so blanks and comments after the last
        // allowed token do no harm. With a limit of 2, "a b --c" is read whole, while "a b c"
        // fails at offset 4.
        if (result.tokens.size() == maxTokens) {
            fail(Error::TooManyTokens, i);
            return result;
        }
        SqlToken token;
        token.begin = i;
        // This must come before the word branch, which would take the q as a name and leave the
        // literal to the ordinary quote rules.
        if ((c == 'q' || c == 'Q') && i + 1 < n && text[i + 1] == '\'') {
            // q'Xtext X': the delimiter is one byte; a byte above 127 would be part of a character.
            if (i + 2 >= n || static_cast<unsigned char>(text[i + 2]) > 127) {
                fail(Error::UnendedString, i);
                return result;
            }
            const char close = closingDelimiter(text[i + 2]);
            std::size_t j = i + 3;
            // Only the delimiter and quote together end the literal: in q'{it's}' the quote at
            // offset 5 is passed over, j stops at the brace at 7, and the token ends at 9.
            while (j + 1 < n && !(text[j] == close && text[j + 1] == '\''))
                ++j;
            if (j + 1 >= n) {
                fail(Error::UnendedString, i);
                return result;
            }
            token.kind = SqlToken::Kind::String;
            i = j + 2;
        } else if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            std::string name;
            for (;;) {
                if (j >= n) {
                    fail(c == '\'' ? Error::UnendedString : Error::UnendedName, i);
                    return result;
                }
                if (text[j] == c) {
                    // A doubled quote is content, so 'it''s' is one token and "A""B" gets the name
                    // A"B. Only names are collected; a literal is known by its byte range alone.
                    if (j + 1 < n && text[j + 1] == c) {
                        if (c == '"')
                            name.push_back(c);
                        j += 2;
                        continue;
                    }
                    break;
                }
                if (c == '"')
                    name.push_back(text[j]);
                ++j;
            }
            token.kind = c == '\'' ? SqlToken::Kind::String : SqlToken::Kind::QuotedName;
            token.name = std::move(name);
            i = j + 1;
        } else if (isLetter(c)) {
            token.kind = SqlToken::Kind::Word;
            while (i < n && isWordPart(text[i]))
                token.name.push_back(upper(text[i++]));
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(text[i + 1]))) {
            token.kind = SqlToken::Kind::Number;
            // A hex digit must follow the x; otherwise 0xG is the number 0 and then the word XG.
            if (c == '0' && i + 2 < n && (text[i + 1] == 'x' || text[i + 1] == 'X') && isHexDigit(text[i + 2])) {
                i += 2;
                while (i < n && isHexDigit(text[i]))
                    ++i;
            } else {
                // For .5 this loop takes nothing and the point is consumed next. A second point
                // ends the number, so 1.2.3 becomes 1.2 and .3.
                while (i < n && isDigit(text[i]))
                    ++i;
                if (i < n && text[i] == '.') {
                    ++i;
                    while (i < n && isDigit(text[i]))
                        ++i;
                }
                if (i < n && (text[i] == 'e' || text[i] == 'E')) {
                    // The exponent is tried with a separate index, and i moves only once a digit
                    // is found: 1e-3 is one token, while 1e- gives the number 1, the word E and
                    // the symbol -.
                    std::size_t j = i + 1;
                    if (j < n && (text[j] == '+' || text[j] == '-'))
                        ++j;
                    if (j < n && isDigit(text[j])) {
                        i = j;
                        while (i < n && isDigit(text[i]))
                            ++i;
                    }
                }
            }
        } else {
            // Taking whatever byte is left ensures that the loop moves on. A character of several
            // bytes outside quotes and comments becomes one symbol for each byte.
            token.kind = SqlToken::Kind::Symbol;
            token.symbol = c;
            ++i;
        }
        token.end = i;
        result.tokens.push_back(std::move(token));
    }
    return result;
}

} // namespace clientpick::server
