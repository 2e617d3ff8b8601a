#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace clientpick::testing {

// A demo database made by clientpick-demo-db in a temporary folder, once per test binary, plus the
// objects that the tests need beside the customer table.
class TestDatabase : public ::testing::Environment {
public:
    // Customers in the test database.
    static constexpr std::uint64_t kCustomers = 2000;

    void SetUp() override;
    void TearDown() override;

    // The database file.
    static const std::string& path();
    // The folder that holds it, for other files of a test.
    static const std::string& folder();
    // A file of build/bin or build/lib.
    static std::string artifact(const std::string& relative);

    // Runs a statement that returns one integer on an attachment of its own, apart from the server.
    static std::int64_t scalar(const std::string& sql);
    // The engine's plan for a statement, prepared on an attachment of its own.
    static std::string plan(const std::string& sql);
    // Runs a statement on an attachment of its own, in a read-write transaction that commits.
    static void execute(const std::string& sql);
};

} // namespace clientpick::testing
