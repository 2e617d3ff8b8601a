#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/SqlLexer.h"

// What the server reads from a command text before and after the engine prepares it. Only the
// engine parses statements; this reads the tokens (server/SqlLexer.h) to refuse what must never
// reach the engine and to name a refused statement kind clearly.
namespace clientpick::server {

// Deepest nesting of parentheses (calls and subqueries among them) and CASE ... END that a text may
// have. The engine's parser takes memory far beyond linear in the depth (8,000 parentheses: 2.4 GB).
constexpr std::size_t kMaxSqlNesting = 256;
// Tokens that a text may have. The engine builds a chain of operators (1+1+...+1, a OR b OR ...,
// CASE WHEN ... WHEN ...) into a tree as deep as the chain and walks it recursively: 30,000 additions
// overflow its stack and end the process; 10,000 tokens stay far below, and far above any query an
// operator writes.
constexpr std::size_t kMaxSqlTokens = 10'000;

// The outline of a command text, read with Firebird's lexical rules for comments, string literals
// (also q'...' literals) and quoted identifiers.
struct SqlTextShape {
    // Nothing but white space and comments.
    bool empty = true;
    // The first words of the text (up to three), in upper case, up to the first token that is not a word.
    std::vector<std::string> leadingWords;
    // A semicolon outside literals and comments is followed by more than white space and comments.
    bool textAfterSemicolon = false;
    // Deepest nesting of parentheses and CASE ... END.
    std::size_t depth = 0;
    // Why the text is refused before the engine sees it: a NUL, a comment, literal or quoted name
    // that does not end, too many tokens or levels, a first word of another statement, EXECUTE
    // BLOCK or EXECUTE STATEMENT anywhere, GEN_ID or NEXT VALUE FOR. Empty when the engine may
    // prepare it.
    std::string refusal;
    // Every word and quoted name, each once, as the engine would look it up as a database object
    // (words in upper case), but for the unquoted reserved words SELECT, FROM, WHERE, ORDER, BY and
    // the like, which name no object: what the generator check follows through the database's
    // dependencies.
    std::vector<std::string> names;
};

// The text with every call SUBSTR(a, b, c) written as the built-in SUBSTRING((a) FROM (b) FOR (c)),
// for a database whose SUBSTR is known to be that built-in in a function's clothes. Literals, quoted
// identifiers, comments and qualified names (PACKAGE.SUBSTR) are left alone; when any SUBSTR call
// is not a plain call of three arguments, or the text cannot be read (see inspectSqlText), the whole
// text comes back unchanged. Linear in the text, without recursion.
std::string builtinSubstringText(std::string_view text);
// The same from tokens already read, with at most kMaxSqlTokens of them (readCommandText).
std::string builtinSubstringText(const SqlTokenStream& sql);

// The tokens of a command text as the server reads it once: at most kMaxSqlTokens of them.
SqlTokenStream readCommandText(std::string_view text);

// Reads the outline of text, in time linear in its length and memory bounded by kMaxSqlTokens.
SqlTextShape inspectSqlText(std::string_view text);
// The same from tokens already read, with at most kMaxSqlTokens of them (readCommandText).
SqlTextShape inspectSqlText(const SqlTokenStream& sql);

// The name of the statement kind that a prepared text has, for messages: "SELECT", "INSERT",
// "EXECUTE BLOCK", "CREATE", "SET TRANSACTION", ... statementType is the engine's
// isc_info_sql_stmt_* value.
std::string statementKindName(unsigned statementType, const SqlTextShape& shape);

// True when the prepared text is a plain SELECT: nothing refused it before the engine, the engine
// calls it a select and the text begins with SELECT or WITH. An EXECUTE BLOCK that returns rows is
// also a select to the engine; it is refused here because its body can do anything.
bool isPlainSelect(unsigned statementType, const SqlTextShape& shape);

// "Only SELECT statements are allowed; this text is an INSERT statement".
std::string refusedKindMessage(const std::string& kindName);

} // namespace clientpick::server
