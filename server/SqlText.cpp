#include "server/SqlText.h"

#include <unordered_set>

#include <ibase.h>

namespace clientpick::server {

namespace {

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

// The statement kind that a text's first words name, for the words that begin a statement other
// than a SELECT; empty for any other first word, which the engine is left to judge.
std::string kindOfLeadingWords(const SqlTextShape& shape)
{
    if (shape.leadingWords.empty())
        return {};
    const std::string& first = shape.leadingWords.front();
    if (first == "EXECUTE" || first == "SET")
        return shape.leadingWords.size() > 1 ? firstWords(shape, 2) : first;
    if (leads(shape, { "UPDATE", "OR", "INSERT" }))
        return "UPDATE OR INSERT";
    if (leads(shape, { "CREATE", "OR", "ALTER" }))
        return "CREATE OR ALTER";
    static const std::unordered_set<std::string> kStatementWords
        = { "INSERT", "UPDATE", "DELETE", "MERGE", "CREATE", "ALTER", "RECREATE", "DROP", "COMMIT", "ROLLBACK",
              "SAVEPOINT", "RELEASE", "GRANT", "REVOKE", "COMMENT", "DECLARE" };
    return kStatementWords.count(first) ? first : std::string();
}

std::string lexicalRefusal(SqlLexer::Error error)
{
    switch (error) {
    case SqlLexer::Error::None:
        return {};
    case SqlLexer::Error::NulCharacter:
        return "The command text holds a NUL character, which no statement may hold";
    case SqlLexer::Error::UnendedComment:
        return "The command text has a comment that begins with /* and does not end";
    case SqlLexer::Error::UnendedString:
        return "The command text has a string literal that does not end";
    case SqlLexer::Error::UnendedName:
        return "The command text has a quoted name that does not end";
    case SqlLexer::Error::TooManyTokens:
        return "The command text has more than " + std::to_string(kMaxSqlTokens)
            + " words, numbers and signs, the server's limit";
    }
    return {};
}

// The name of the generator at tokens[at], for messages.
std::string generatorName(const std::vector<SqlToken>& tokens, std::size_t at)
{
    if (at < tokens.size()
        && (tokens[at].kind == SqlToken::Kind::Word || tokens[at].kind == SqlToken::Kind::QuotedName))
        return tokens[at].name;
    return {};
}

std::string generatorRefusal(const std::string& how, const std::string& generator)
{
    return "The command text calls " + how
        + (generator.empty() ? std::string(", which changes a generator")
                             : ", which changes the generator " + generator)
        + " outside any transaction; no request may change a generator";
}

// What in the tokens of a text that begins as a SELECT must still never reach the engine.
std::string tokenRefusal(const std::vector<SqlToken>& t)
{
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != SqlToken::Kind::Word)
            continue;
        const std::string& word = t[i].name;
        if (word == "EXECUTE") {
            // Nothing of a SELECT is spelt EXECUTE; EXECUTE BLOCK and EXECUTE STATEMENT run anything.
            const std::string what = i + 1 < t.size() && t[i + 1].kind == SqlToken::Kind::Word
                ? "EXECUTE " + t[i + 1].name
                : std::string("EXECUTE");
            return "Only SELECT statements are allowed; this text holds " + what + ", which never runs from a request";
        }
        if (word == "GEN_ID")
            return generatorRefusal(
                "GEN_ID", i + 1 < t.size() && t[i + 1].isSymbol('(') ? generatorName(t, i + 2) : std::string());
        if (word == "NEXT" && i + 2 < t.size() && t[i + 1].isWord("VALUE") && t[i + 2].isWord("FOR"))
            return generatorRefusal("NEXT VALUE FOR", generatorName(t, i + 3));
    }
    return {};
}

// Reserved words of the engine's SQL that a dialog statement is made of: written without quotes they
// are never the name of an object, so the guard does not look them up. (A few of the reserved words
// only; any other word is looked up, which costs a query and decides nothing wrongly.)
bool isReservedWord(const std::string& word)
{
    static const std::unordered_set<std::string> reserved = { "ALL", "AND", "AS", "BETWEEN", "BY", "CASE", "DISTINCT",
        "ELSE", "END", "FROM", "FULL", "GROUP", "HAVING", "IN", "INNER", "IS", "JOIN", "LEFT", "LIKE", "NOT", "NULL",
        "ON", "OR", "ORDER", "OUTER", "PLAN", "RIGHT", "SELECT", "THEN", "UNION", "WHEN", "WHERE", "WITH" };
    return reserved.contains(word);
}

} // namespace

SqlTokenStream readCommandText(std::string_view text)
{
    return SqlTokenStream(text, kMaxSqlTokens);
}

std::string builtinSubstringText(std::string_view text)
{
    return builtinSubstringText(readCommandText(text));
}

