#include "server/SqlText.h"

#include <cctype>

#include <ibase.h>

namespace clientpick::server {

namespace {

bool isWordStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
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

// Walks the tokens of a text: white space and comments are skipped, literals and quoted identifiers
// are one token each.
class Lexer {
public:
    explicit Lexer(std::string_view text)
        : m_text(text)
    {
    }

    // Skips white space and comments; false at the end of the text.
    bool skipBlank()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else if (c == '-' && next(1) == '-') {
                const std::size_t end = m_text.find('\n', m_pos);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (c == '/' && next(1) == '*') {
                const std::size_t end = m_text.find("*/", m_pos + 2);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 2;
            } else {
                return true;
            }
        }
        return false;
    }

    // Reads the token at the current position (after skipBlank). Returns the word for a word token,
    // an empty text otherwise; sets semicolon for a ';'.
    std::string token(bool& semicolon)
    {
        semicolon = false;
        const char c = m_text[m_pos];
        if ((c == 'q' || c == 'Q') && next(1) == '\'' && m_pos + 2 < m_text.size()) {
            const char close = closingDelimiter(m_text[m_pos + 2]);
            std::size_t end = m_pos + 3;
            while (end + 1 < m_text.size() && !(m_text[end] == close && m_text[end + 1] == '\''))
                ++end;
            m_pos = std::min(m_text.size(), end + 2);
            return {};
        }
        if (isWordStart(c)) {
            std::string word;
            while (m_pos < m_text.size() && isWordChar(m_text[m_pos]))
                word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(m_text[m_pos++]))));
            return word;
        }
        if (c == '\'' || c == '"') {
            // A doubled quote inside stands for one quote.
            ++m_pos;
            while (m_pos < m_text.size()) {
                if (m_text[m_pos] == c) {
                    if (next(1) == c) {
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                ++m_pos;
            }
            return {};
        }
        semicolon = c == ';';
        ++m_pos;
        return {};
    }

    // The offset of the next character to read.
    std::size_t pos() const { return m_pos; }

private:
    char next(std::size_t ahead) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool leads(const SqlTextShape& shape, std::initializer_list<const char*> words)
{
    std::size_t i = 0;
    for (const char* w : words) {
        if (i >= shape.leadingWords.size() || shape.leadingWords[i] != w)
            return false;
        ++i;
    }
    return true;
}

std::string firstWords(const SqlTextShape& shape, std::size_t count)
{
    std::string name;
    for (std::size_t i = 0; i < count && i < shape.leadingWords.size(); ++i)
        name += (i ? " " : "") + shape.leadingWords[i];
    return name;
}

// Rewrites the SUBSTR calls of text into out; false when one of them is not a plain call with three
// arguments, which leaves the whole text to the engine as it stands.
bool rewriteSubstrCalls(std::string_view text, std::string& out)
{
    Lexer lexer(text);
    std::size_t copied = 0;
    char previous = '\0';
    while (lexer.skipBlank()) {
        const std::size_t start = lexer.pos();
        const char first = text[start];
        bool semicolon = false;
        const std::string word = lexer.token(semicolon);
        // A qualified name (PACKAGE.SUBSTR) is some other function.
        const bool call = word == "SUBSTR" && previous != '.';
        previous = word.empty() ? first : 'a';
        if (!call)
            continue;
        if (!lexer.skipBlank() || text[lexer.pos()] != '(')
            continue;
        lexer.token(semicolon);
        std::vector<std::string_view> arguments;
        std::size_t argumentStart = lexer.pos();
        int depth = 0;
        for (;;) {
            if (!lexer.skipBlank())
                return false;
            const std::size_t at = lexer.pos();
            const char c = text[at];
            lexer.token(semicolon);
            if (c == '(') {
                ++depth;
            } else if (c == ')' && depth > 0) {
                --depth;
            } else if ((c == ')' || c == ',') && depth == 0) {
                arguments.push_back(text.substr(argumentStart, at - argumentStart));
                argumentStart = lexer.pos();
                if (c == ')')
                    break;
            }
        }
        if (arguments.size() != 3)
            return false;
        std::string rewritten[3];
        for (int i = 0; i < 3; ++i) {
            if (inspectSqlText(arguments[i]).empty || !rewriteSubstrCalls(arguments[i], rewritten[i]))
                return false;
        }
        out.append(text.substr(copied, start - copied));
        // Each argument stays one value in its parentheses, whatever expression it is.
        out += "SUBSTRING((" + rewritten[0] + ") FROM (" + rewritten[1] + ") FOR (" + rewritten[2] + "))";
        copied = lexer.pos();
        previous = ')';
    }
    out.append(text.substr(copied));
    return true;
}

} // namespace

