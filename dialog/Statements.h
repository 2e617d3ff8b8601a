#pragma once

#include <string>
#include <string_view>

// Every statement that the dialog sends is built here, from fixed pieces, the table name, field
// names from the dialog's own field lists, the prefix length and quoted literals. Nothing else
// enters a statement; the free query of the multi-function tab is the operator's own text and does
// not pass through here.
namespace clientpick::statements {

// An SQL string literal: a single quote, the value with each single quote doubled, a single quote.
std::string quoteLiteral(std::string_view value);

// The prefix length as it enters a statement: the spin edit's text when it spells a whole number (an
// optional sign and digits). Any other text, the empty text included, throws EPrefixLengthError
// before anything is sent.
std::string prefixLengthText(std::string_view spinEditText);

// "SELECT First <pageSize> Skip <skipCount> * FROM <table>": a sample of the table to learn its columns.
std::string sampleStatement(int pageSize, int skipCount, std::string_view table);

// How a group statement ends, by who sends it.
enum class GroupEnding {
    StartUp, // ") ORDER BY 1"
    FieldChange, // ") Order by 1"
    LengthChange, // ")"
};

// The prefix groups of a field: "SELECT SUBSTR(<field>,1,<n>) AS ID,COUNT(*) FROM <table> GROUP BY
// SUBSTR(<field>,1,<n>)" and the ending.
std::string groupStatement(
    std::string_view field, std::string_view prefixLength, std::string_view table, GroupEnding ending);

// The customers of one prefix group, ordered by the grouping field:
// "SELECT * FROM <table> WHERE substr(<field>,1,<n>) = '<group>' ORDER BY <field>".
std::string memberStatement(
    std::string_view field, std::string_view prefixLength, std::string_view table, std::string_view groupId);

// The customers of the group whose ID is null, ordered by the grouping field:
// "SELECT * FROM <table> WHERE substr(<field>,1,<n>) IS NULL ORDER BY <field>". The group statement
// puts every row whose prefix is null (the field is null) in that one group, and no literal equals a
// null: this is the condition that finds the rows the group counts.
std::string nullMemberStatement(std::string_view field, std::string_view prefixLength, std::string_view table);

// The head line of a built query: "SELECT * FROM <table>".
std::string headLine(std::string_view table);

// One condition line: " <connective> <field> <operator> '<value>'".
std::string conditionLine(
    std::string_view connective, std::string_view field, std::string_view op, std::string_view value);

} // namespace clientpick::statements
