#include "server/RequestGuard_p.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "server/FirebirdClient.h"
#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

constexpr unsigned kGeneratorType = 14; // RDB$DEPENDED_ON_TYPE of a generator

// What an object named by the parameter depends on: as a view, procedure, function or package
// (header and body), and as a table or view through its computed columns, whose dependencies belong
// to the column's own field (RDB$FIELD_SOURCE).
const char kDependencies[] = R"(SELECT TRIM(D.RDB$DEPENDED_ON_NAME), D.RDB$DEPENDED_ON_TYPE FROM RDB$DEPENDENCIES D
WHERE D.RDB$DEPENDENT_NAME = CAST(? AS VARCHAR(63)) AND D.RDB$DEPENDENT_TYPE IN (1, 5, 15, 18, 19)
UNION ALL
SELECT TRIM(D.RDB$DEPENDED_ON_NAME), D.RDB$DEPENDED_ON_TYPE FROM RDB$RELATION_FIELDS F
JOIN RDB$DEPENDENCIES D ON D.RDB$DEPENDENT_NAME = F.RDB$FIELD_SOURCE AND D.RDB$DEPENDENT_TYPE = 3
WHERE F.RDB$RELATION_NAME = CAST(? AS VARCHAR(63)))";

const char kSessionVariables[] = R"(SELECT MON$VARIABLE_NAME FROM MON$CONTEXT_VARIABLES
WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION AND MON$TRANSACTION_ID IS NULL)";

const char kClearVariable[] = "SELECT RDB$SET_CONTEXT('USER_SESSION', CAST(? AS VARCHAR(80)), NULL) FROM RDB$DATABASE";

const unsigned char kReadOnly[]
    = { isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait };

Firebird::IStatement* prepared(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
    Firebird::IStatement*& slot, const char* sql)
{
    if (!slot) {
        FbStatus status;
        slot = attachment->prepare(&status, transaction, 0, sql, SQL_DIALECT_V6, 0);
    }
    return slot;
}

// The statement's input message with every parameter set to value; false when value does not fit.
bool fillInput(
    FbStatus& status, Firebird::IMessageMetadata* input, std::vector<unsigned char>& buffer, const std::string& value)
{
    buffer.assign(input->getMessageLength(&status), 0);
    for (unsigned i = 0, n = input->getCount(&status); i < n; ++i) {
        if (value.size() > input->getLength(&status, i))
            return false;
        const auto length = static_cast<std::uint16_t>(value.size());
        unsigned char* at = &buffer[input->getOffset(&status, i)];
        std::memcpy(at, &length, sizeof length);
        std::memcpy(at + sizeof length, value.data(), value.size());
    }
    return true;
}

std::string varcharAt(FbStatus& status, Firebird::IMessageMetadata* output, const unsigned char* row, unsigned i)
{
    std::int16_t isNull = 0;
    std::memcpy(&isNull, row + output->getNullOffset(&status, i), sizeof isNull);
    if (isNull)
        return {};
    std::uint16_t length = 0;
    const unsigned char* at = row + output->getOffset(&status, i);
    std::memcpy(&length, at, sizeof length);
    return std::string(reinterpret_cast<const char*>(at + sizeof length), length);
}

// Runs statement with every parameter set to value and hands each row to take.
template <typename Take>
void eachRow(Firebird::IStatement* statement, Firebird::ITransaction* transaction, const std::string& value, Take take)
{
    FbStatus status;
    Firebird::IMessageMetadata* input = statement->getInputMetadata(&status);
    Firebird::IMessageMetadata* output = statement->getOutputMetadata(&status);
    Firebird::IResultSet* cursor = nullptr;
    try {
        std::vector<unsigned char> in;
        if (fillInput(status, input, in, value)) {
            cursor = statement->openCursor(&status, transaction, input, in.data(), output, 0);
            std::vector<unsigned char> row(output->getMessageLength(&status) + 8);
            while (cursor->fetchNext(&status, row.data()) == Firebird::IStatus::RESULT_OK)
                take(status, output, row.data());
            cursor->close(&status);
            cursor = nullptr;
        }
    } catch (...) {
        if (cursor)
            cursor->release();
        input->release();
        output->release();
        throw;
    }
    input->release();
    output->release();
}

} // namespace

RequestGuard::~RequestGuard()
{
    reset();
}

void RequestGuard::reset()
{
    for (Firebird::IStatement** slot : { &m_dependencies, &m_sessionVariables, &m_clearVariable }) {
        if (*slot) {
            // The attachment may be gone already; the interface is let go either way.
            (*slot)->release();
            *slot = nullptr;
        }
    }
}

void RequestGuard::refuseGeneratorUsers(
    Firebird::IAttachment* attachment, Firebird::ITransaction* transaction, const std::vector<std::string>& names)
{
    Firebird::IStatement* statement = prepared(attachment, transaction, m_dependencies, kDependencies);
    // Breadth first from each name of the text, so the message names the object that the text reads.
    for (const std::string& start : names) {
        std::deque<std::string> pending { start };
        std::unordered_set<std::string> seen { start };
        while (!pending.empty()) {
            const std::string name = std::move(pending.front());
            pending.pop_front();
            std::string generator;
            eachRow(statement, transaction, name,
                [&](FbStatus& status, Firebird::IMessageMetadata* output, const unsigned char* row) {
                    const std::string on = varcharAt(status, output, row, 0);
                    std::int16_t type = 0;
                    std::memcpy(&type, row + output->getOffset(&status, 1), sizeof type);
                    if (type == kGeneratorType && generator.empty())
                        generator = on;
                    else if (!on.empty() && seen.insert(on).second)
                        pending.push_back(on);
                });
            if (!generator.empty())
                throw EStatementRefused("The command text reads " + start + ", which changes the generator " + generator
                    + " outside any transaction; no request may change a generator");
        }
    }
}

void RequestGuard::clearSessionVariables(Firebird::IAttachment* attachment)
{
    FbStatus status;
    Firebird::ITransaction* transaction = attachment->startTransaction(&status, sizeof kReadOnly, kReadOnly);
    try {
        std::vector<std::string> variables;
        eachRow(prepared(attachment, transaction, m_sessionVariables, kSessionVariables), transaction, {},
            [&](FbStatus& s, Firebird::IMessageMetadata* output, const unsigned char* row) {
                variables.push_back(varcharAt(s, output, row, 0));
            });
        for (const std::string& variable : variables)
            eachRow(prepared(attachment, transaction, m_clearVariable, kClearVariable), transaction, variable,
                [](FbStatus&, Firebird::IMessageMetadata*, const unsigned char*) {});
        transaction->commit(&status);
    } catch (...) {
        try {
            transaction->rollback(&status);
        } catch (...) {
            transaction->release();
        }
        throw;
    }
}

} // namespace clientpick::server
