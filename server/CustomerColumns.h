#pragma once

#include <array>
#include <string_view>

#include "protocol/CustomerRecord.h"

namespace clientpick::server {

// The customer record's columns as the CUSTOMER table must hold them, in order, for
// clientpick-server --check: the protocol's record table by name and whether the column is text.
struct CustomerColumnShape {
    std::string_view name;
    bool text; // a text column; the others hold numbers
};

inline constexpr auto kCustomerColumns = [] {
    std::array<CustomerColumnShape, packet::kCustomerRecord.size()> shapes {};
    for (std::size_t i = 0; i < shapes.size(); ++i)
        shapes[i] = { packet::kCustomerRecord[i].name, packet::kCustomerRecord[i].isText() };
    return shapes;
}();

} // namespace clientpick::server
