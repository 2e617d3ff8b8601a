#include "server/StatementKey.h"

namespace clientpick::server {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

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

// The end of a quoted run that opens at i with quote: a doubled quote stands for one.
std::size_t quotedEnd(std::string_view text, std::size_t i, char quote)
{
    for (std::size_t j = i + 1; j < text.size(); ++j) {
        if (text[j] == quote) {
            if (j + 1 < text.size() && text[j + 1] == quote) {
                ++j;
                continue;
            }
            return j + 1;
        }
    }
    return text.size();
}

// A parenthesis or a comma never forms one token with what stands beside it, so a blank beside one
// parts nothing.
bool partsAlone(char c)
{
    return c == '(' || c == ')' || c == ',';
}

} // namespace

std::string statementKey(std::string_view text)
{
    std::string key;
    key.reserve(text.size());
    bool pendingBlank = false;
    std::size_t i = 0;
    const auto blank = [&](char next) {
        if (pendingBlank && !key.empty() && !partsAlone(key.back()) && !partsAlone(next))
            key.push_back(' ');
        pendingBlank = false;
    };
    const auto take = [&](std::size_t end) {
        blank(text[i]);
        key.append(text.substr(i, end - i));
        i = end;
    };
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (isBlank(c)) {
            pendingBlank = true;
            ++i;
        } else if (c == '-' && next == '-') {
            // A line comment ends with its line; the line break is part of it.
            const std::size_t end = text.find('\n', i);
            take(end == std::string_view::npos ? text.size() : end + 1);
        } else if (c == '/' && next == '*') {
            const std::size_t end = text.find("*/", i + 2);
            take(end == std::string_view::npos ? text.size() : end + 2);
        } else if ((c == 'q' || c == 'Q') && next == '\'' && i + 2 < text.size()) {
            const char close = closingDelimiter(text[i + 2]);
            std::size_t end = i + 3;
            while (end + 1 < text.size() && !(text[end] == close && text[end + 1] == '\''))
                ++end;
            take(std::min(text.size(), end + 2));
        } else if (c == '\'' || c == '"') {
            take(quotedEnd(text, i, c));
        } else {
            blank(c);
            // Only ASCII letters change; the bytes of other characters stay as they are.
            key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
            ++i;
        }
    }
    return key;
}

} // namespace clientpick::server
