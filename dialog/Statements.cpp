/*
 * Assembles SQL text by concatenation and returns it; nothing here runs a statement or keeps state
 * between calls. Values pass through quoteLiteral and prefix lengths through prefixLengthText,
 * while table, field, operator and connective go in exactly as given. The group and member
 * builders cut the field with the same prefix expression, so an ID from a grouped row can select
 * that group's rows.
 */
#include "dialog/Statements.h"

#include "dialog/DialogErrors.h"

namespace clientpick::statements {

std::string quoteLiteral(std::string_view value)
{
    // Room for the value and its two enclosing quotes; each doubled quote inside adds one more
    // character, so O'Brien becomes 'O''Brien' and an empty value becomes ''.
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('\'');
    for (char c : value) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

std::string prefixLengthText(std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // Starts false when no digits remain, so an empty text or a lone sign is rejected although the
    // loop never runs.
    bool whole = !digits.empty();
    for (char c : digits)
        whole = whole && c >= '0' && c <= '9';
    if (!whole)
        throw EPrefixLengthError("The prefix length '" + std::string(text) + "' is not a whole number");
    // The sign stays in the result: "+3" comes back as "+3".
    return std::string(text);
}

std::string sampleStatement(int pageSize, int skipCount, std::string_view table)
{
    return "SELECT First " + std::to_string(pageSize) + " Skip " + std::to_string(skipCount) + " * FROM "
        + std::string(table);
}

std::string groupStatement(
    std::string_view field, std::string_view prefixLength, std::string_view table, GroupEnding ending)
{
    // Validated once, then used in both SUBSTR calls, which must stay identical for the selected
    // ID to be the grouped expression.
    const std::string n = prefixLengthText(prefixLength);
    std::string s = "SELECT SUBSTR(";
    s += field;
    s += ",1,";
    s += n;
    s += ") AS ID,COUNT(*) FROM ";
    s += table;
    s += " GROUP BY SUBSTR(";
    s += field;
    s += ",1,";
    s += n;
    switch (ending) {
    case GroupEnding::StartUp:
        // Column 1 is the ID, so groups come sorted by prefix.
        s += ") ORDER BY 1";
        break;
    case GroupEnding::FieldChange:
        s += ") Order by 1";
        break;
    case GroupEnding::LengthChange:
        s += ")";
        break;
    }
    return s;
}

namespace {

// "SELECT * FROM <table> WHERE substr(<field>,1,<n>) <test> ORDER BY <field>".
std::string membersWhere(
    std::string_view field, std::string_view prefixLength, std::string_view table, std::string_view test)
{
    const std::string n = prefixLengthText(prefixLength);
    std::string s = "SELECT * FROM ";
    s += table;
    s += " WHERE substr(";
    s += field;
    s += ",1,";
    s += n;
    s += ") ";
    s += test;
    s += " ORDER BY ";
    s += field;
    return s;
}

} // namespace

std::string memberStatement(
    std::string_view field, std::string_view prefixLength, std::string_view table, std::string_view groupId)
{
    // The test carries its own operator, because a null group needs IS NULL instead of an
    // equality.
    return membersWhere(field, prefixLength, table, "= " + quoteLiteral(groupId));
}

std::string nullMemberStatement(std::string_view field, std::string_view prefixLength, std::string_view table)
{
    return membersWhere(field, prefixLength, table, "IS NULL");
}

std::string headLine(std::string_view table)
{
    return "SELECT * FROM " + std::string(table);
}

std::string conditionLine(
    std::string_view connective, std::string_view field, std::string_view op, std::string_view value)
{
    // The leading space separates this from the text before it: headLine("T") followed by
    // conditionLine("WHERE", "A", "=", "x") reads SELECT * FROM T WHERE A = 'x'.
    std::string s = " ";
    s += connective;
    s += ' ';
    s += field;
    s += ' ';
    s += op;
    s += ' ';
    s += quoteLiteral(value);
    return s;
}

} // namespace clientpick::statements
