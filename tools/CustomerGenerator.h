#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace clientpick::tools {

// One column of the CUSTOMER table as the demo database declares it.
struct CustomerColumn {
    const char* name;
    enum class Kind { Text, Float, Integer } kind;
    unsigned width; // characters, for text columns
    bool required;
};

// The 44 columns of the customer record, in the record's order.
const std::vector<CustomerColumn>& customerColumns();

// One generated value: null, text (UTF-8), a double or an integer, matching the column's kind.
using CustomerValue = std::variant<std::monostate, std::string, double, std::int32_t>;

// Makes plausible customers: Traditional Chinese company names and addresses, repeating class and
// sales-person codes, phone numbers, amounts, some nulls and some names with a single quote. A
// customer depends only on the seed and its number, so any batch can be made on its own and a seed
// always gives the same database.
class CustomerGenerator {
public:
    explicit CustomerGenerator(std::uint64_t seed);

    // The values of customer number index (from 0), one per column of customerColumns().
    std::vector<CustomerValue> customer(std::uint64_t index) const;

private:
    std::uint64_t m_seed;
};

} // namespace clientpick::tools
