#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the server reads from a command text before and after the engine prepares it. Only the
// engine parses statements; this reads just enough to name a refused statement kind clearly.
namespace clientpick::server {

// The outline of a command text, read with Firebird's lexical rules for comments, string literals
// (also q'...' literals) and quoted identifiers.
struct SqlTextShape {
    // Nothing but white space and comments.
    bool empty = true;
    // The first words of the text (up to three), in upper case, up to the first token that is not a word.
    std::vector<std::string> leadingWords;
    // A semicolon outside literals and comments is followed by more than white space and comments.
    bool textAfterSemicolon = false;
};

// The text with every call SUBSTR(a, b, c) written as the built-in SUBSTRING((a) FROM (b) FOR (c)),
// for a database whose SUBSTR is known to be that built-in in a function's clothes. Literals, quoted
// identifiers, comments and qualified names (PACKAGE.SUBSTR) are left alone; when any SUBSTR call
// is not a plain call of three arguments, the whole text comes back unchanged.
std::string builtinSubstringText(std::string_view text);

// Reads the outline of text.
SqlTextShape inspectSqlText(std::string_view text);

// The name of the statement kind that a prepared text has, for messages: "SELECT", "INSERT",
// "EXECUTE BLOCK", "CREATE", "SET TRANSACTION", ... statementType is the engine's
// isc_info_sql_stmt_* value.
std::string statementKindName(unsigned statementType, const SqlTextShape& shape);

// True when the prepared text is a plain SELECT: the engine calls it a select and the text begins
// with SELECT or WITH. An EXECUTE BLOCK that returns rows is also a select to the engine; it is
// refused here because its body can do anything.
bool isPlainSelect(unsigned statementType, const SqlTextShape& shape);

// "Only SELECT statements are allowed; this text is an INSERT statement".
std::string refusedKindMessage(const std::string& kindName);

} // namespace clientpick::server
