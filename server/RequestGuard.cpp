#include "server/RequestGuard_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_set>

#include "server/FirebirdClient.h"
#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

constexpr unsigned kGeneratorType = 14; // RDB$DEPENDED_ON_TYPE of a generator

// What an object named by the parameter depends on: as a view, procedure, function or package
// (header and body), and as a table or view through its computed columns, whose dependencies belong
// to the column's own field (RDB$FIELD_SOURCE). And a row of type -1 when the object runs code as a
// SELECT reads it (a procedure, function, package, view, or table with a computed column; the demo
// database's SUBSTR, whose whole body is the built-in SUBSTRING and whose arguments have no
// defaults, is none), or when
// the database has an active trigger on transaction start, commit or rollback, which every request's
// transaction fires: a request can set a session variable only then, or through RDB$SET_CONTEXT in
// its own text.
const char kDependencies[] = R"(SELECT TRIM(D.RDB$DEPENDED_ON_NAME), D.RDB$DEPENDED_ON_TYPE FROM RDB$DEPENDENCIES D
WHERE D.RDB$DEPENDENT_NAME = CAST(? AS VARCHAR(63)) AND D.RDB$DEPENDENT_TYPE IN (1, 5, 15, 18, 19)
UNION ALL
SELECT TRIM(D.RDB$DEPENDED_ON_NAME), D.RDB$DEPENDED_ON_TYPE FROM RDB$RELATION_FIELDS F
JOIN RDB$DEPENDENCIES D ON D.RDB$DEPENDENT_NAME = F.RDB$FIELD_SOURCE AND D.RDB$DEPENDENT_TYPE = 3
WHERE F.RDB$RELATION_NAME = CAST(? AS VARCHAR(63))
UNION ALL
SELECT CAST(NULL AS VARCHAR(63)), CAST(-1 AS SMALLINT) FROM RDB$DATABASE WHERE
EXISTS (SELECT 1 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = CAST(? AS VARCHAR(63)))
OR EXISTS (SELECT 1 FROM RDB$FUNCTIONS F WHERE F.RDB$FUNCTION_NAME = CAST(? AS VARCHAR(63))
    AND NOT (F.RDB$FUNCTION_NAME = 'SUBSTR' AND F.RDB$PACKAGE_NAME IS NULL AND F.RDB$MODULE_NAME IS NULL
        AND F.RDB$ENGINE_NAME IS NULL AND F.RDB$FUNCTION_SOURCE = 'BEGIN RETURN SUBSTRING(S FROM P FOR N); END'
        AND NOT EXISTS (SELECT 1 FROM RDB$FUNCTION_ARGUMENTS A WHERE A.RDB$FUNCTION_NAME = 'SUBSTR'
            AND A.RDB$PACKAGE_NAME IS NULL AND (A.RDB$DEFAULT_VALUE IS NOT NULL OR A.RDB$ARGUMENT_POSITION > 3))))
OR EXISTS (SELECT 1 FROM RDB$PACKAGES WHERE RDB$PACKAGE_NAME = CAST(? AS VARCHAR(63)))
OR EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = CAST(? AS VARCHAR(63))
    AND RDB$VIEW_BLR IS NOT NULL)
OR EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS FS ON FS.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
    WHERE RF.RDB$RELATION_NAME = CAST(? AS VARCHAR(63)) AND FS.RDB$COMPUTED_BLR IS NOT NULL)
OR EXISTS (SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE IN (8194, 8195, 8196)
    AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0))";

constexpr std::int16_t kRunsCode = -1;

const char kSessionVariables[] = R"(SELECT MON$VARIABLE_NAME, MON$VARIABLE_VALUE FROM MON$CONTEXT_VARIABLES
WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION AND MON$TRANSACTION_ID IS NULL)";

// A null value removes the variable.
const char kSetVariable[]
    = "SELECT RDB$SET_CONTEXT('USER_SESSION', CAST(? AS VARCHAR(80)), CAST(? AS VARCHAR(255))) FROM RDB$DATABASE";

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

using Values = std::vector<std::optional<std::string>>;

