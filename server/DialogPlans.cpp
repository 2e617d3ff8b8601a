#include "server/DialogPlans.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "server/SqlText.h"

namespace clientpick::server {

namespace {

// Words are folded to upper case, so later comparisons ignore the case of keywords and names,
// while literals keep theirs. The offset is the byte index of the token's first character in the
// source text, which for a literal is its opening quote.
struct Token {
    enum class Kind { Word, Number, Literal, Symbol };
    Kind kind = Kind::Symbol;
    std::string text; // a word in upper case, a literal's value, a symbol's character
    std::size_t offset = 0;
};

// The tokens of a text that holds only what the dialog writes: words, whole numbers, plain string
// literals and the symbols ( ) , = * + -, with white space between them. Anything else (comments,
// quoted identifiers, q'...' and x'...' literals, other numbers or symbols) gives nothing: such a
// text is no dialog statement.
std::optional<std::vector<Token>> dialogTokens(const SqlTokenStream& sql)
{
    const std::string_view text = sql.text;
    const SqlLexer::Result& read = sql.read;
    if (read.error != SqlLexer::Error::None)
        return std::nullopt;
    const auto onlyBlanks = [text](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!SqlLexer::isBlank(text[i]))
                return false;
        }
        return true;
    };
    std::vector<Token> out;
    std::size_t at = 0;
    SqlToken::Kind previous = SqlToken::Kind::Symbol;
    for (const SqlToken& t : read.tokens) {
        // Bytes between tokens that are no white space are a comment.
        if (!onlyBlanks(at, t.begin))
            return std::nullopt;
        const bool touches = !out.empty() && at == t.begin;
        const std::string_view bytes = text.substr(t.begin, t.end - t.begin);
        switch (t.kind) {
        case SqlToken::Kind::Word:
            // 12AB is no whole number.
            if (touches && previous == SqlToken::Kind::Number)
                return std::nullopt;
            out.push_back({ Token::Kind::Word, t.name, t.begin });
            break;
        case SqlToken::Kind::Number:
            for (const char c : bytes) {
                if (c < '0' || c > '9')
                    return std::nullopt;
            }
            out.push_back({ Token::Kind::Number, std::string(bytes), t.begin });
            break;
        case SqlToken::Kind::String: {
            // q'...' is a literal of its own kind, x'...' not the word X and a literal.
            if (bytes.front() != '\'' || (touches && previous == SqlToken::Kind::Word))
                return std::nullopt;
            Token literal { Token::Kind::Literal, {}, t.begin };
            for (std::size_t i = 1; i + 1 < bytes.size(); ++i) {
                literal.text.push_back(bytes[i]);
                if (bytes[i] == '\'')
                    ++i;
            }
            out.push_back(std::move(literal));
            break;
        }
        case SqlToken::Kind::QuotedName:
            return std::nullopt;
        case SqlToken::Kind::Symbol:
            if (std::string_view("(),=*+-").find(t.symbol) == std::string_view::npos)
                return std::nullopt;
            out.push_back({ Token::Kind::Symbol, std::string(1, t.symbol), t.begin });
            break;
        }
        previous = t.kind;
        at = t.end;
    }
    if (!onlyBlanks(at, text.size()))
        return std::nullopt;
    return out;
}

// Matches tokens one by one from the start.
class Matcher {
public:
    // Keeps a reference to the tokens, so the vector must outlive the matcher.
    explicit Matcher(const std::vector<Token>& tokens)
        : m_tokens(tokens)
    {
    }

