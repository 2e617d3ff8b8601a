#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace clientpick::server {

// The expression of a prefix index: the first length characters of one column of CUSTOMER, as
// the built-in SUBSTRING(field FROM 1 FOR length) or as the function call SUBSTR(field, 1, length).
struct PrefixExpression {
    std::string field; // the column's name as the engine knows it (upper case unless it was quoted)
    unsigned length = 0;
    bool builtin = true; // SUBSTRING rather than SUBSTR

    bool operator==(const PrefixExpression&) const = default;
};

// Reads an index expression as RDB$INDICES.RDB$EXPRESSION_SOURCE holds it, "(SUBSTRING(CUST_NAME
// FROM 1 FOR 2))" and the like: case, white space, comments and redundant parentheses do not
// matter, as they do not to the engine's optimizer. Anything else, a start other than 1 among it,
// gives nothing.
std::optional<PrefixExpression> readPrefixExpression(std::string_view source);

// The statement that creates the index: "CREATE INDEX name ON CUSTOMER COMPUTED BY (SUBSTRING(field
// FROM 1 FOR length))", or with SUBSTR(field,1,length). field and name must be plain identifiers.
std::string prefixIndexStatement(const std::string& name, const PrefixExpression& expression);

} // namespace clientpick::server