std::string builtinSubstringText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 32);
    if (!rewriteSubstrCalls(text, out))
        return std::string(text);
    return out;
}

SqlTextShape inspectSqlText(std::string_view text)
{
    SqlTextShape shape;
    Lexer lexer(text);
    bool collecting = true;
    bool afterSemicolon = false;
    while (lexer.skipBlank()) {
        if (afterSemicolon) {
            shape.textAfterSemicolon = true;
            break;
        }
        shape.empty = false;
        bool semicolon = false;
        std::string word = lexer.token(semicolon);
        if (collecting && !word.empty() && shape.leadingWords.size() < 3)
            shape.leadingWords.push_back(std::move(word));
        else
            collecting = false;
        afterSemicolon = semicolon;
    }
    return shape;
}

std::string statementKindName(unsigned statementType, const SqlTextShape& shape)
{
    if (leads(shape, { "EXECUTE" }))
        return firstWords(shape, 2);
    if (leads(shape, { "UPDATE", "OR", "INSERT" }))
        return "UPDATE OR INSERT";
    switch (statementType) {
    case isc_info_sql_stmt_select:
        return shape.leadingWords.empty() ? "SELECT" : shape.leadingWords.front();
    case isc_info_sql_stmt_insert:
        return "INSERT";
    case isc_info_sql_stmt_update:
        return "UPDATE";
    case isc_info_sql_stmt_delete:
        return "DELETE";
    case isc_info_sql_stmt_ddl:
        if (leads(shape, { "CREATE", "OR", "ALTER" }))
            return "CREATE OR ALTER";
        return shape.leadingWords.empty() ? "DDL" : shape.leadingWords.front();
    case isc_info_sql_stmt_get_segment:
    case isc_info_sql_stmt_put_segment:
        return "BLOB SEGMENT";
    case isc_info_sql_stmt_exec_procedure:
        return shape.leadingWords.empty() ? "EXECUTE PROCEDURE" : shape.leadingWords.front();
    case isc_info_sql_stmt_start_trans:
        return "SET TRANSACTION";
    case isc_info_sql_stmt_commit:
        return "COMMIT";
    case isc_info_sql_stmt_rollback:
        return "ROLLBACK";
    case isc_info_sql_stmt_select_for_upd:
        return "SELECT ... FOR UPDATE";
    case isc_info_sql_stmt_set_generator:
        return "SET GENERATOR";
    case isc_info_sql_stmt_savepoint:
        return "SAVEPOINT";
    default:
        return shape.leadingWords.empty() ? "unknown" : shape.leadingWords.front();
    }
}

bool isPlainSelect(unsigned statementType, const SqlTextShape& shape)
{
    return statementType == isc_info_sql_stmt_select && (leads(shape, { "SELECT" }) || leads(shape, { "WITH" }));
}

std::string refusedKindMessage(const std::string& kindName)
{
    const bool vowel
        = !kindName.empty() && std::string_view("AEIOUaeiou").find(kindName.front()) != std::string_view::npos;
    return "Only SELECT statements are allowed; this text is " + std::string(vowel ? "an " : "a ") + kindName
        + " statement";
}

} // namespace clientpick::server