    bool word(const char* w)
    {
        if (m_at < m_tokens.size() && m_tokens[m_at].kind == Token::Kind::Word && m_tokens[m_at].text == w) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool symbol(char c)
    {
        if (m_at < m_tokens.size() && m_tokens[m_at].kind == Token::Kind::Symbol && m_tokens[m_at].text[0] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // A plain identifier: a word that is not one of the keywords a dialog statement holds, nor one of
    // the engine's context variables, pseudo-columns and literal words, which stand where a column
    // can but hold a value of the moment, the attachment or the record (CURRENT_TIME,
    // CURRENT_TRANSACTION, RDB$DB_KEY, ...).
    std::optional<std::string> name()
    {
        if (m_at >= m_tokens.size() || m_tokens[m_at].kind != Token::Kind::Word)
            return std::nullopt;
        const std::string& w = m_tokens[m_at].text;
        for (const char* keyword :
            { "SELECT", "FROM", "WHERE", "GROUP", "ORDER", "BY", "AS", "PLAN", "FIRST", "SKIP", "SUBSTR", "COUNT",
                "AND", "OR", "NOT", "UNION", "JOIN", "CURRENT_CONNECTION", "CURRENT_DATE", "CURRENT_ROLE",
                "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_TRANSACTION", "CURRENT_USER", "LOCALTIME",
                "LOCALTIMESTAMP", "USER", "ROW_COUNT", "SQLCODE", "GDSCODE", "SQLSTATE", "INSERTING", "UPDATING",
                "DELETING", "NEW", "OLD", "NULL", "TRUE", "FALSE", "UNKNOWN", "RDB$DB_KEY", "RDB$RECORD_VERSION" }) {
            if (w == keyword)
                return std::nullopt;
        }
        return m_tokens[m_at++].text;
    }
    std::optional<std::string> number(bool signAllowed)
    {
        std::string sign;
        const std::size_t start = m_at;
        if (signAllowed && (symbol('+') || symbol('-')))
            sign = m_tokens[m_at - 1].text;
        if (m_at < m_tokens.size() && m_tokens[m_at].kind == Token::Kind::Number)
            return sign + m_tokens[m_at++].text;
        m_at = start;
        return std::nullopt;
    }
    std::optional<std::string> literal()
    {
        if (m_at < m_tokens.size() && m_tokens[m_at].kind == Token::Kind::Literal)
            return m_tokens[m_at++].text;
        return std::nullopt;
    }
    // SUBSTR ( field , 1 , n ): the field and n.
    std::optional<std::pair<std::string, std::string>> prefixCall()
    {
        if (!word("SUBSTR") || !symbol('('))
            return std::nullopt;
        const std::optional<std::string> field = name();
        if (!field || !symbol(',') || number(false) != "1" || !symbol(','))
            return std::nullopt;
        const std::optional<std::string> n = number(true);
        if (!n || !symbol(')'))
            return std::nullopt;
        return std::make_pair(*field, *n);
    }
    bool atEnd() const { return m_at == m_tokens.size(); }
    std::size_t offset() const { return m_tokens[m_at].offset; }

private:
    const std::vector<Token>& m_tokens;
    std::size_t m_at = 0;
};

// Reverses the unescaping done by the tokenizer: O'H becomes 'O''H', so a quote in the value
// cannot end the literal early.
std::string quoted(std::string_view value)
{
    std::string out = "'";
    for (char c : value) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    return out + "'";
}

} // namespace

DialogStatement recogniseDialogStatement(std::string_view text)
{
    return recogniseDialogStatement(SqlTokenStream(text, std::numeric_limits<std::size_t>::max()));
}

DialogStatement recogniseDialogStatement(const SqlTokenStream& sql)
{
    const std::string_view text = sql.text;
    DialogStatement s;
    const std::optional<std::vector<Token>> tokens = dialogTokens(sql);
    if (!tokens)
        return s;
    // SELECT First n Skip m * FROM table
    {
        Matcher m(*tokens);
        if (m.word("SELECT") && m.word("FIRST") && m.number(false) && m.word("SKIP") && m.number(false) && m.symbol('*')
            && m.word("FROM")) {
            if (const std::optional<std::string> table = m.name(); table && m.atEnd()) {
                s.kind = DialogStatement::Kind::Sample;
                s.table = *table;
                s.insertAt = text.size();
                return s;
            }
        }
    }
    // SELECT SUBSTR(f,1,n) AS ID,COUNT(*) FROM table GROUP BY SUBSTR(f,1,n) [ORDER BY 1]
    {
        Matcher m(*tokens);
        if (m.word("SELECT")) {
            const auto selected = m.prefixCall();
            if (selected && m.word("AS") && m.word("ID") && m.symbol(',') && m.word("COUNT") && m.symbol('(')
                && m.symbol('*') && m.symbol(')') && m.word("FROM")) {
                const std::optional<std::string> table = m.name();
                if (table && m.word("GROUP") && m.word("BY") && m.prefixCall() == selected) {
                    s.table = *table;
                    s.field = selected->first;
                    if (m.atEnd()) {
                        s.insertAt = text.size();
                        s.kind = DialogStatement::Kind::Group;
                        return s;
                    }
                    s.insertAt = m.offset();
                    if (m.word("ORDER") && m.word("BY") && m.number(false) == "1" && m.atEnd()) {
                        s.kind = DialogStatement::Kind::Group;
                        return s;
                    }
                    return DialogStatement();
                }
            }
        }
    }
    // SELECT * FROM table WHERE substr(f,1,n) = 'id' ORDER BY f
    {
        Matcher m(*tokens);
        if (m.word("SELECT") && m.symbol('*') && m.word("FROM")) {
            const std::optional<std::string> table = m.name();
            if (table && m.word("WHERE")) {
                const auto prefix = m.prefixCall();
                if (prefix && m.symbol('=')) {
                    const std::optional<std::string> id = m.literal();
                    if (id && !m.atEnd()) {
                        const std::size_t orderAt = m.offset();
                        if (m.word("ORDER") && m.word("BY") && m.name() == prefix->first && m.atEnd()) {
                            s.kind = DialogStatement::Kind::Member;
                            s.table = *table;
                            s.field = prefix->first;
                            s.groupId = *id;
                            s.insertAt = orderAt;
                            return s;
                        }
                    }
                }
            }
        }
    }
    return DialogStatement();
}

// For a group over CUSTOMER ending in ORDER BY 1, the result reads PLAN SORT (CUSTOMER NATURAL)
// ORDER BY 1. Statements of other kinds, and members whose field is not flagged as binary text,
// come back unchanged.
std::string dialogPlanText(std::string_view text, const DialogStatement& s, bool fieldIsBinaryText)
{
    std::string clause;
    if (s.kind == DialogStatement::Kind::Group) {
        clause = "PLAN SORT (" + s.table + " NATURAL)";
    } else if (s.kind == DialogStatement::Kind::Member && fieldIsBinaryText) {
        // SUBSTRING(f FROM 1 FOR n) = id compares with trailing blanks ignored: the prefix of f is id
        // without its trailing blanks, then blanks. So every row of the group starts with that.
        std::string_view prefix = s.groupId;
        while (!prefix.empty() && prefix.back() == ' ')
            prefix.remove_suffix(1);
        // The original equality stays in place and this is joined with AND, so it can only narrow
        // the rows. The id 'ab  ' gives STARTING WITH 'ab'; keeping the blanks would lose a row
        // whose field is just ab.
        clause = "AND " + s.field + " STARTING WITH " + quoted(prefix);
    } else {
        return std::string(text);
    }
    std::string out(text.substr(0, s.insertAt));
    if (!out.empty() && out.back() != ' ')
        out.push_back(' ');
    out += clause;
    if (s.insertAt < text.size())
        out.push_back(' ');
    out.append(text.substr(s.insertAt));
    return out;
}

std::string textToRun(
    const SqlTokenStream& sql, const DialogStatement& s, bool withPlan, bool fieldIsBinaryText, bool builtin)
{
    if (!builtin)
        return withPlan ? dialogPlanText(sql.text, s, fieldIsBinaryText) : std::string(sql.text);
    std::string text = builtinSubstringText(sql);
    if (!withPlan)
        return text;
    // A dialog statement calls SUBSTR only before where its clause goes, and the rewrite leaves the
    // rest of the text as it is: the clause goes in as far from the end as in the text as written.
    const std::size_t tail = sql.text.size() - std::min(s.insertAt, sql.text.size());
    if (std::string_view(text).ends_with(sql.text.substr(sql.text.size() - tail))) {
        DialogStatement moved = s;
        moved.insertAt = text.size() - tail;
        return dialogPlanText(text, moved, fieldIsBinaryText);
    }
    return builtinSubstringText(dialogPlanText(sql.text, s, fieldIsBinaryText));
}

} // namespace clientpick::server