// The statement's input message with its VARCHAR parameters set to values, the last value for every
// parameter beyond them (a null for an empty optional); false when a value does not fit.
bool fillInput(
    FbStatus& status, Firebird::IMessageMetadata* input, std::vector<unsigned char>& buffer, const Values& values)
{
    buffer.assign(input->getMessageLength(&status), 0);
    for (unsigned i = 0, n = input->getCount(&status); i < n && !values.empty(); ++i) {
        const std::optional<std::string>& value = values[std::min<std::size_t>(i, values.size() - 1)];
        const std::int16_t isNull = value ? 0 : -1;
        std::memcpy(&buffer[input->getNullOffset(&status, i)], &isNull, sizeof isNull);
        if (!value)
            continue;
        if (value->size() > input->getLength(&status, i))
            return false;
        const auto length = static_cast<std::uint16_t>(value->size());
        unsigned char* at = &buffer[input->getOffset(&status, i)];
        std::memcpy(at, &length, sizeof length);
        std::memcpy(at + sizeof length, value->data(), value->size());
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

// Runs statement with its parameters set to values and hands each row to take.
template <typename Take>
void eachRow(Firebird::IStatement* statement, Firebird::ITransaction* transaction, const Values& values, Take take)
{
    FbStatus status;
    Firebird::IMessageMetadata* input = statement->getInputMetadata(&status);
    Firebird::IMessageMetadata* output = statement->getOutputMetadata(&status);
    Firebird::IResultSet* cursor = nullptr;
    try {
        std::vector<unsigned char> in;
        if (fillInput(status, input, in, values)) {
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
    m_baseline.reset();
    m_mayChangeVariables = true;
    for (Firebird::IStatement** slot : { &m_dependencies, &m_sessionVariables, &m_setVariable }) {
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
    // RDB$SET_CONTEXT itself is a built-in, in no system table: its name in the text tells.
    bool runsCode = std::any_of(names.begin(), names.end(),
        [](const std::string& name) { return name.find("SET_CONTEXT") != std::string::npos; });
    // Breadth first from all names of the text at once, each object looked up once, remembering which
    // name of the text led to it, so the message names the object that the text reads.
    std::deque<std::pair<std::string, const std::string*>> pending;
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        if (seen.insert(name).second)
            pending.emplace_back(name, &name);
    }
    while (!pending.empty()) {
        const auto [name, start] = std::move(pending.front());
        pending.pop_front();
        std::string generator;
        eachRow(statement, transaction, { name },
            [&, start = start](FbStatus& status, Firebird::IMessageMetadata* output, const unsigned char* row) {
                const std::string on = varcharAt(status, output, row, 0);
                std::int16_t type = 0;
                std::memcpy(&type, row + output->getOffset(&status, 1), sizeof type);
                if (type == kRunsCode) {
                    runsCode = true;
                } else if (type == kGeneratorType) {
                    if (generator.empty())
                        generator = on;
                } else if (!on.empty() && seen.insert(on).second) {
                    pending.emplace_back(on, start);
                }
            });
        if (!generator.empty())
            throw EStatementRefused("The command text reads " + *start + ", which changes the generator " + generator
                + " outside any transaction; no request may change a generator");
    }
    // Whatever an object calls is reached only through an object that runs code, which the walk
    // met first: without one, this request leaves the session variables as it found them.
    m_mayChangeVariables = runsCode;
}

std::map<std::string, std::string> RequestGuard::sessionVariables(
    Firebird::IAttachment* attachment, Firebird::ITransaction* transaction)
{
    std::map<std::string, std::string> variables;
    eachRow(prepared(attachment, transaction, m_sessionVariables, kSessionVariables), transaction, {},
        [&](FbStatus& status, Firebird::IMessageMetadata* output, const unsigned char* row) {
            variables[varcharAt(status, output, row, 0)] = varcharAt(status, output, row, 1);
        });
    return variables;
}

template <typename Work> void RequestGuard::inReadOnlyTransaction(Firebird::IAttachment* attachment, Work work)
{
    FbStatus status;
    Firebird::ITransaction* transaction = attachment->startTransaction(&status, sizeof kReadOnly, kReadOnly);
    try {
        work(transaction);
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

void RequestGuard::beginRequest(Firebird::IAttachment* attachment)
{
    m_mayChangeVariables = true;
    if (m_baseline)
        return;
    inReadOnlyTransaction(attachment,
        [&](Firebird::ITransaction* transaction) { m_baseline = sessionVariables(attachment, transaction); });
}

void RequestGuard::restoreSessionVariables(Firebird::IAttachment* attachment)
{
    // Every request before this one left the variables as they were then, and this one ran no code
    // that could set one: reading them back (a monitoring snapshot of every attachment) is skipped.
    if (!m_baseline || !m_mayChangeVariables)
        return;
    inReadOnlyTransaction(attachment, [&](Firebird::ITransaction* transaction) {
        const std::map<std::string, std::string> now = sessionVariables(attachment, transaction);
        auto set = [&](const std::string& name, const std::optional<std::string>& value) {
            eachRow(prepared(attachment, transaction, m_setVariable, kSetVariable), transaction, { name, value },
                [](FbStatus&, Firebird::IMessageMetadata*, const unsigned char*) {});
        };
        for (const auto& [name, value] : now) {
            const auto before = m_baseline->find(name);
            if (before == m_baseline->end())
                set(name, std::nullopt);
            else if (before->second != value)
                set(name, before->second);
        }
        for (const auto& [name, value] : *m_baseline) {
            if (!now.count(name))
                set(name, value);
        }
    });
}

} // namespace clientpick::server
