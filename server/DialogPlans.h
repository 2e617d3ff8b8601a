#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/SqlLexer.h"

namespace clientpick::server {

// The dialog's own statements, recognised in the very form the dialog writes them, so that the
// server can run each with the engine's best plan and keep its result (docs/performance.md):
//   sample  SELECT First n Skip m * FROM table
//   group   SELECT SUBSTR(field,1,n) AS ID,COUNT(*) FROM table GROUP BY SUBSTR(field,1,n) [ORDER BY 1]
//   member  SELECT * FROM table WHERE substr(field,1,n) = 'id' ORDER BY field
// Keywords in any case, any white space between the tokens; table and field plain identifiers. Any
// other text (comments, quoted names, other clauses) is no dialog statement and runs as written.
struct DialogStatement {
    enum class Kind { Other, Sample, Group, Member };
    Kind kind = Kind::Other;
    std::string table; // upper case, as the engine knows an unquoted name
    std::string field; // group and member statements, upper case
    std::string groupId; // member statements: the value of the literal
    // Where a PLAN clause (group) or a further condition (member) goes: the start of ORDER BY, or
    // the end of the text.
    std::size_t insertAt = 0;
};

// Reads text as one of the dialog's statements.
DialogStatement recogniseDialogStatement(std::string_view text);
// The same from tokens already read.
DialogStatement recogniseDialogStatement(const SqlTokenStream& sql);

// The text to run in place of text, whose statement is s, with the same rows in the same order:
//   group   reads the table once and sorts ("PLAN SORT (table NATURAL)"): the group statement reads
//           every row, and walking a prefix index in order reads them one by one in index order;
//   member  adds "AND field STARTING WITH 'id'" (id without its trailing blanks), which every row
//           of the group meets, when fieldIsBinaryText: the engine's walk of the ordered index on
//           field then covers the group's range instead of the whole index. Only for a text column
//           of its character set's default (binary) collation, where equal prefixes are the same
//           characters.
// Other statements come back unchanged.
std::string dialogPlanText(std::string_view text, const DialogStatement& s, bool fieldIsBinaryText);

// What the server runs for a request whose text sql holds statement s, from the one reading of the
// text: dialogPlanText when withPlan, then SUBSTR written as the built-in (builtinSubstringText) when
// builtin; the very text that those two give one after the other.
std::string textToRun(
    const SqlTokenStream& sql, const DialogStatement& s, bool withPlan, bool fieldIsBinaryText, bool builtin);

} // namespace clientpick::server
