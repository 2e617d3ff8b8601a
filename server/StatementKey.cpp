#include "server/StatementKey.h"

#include <limits>

namespace clientpick::server {

namespace {

// A parenthesis or a comma never forms one token with what stands beside it, so a blank beside one
// parts nothing.
bool partsAlone(char c)
{
    return c == '(' || c == ')' || c == ',';
}

} // namespace

std::string statementKey(std::string_view text)
{
    return statementKey(SqlTokenStream(text, std::numeric_limits<std::size_t>::max()));
}

std::string statementKey(const SqlTokenStream& sql)
{
    const std::string_view text = sql.text;
    const SqlLexer::Result& read = sql.read;
    // The engine stops at a NUL wherever it stands: such a text is one statement only with itself.
    if (read.error == SqlLexer::Error::NulCharacter)
        return std::string(text);
    std::string key;
    key.reserve(text.size());
    bool pendingBlank = false;
    const auto append = [&](std::string_view bytes, bool upper) {
        if (pendingBlank && !key.empty() && !partsAlone(key.back()) && !partsAlone(bytes.front()))
            key.push_back(' ');
        pendingBlank = false;
        for (const char c : bytes) {
            // Only ASCII letters change; the bytes of other characters stay as they are.
            key.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
    };
    // What lies between two tokens is white space and comments. The comments are kept byte for
    // byte, with the line break that ends a line comment, so that no comment can take in the tokens
    // after it; the white space around them is one blank.
    const auto gap = [&](std::size_t begin, std::size_t end) {
        std::size_t first = begin;
        while (first < end && SqlLexer::isBlank(text[first]))
            ++first;
        std::size_t last = end;
        while (last > first && SqlLexer::isBlank(text[last - 1]))
            --last;
        if (first > begin)
            pendingBlank = true;
        if (first == last)
            return;
        if (last < end && (text[last] == '\r' || text[last] == '\n'))
            ++last;
        append(text.substr(first, last - first), false);
        if (last < end)
            pendingBlank = true;
    };
    std::size_t at = 0;
    for (const SqlToken& token : read.tokens) {
        gap(at, token.begin);
        const bool exact = token.kind == SqlToken::Kind::String || token.kind == SqlToken::Kind::QuotedName;
        append(text.substr(token.begin, token.end - token.begin), !exact);
        at = token.end;
    }
    if (read.error == SqlLexer::Error::None) {
        gap(at, text.size());
    } else {
        // A literal, quoted name or comment that does not end is kept whole from where it starts.
        gap(at, read.errorOffset);
        append(text.substr(read.errorOffset), false);
    }
    return key;
}

} // namespace clientpick::server
