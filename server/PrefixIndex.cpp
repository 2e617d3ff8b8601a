#include "server/PrefixIndex.h"

#include <charconv>
#include <vector>

#include "protocol/CustomerRecord.h"
#include "server/SqlLexer.h"

namespace clientpick::server {

namespace {

struct Token {
    enum class Kind { Word, Number, Symbol, Other };
    Kind kind = Kind::Other;
    std::string text; // a word in upper case, a quoted identifier as it is between its quotes
};

// The tokens of an expression without white space and comments; nothing when a literal, a quoted
// identifier or a comment does not end.
std::optional<std::vector<Token>> tokens(std::string_view text)
{
    // An index expression is short; one that is not cannot be the dialog's.
    SqlLexer::Result read = SqlLexer::read(text, 64);
    if (read.error != SqlLexer::Error::None)
        return std::nullopt;
    std::vector<Token> out;
    out.reserve(read.tokens.size());
    for (SqlToken& t : read.tokens) {
        switch (t.kind) {
        case SqlToken::Kind::Word:
        case SqlToken::Kind::QuotedName:
            // A quoted identifier names itself exactly.
            out.push_back({ Token::Kind::Word, std::move(t.name) });
            break;
        case SqlToken::Kind::Number:
            out.push_back({ Token::Kind::Number, std::string(text.substr(t.begin, t.end - t.begin)) });
            break;
        case SqlToken::Kind::Symbol:
            out.push_back({ Token::Kind::Symbol, std::string(1, t.symbol) });
            break;
        case SqlToken::Kind::String:
            // A literal is never part of a prefix index.
            out.push_back({ Token::Kind::Other, {} });
            break;
        }
    }
    return out;
}

bool isSymbol(const Token& t, char c)
{
    return t.kind == Token::Kind::Symbol && t.text.size() == 1 && t.text[0] == c;
}

// Takes away parentheses that hold a single token and are no call's, "(CUST_NAME)" or "(1)", and
// those around the whole expression.
void dropRedundantParentheses(std::vector<Token>& t)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i + 2 < t.size(); ++i) {
            // After a name a parenthesis opens a call; after SUBSTRING's own words it does not.
            const bool call
                = i > 0 && t[i - 1].kind == Token::Kind::Word && t[i - 1].text != "FROM" && t[i - 1].text != "FOR";
            if (!call && isSymbol(t[i], '(') && !isSymbol(t[i + 1], '(') && !isSymbol(t[i + 1], ')')
                && isSymbol(t[i + 2], ')')) {
                t.erase(t.begin() + static_cast<std::ptrdiff_t>(i + 2));
                t.erase(t.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            }
        }
        if (t.size() >= 2 && isSymbol(t.front(), '(') && isSymbol(t.back(), ')')) {
            // Only when the first parenthesis closes at the very end.
            int depth = 0;
            std::size_t closes = 0;
            for (std::size_t i = 0; i < t.size(); ++i) {
                depth += isSymbol(t[i], '(') ? 1 : isSymbol(t[i], ')') ? -1 : 0;
                if (depth == 0) {
                    closes = i;
                    break;
                }
            }
            if (closes == t.size() - 1) {
                t.pop_back();
                t.erase(t.begin());
                changed = true;
            }
        }
    }
}

std::optional<unsigned> number(const Token& t)
{
    if (t.kind != Token::Kind::Number)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), value);
    if (error != std::errc() || end != t.text.data() + t.text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<PrefixExpression> readPrefixExpression(std::string_view source)
{
    std::optional<std::vector<Token>> found = tokens(source);
    if (!found)
        return std::nullopt;
    std::vector<Token>& t = *found;
    dropRedundantParentheses(t);
    // SUBSTRING ( field FROM 1 FOR n )  or  SUBSTR ( field , 1 , n )
    if (t.size() != 8 || t[0].kind != Token::Kind::Word || !isSymbol(t[1], '(') || t[2].kind != Token::Kind::Word
        || !isSymbol(t[7], ')'))
        return std::nullopt;
    PrefixExpression expression;
    expression.field = t[2].text;
    if (t[0].text == "SUBSTRING" && t[3].kind == Token::Kind::Word && t[3].text == "FROM"
        && t[5].kind == Token::Kind::Word && t[5].text == "FOR") {
        expression.builtin = true;
    } else if (t[0].text == "SUBSTR" && isSymbol(t[3], ',') && isSymbol(t[5], ',')) {
        expression.builtin = false;
    } else {
        return std::nullopt;
    }
    const std::optional<unsigned> start = number(t[4]);
    const std::optional<unsigned> length = number(t[6]);
    if (start != 1u || !length || *length == 0)
        return std::nullopt;
    expression.length = *length;
    return expression;
}

std::string prefixIndexStatement(const std::string& name, const PrefixExpression& expression)
{
    const std::string n = std::to_string(expression.length);
    const std::string call = expression.builtin ? "SUBSTRING(" + expression.field + " FROM 1 FOR " + n + ")"
                                                : "SUBSTR(" + expression.field + ",1," + n + ")";
    return "CREATE INDEX " + name + " ON " + std::string(packet::kCustomerTable) + " COMPUTED BY (" + call + ")";
}

} // namespace clientpick::server
