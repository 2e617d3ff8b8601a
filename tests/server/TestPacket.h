#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace clientpick::testing {

// A cell of a decoded test packet.
using Cell = std::variant<std::monostate, std::int64_t, double, bool, std::string>;

// A column of a decoded test packet.
struct TestField {
    std::string name;
    unsigned kind = 0;
    unsigned size = 0;
    bool required = false;
    int scale = 0;
};

// A data packet decoded with msgpack-cxx, apart from the client's own decoder.
struct TestPacket {
    unsigned version = 0;
    unsigned flags = 0;
    std::vector<TestField> fields;
    std::vector<std::vector<Cell>> rows;

    // The index of the named column; fails the test when there is none.
    std::size_t column(const std::string& name) const;
    // The text of a cell, empty for null.
    std::string text(std::size_t row, const std::string& column) const;
};

// The body of a request that opens a statement's whole result (count -1, options 1).
std::string openRequest(const std::string& commandText);

// Decodes bytes; throws std::runtime_error when they are no packet.
TestPacket decodeTestPacket(const std::string& bytes);

} // namespace clientpick::testing