std::string builtinSubstringText(const SqlTokenStream& sql)
{
    const std::string_view text = sql.text;
    const SqlLexer::Result& read = sql.read;
    if (read.error != SqlLexer::Error::None)
        return std::string(text);
    const std::vector<SqlToken>& t = read.tokens;

    // Each '(' with its ')' and the commas directly inside it, in one pass with a stack.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> closing(t.size(), kNone);
    std::vector<std::size_t> commas(t.size(), 0);
    std::vector<std::size_t> firstComma(t.size(), kNone);
    std::vector<std::size_t> secondComma(t.size(), kNone);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].isSymbol('(')) {
            open.push_back(i);
        } else if (t[i].isSymbol(')') && !open.empty()) {
            closing[open.back()] = i;
            open.pop_back();
        } else if (t[i].isSymbol(',') && !open.empty()) {
            const std::size_t o = open.back();
            if (++commas[o] == 1)
                firstComma[o] = i;
            else if (commas[o] == 2)
                secondComma[o] = i;
        }
    }

    // What each token of a rewritten call becomes; the text between tokens is kept as it is.
    enum class Role : unsigned char { Keep, Call, Drop, From, For, Close };
    std::vector<Role> role(t.size(), Role::Keep);
    bool any = false;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        // A qualified name (PACKAGE.SUBSTR) is some other function.
        if (!t[i].isWord("SUBSTR") || (i > 0 && t[i - 1].isSymbol('.')) || !t[i + 1].isSymbol('('))
            continue;
        const std::size_t o = i + 1;
        const std::size_t c = closing[o];
        // Three arguments, none of them empty; anything else leaves the whole text to the engine.
        if (c == kNone || commas[o] != 2 || firstComma[o] == o + 1 || secondComma[o] == firstComma[o] + 1
            || c == secondComma[o] + 1)
            return std::string(text);
        role[i] = Role::Call;
        role[o] = Role::Drop;
        role[firstComma[o]] = Role::From;
        role[secondComma[o]] = Role::For;
        role[c] = Role::Close;
        any = true;
    }
    if (!any)
        return std::string(text);

    std::string out;
    out.reserve(text.size() + text.size() / 4 + 32);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        switch (role[i]) {
        case Role::Keep:
            continue;
        case Role::Call:
            // Each argument stays one value in its parentheses, whatever expression it is.
            out.append(text.substr(copied, t[i].begin - copied));
            out += "SUBSTRING((";
            break;
        case Role::Drop:
            break;
        case Role::From:
            out.append(text.substr(copied, t[i].begin - copied));
            out += ") FROM (";
            break;
        case Role::For:
            out.append(text.substr(copied, t[i].begin - copied));
            out += ") FOR (";
            break;
        case Role::Close:
            out.append(text.substr(copied, t[i].begin - copied));
            out += "))";
            break;
        }
        copied = t[i].end;
    }
    out.append(text.substr(copied));
    return out;
}

SqlTextShape inspectSqlText(std::string_view text)
{
    return inspectSqlText(readCommandText(text));
}

SqlTextShape inspectSqlText(const SqlTokenStream& sql)
{
    SqlTextShape shape;
    const SqlLexer::Result& read = sql.read;
    const std::vector<SqlToken>& t = read.tokens;
    shape.empty = t.empty() && read.error == SqlLexer::Error::None;

    std::size_t parentheses = 0;
    std::size_t cases = 0;
    bool collecting = true;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const SqlToken& token = t[i];
        if (collecting && token.kind == SqlToken::Kind::Word && shape.leadingWords.size() < 3)
            shape.leadingWords.push_back(token.name);
        else
            collecting = false;
        if (token.isSymbol(';') && i + 1 < t.size())
            shape.textAfterSemicolon = true;
        if (token.isSymbol('('))
            ++parentheses;
        else if (token.isSymbol(')') && parentheses > 0)
            --parentheses;
        else if (token.isWord("CASE"))
            ++cases;
        else if (token.isWord("END") && cases > 0)
            --cases;
        shape.depth = std::max(shape.depth, parentheses + cases);
        if ((token.kind == SqlToken::Kind::QuotedName
                || (token.kind == SqlToken::Kind::Word && !isReservedWord(token.name)))
            && seen.insert(token.name).second)
            shape.names.push_back(token.name);
    }

    // Too deep is told before too long: a text cut off at the token limit is already too deep when
    // its first tokens are.
    if (shape.depth > kMaxSqlNesting && read.error != SqlLexer::Error::NulCharacter) {
        shape.refusal = "The command text nests more than " + std::to_string(kMaxSqlNesting)
            + " levels of parentheses, calls and CASE, the server's limit";
        return shape;
    }
    if (read.error != SqlLexer::Error::None) {
        shape.refusal = lexicalRefusal(read.error);
        return shape;
    }
    if (shape.empty)
        return shape;
    if (!leads(shape, { "SELECT" }) && !leads(shape, { "WITH" })) {
        if (const std::string kind = kindOfLeadingWords(shape); !kind.empty())
            shape.refusal = refusedKindMessage(kind);
        // Any other first token is the engine's to judge; whatever it prepares is refused after.
        return shape;
    }
    shape.refusal = tokenRefusal(t);
    return shape;
}

std::string statementKindName(unsigned statementType, const SqlTextShape& shape)
{
    if (std::string kind = kindOfLeadingWords(shape); !kind.empty())
        return kind;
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
    return shape.refusal.empty() && statementType == isc_info_sql_stmt_select
        && (leads(shape, { "SELECT" }) || leads(shape, { "WITH" }));
}

std::string refusedKindMessage(const std::string& kindName)
{
    const bool vowel
        = !kindName.empty() && std::string_view("AEIOUaeiou").find(kindName.front()) != std::string_view::npos;
    return "Only SELECT statements are allowed; this text is " + std::string(vowel ? "an " : "a ") + kindName
        + " statement";
}

} // namespace clientpick::server
