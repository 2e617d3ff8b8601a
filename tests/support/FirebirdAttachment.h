#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Firebird {
class IAttachment;
}

namespace clientpick::testing {

// An attachment of a test's own to a database file, apart from any server under test: it sees what
// the database really holds.
class FirebirdAttachment {
public:
    explicit FirebirdAttachment(const std::string& databasePath);
    // An attachment to a database on a Firebird server ("host/port:path") as SYSDBA.
    FirebirdAttachment(const std::string& database, const std::string& password);
    ~FirebirdAttachment();
    FirebirdAttachment(const FirebirdAttachment&) = delete;
    FirebirdAttachment& operator=(const FirebirdAttachment&) = delete;

    // Runs a statement that returns one integer (SMALLINT, INTEGER or BIGINT) in its first column.
    std::int64_t scalar(const std::string& sql);
    // Runs a statement in a read-only transaction and fetches every row into one message buffer, as
    // the engine's floor for the benchmarks; returns the number of rows.
    std::size_t fetchAll(const std::string& sql);
    // The engine's plan for a statement, prepared but not run.
    std::string plan(const std::string& sql);
    // Runs a statement in a read-write transaction that commits.
    void execute(const std::string& sql);

private:
    Firebird::IAttachment* m_attachment = nullptr;
};

} // namespace clientpick::testing
