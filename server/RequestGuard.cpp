#include "server/RequestGuard_p.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "server/FirebirdClient.h"
#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

constexpr unsigned kGeneratorType = 14; // RDB$DEPENDED_ON_TYPE of a generator

// For each object named by one of the parameters (each IN list below holds the same names, written
// where the @ is), its name and what it depends on: as a view, procedure, function or
// package (header and body), and as a table or view through its computed columns, whose
// dependencies belong to the column's own field (RDB$FIELD_SOURCE). And a row of type -1 when one of
// the objects runs code as a SELECT reads it (a procedure, function, package, view, or table with a
// computed column; the demo database's SUBSTR, whose whole body is the built-in SUBSTRING and whose
// arguments have no defaults, is none), or when the database has an active trigger on transaction
// start, commit or rollback, which every request's transaction fires: a request can set a session
// variable only then, or through RDB$SET_CONTEXT in its own text.
const char kDependencies[] = R"(SELECT TRIM(TRAILING FROM D.RDB$DEPENDENT_NAME), TRIM(D.RDB$DEPENDED_ON_NAME),
  D.RDB$DEPENDED_ON_TYPE FROM RDB$DEPENDENCIES D
WHERE D.RDB$DEPENDENT_NAME IN (@) AND D.RDB$DEPENDENT_TYPE IN (1, 5, 15, 18, 19)
UNION ALL
SELECT TRIM(TRAILING FROM F.RDB$RELATION_NAME), TRIM(D.RDB$DEPENDED_ON_NAME), D.RDB$DEPENDED_ON_TYPE
FROM RDB$RELATION_FIELDS F
JOIN RDB$DEPENDENCIES D ON D.RDB$DEPENDENT_NAME = F.RDB$FIELD_SOURCE AND D.RDB$DEPENDENT_TYPE = 3
WHERE F.RDB$RELATION_NAME IN (@)
UNION ALL
SELECT CAST(NULL AS VARCHAR(63)), CAST(NULL AS VARCHAR(63)), CAST(-1 AS SMALLINT) FROM RDB$DATABASE WHERE
EXISTS (SELECT 1 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME IN (@))
OR EXISTS (SELECT 1 FROM RDB$FUNCTIONS F WHERE F.RDB$FUNCTION_NAME IN (@)
    AND NOT (F.RDB$FUNCTION_NAME = 'SUBSTR' AND F.RDB$PACKAGE_NAME IS NULL AND F.RDB$MODULE_NAME IS NULL
        AND F.RDB$ENGINE_NAME IS NULL AND F.RDB$FUNCTION_SOURCE = 'BEGIN RETURN SUBSTRING(S FROM P FOR N); END'
        AND NOT EXISTS (SELECT 1 FROM RDB$FUNCTION_ARGUMENTS A WHERE A.RDB$FUNCTION_NAME = 'SUBSTR'
            AND A.RDB$PACKAGE_NAME IS NULL AND (A.RDB$DEFAULT_VALUE IS NOT NULL OR A.RDB$ARGUMENT_POSITION > 3))))
OR EXISTS (SELECT 1 FROM RDB$PACKAGES WHERE RDB$PACKAGE_NAME IN (@))
OR EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN (@)
    AND RDB$VIEW_BLR IS NOT NULL)
OR EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS FS ON FS.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
    WHERE RF.RDB$RELATION_NAME IN (@) AND FS.RDB$COMPUTED_BLR IS NOT NULL)
OR EXISTS (SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE IN (8194, 8195, 8196)
    AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0))";

// The IN lists of kDependencies.
constexpr std::size_t kNameLists = 7;

// kDependencies with IN lists of count names.
std::string dependenciesText(std::size_t count)
{
    std::string names;
    for (std::size_t i = 0; i < count; ++i)
        names += i ? ", CAST(? AS VARCHAR(63))" : "CAST(? AS VARCHAR(63))";
    std::string text = kDependencies;
    std::size_t lists = 0;
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + names.size()), ++lists)
        text.replace(at, 1, names);
    assert(lists == kNameLists);
    return text;
}

// A name as the engine compares it with a CHAR column: without its trailing blanks.
std::string_view withoutTrailingBlanks(std::string_view name)
{
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return name;
}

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
    auto release = [](Firebird::IStatement*& slot) {
        if (slot) {
            // The attachment may be gone already; the interface is let go either way.
            slot->release();
            slot = nullptr;
        }
    };
    for (Firebird::IStatement*& slot : m_dependencies)
        release(slot);
    release(m_sessionVariables);
    release(m_setVariable);
}

void RequestGuard::refuseSystemTables(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (name.starts_with("MON$") || name.starts_with("SEC$"))
            throw EStatementRefused("The command text reads " + name
                + "; the monitoring (MON$) and security (SEC$) tables are not open to client texts unless the "
                  "server's administrator allows them (SystemTables)");
    }
}

void RequestGuard::refuseGeneratorUsers(
    Firebird::IAttachment* attachment, Firebird::ITransaction* transaction, const std::vector<std::string>& names)
{
    // Each form's text, and the query for count names.
    static const std::array<std::string, kNamesPerQuery> texts = [] {
        std::array<std::string, kNamesPerQuery> all;
        for (std::size_t i = 0; i < kNamesPerQuery; ++i)
            all[i] = dependenciesText(i + 1);
        return all;
    }();
    auto query = [&](std::size_t count) {
        return prepared(attachment, transaction, m_dependencies[count - 1], texts[count - 1].c_str());
    };
    // A name longer than the parameters is no object's: it is looked up in no query.
    std::size_t longest = 0;
    {
        FbStatus status;
        Firebird::IMessageMetadata* input = query(1)->getInputMetadata(&status);
        try {
            longest = input->getLength(&status, 0);
        } catch (...) {
            input->release();
            throw;
        }
        input->release();
    }
    // RDB$SET_CONTEXT itself is a built-in, in no system table: its name in the text tells.
    bool runsCode = std::any_of(names.begin(), names.end(),
        [](const std::string& name) { return name.find("SET_CONTEXT") != std::string::npos; });
    // Breadth first from all names of the text at once, each object looked up once, remembering which
    // name of the text led to it, so the message names the object that the text reads. The names of
    // one level are looked up together; they are then taken in the order they were met, each with
    // its own rows in the order the engine gave them, as if each had been looked up alone.
    using Pending = std::vector<std::pair<std::string, const std::string*>>;
    Pending level;
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        if (seen.insert(name).second)
            level.emplace_back(name, &name);
    }
    while (!level.empty()) {
        Pending next;
        for (std::size_t from = 0; from < level.size(); from += kNamesPerQuery) {
            const std::size_t to = std::min(level.size(), from + kNamesPerQuery);
            Values values;
            for (std::size_t i = from; i < to; ++i) {
                if (level[i].first.size() <= longest)
                    values.emplace_back(level[i].first);
            }
            // What each object depends on: the depended-on name and its type.
            std::unordered_map<std::string, std::vector<std::pair<std::string, std::int16_t>>> found;
            if (!values.empty()) {
                // Each IN list takes the same names.
                Firebird::IStatement* statement = query(values.size());
                Values places;
                for (std::size_t list = 0; list < kNameLists; ++list)
                    places.insert(places.end(), values.begin(), values.end());
                eachRow(statement, transaction, places,
                    [&](FbStatus& status, Firebird::IMessageMetadata* output, const unsigned char* row) {
                        std::int16_t type = 0;
                        std::memcpy(&type, row + output->getOffset(&status, 2), sizeof type);
                        if (type == kRunsCode)
                            runsCode = true;
                        else
                            found[varcharAt(status, output, row, 0)].emplace_back(
                                varcharAt(status, output, row, 1), type);
                    });
            }
            for (std::size_t i = from; i < to; ++i) {
                const auto& [name, start] = level[i];
                if (name.size() > longest)
                    continue;
                const auto rows = found.find(std::string(withoutTrailingBlanks(name)));
                if (rows == found.end())
                    continue;
                std::string generator;
                for (const auto& [on, type] : rows->second) {
                    if (type == kGeneratorType) {
                        if (generator.empty())
                            generator = on;
                    } else if (!on.empty() && seen.insert(on).second) {
                        next.emplace_back(on, start);
                    }
                }
                if (!generator.empty())
                    throw EStatementRefused("The command text reads " + *start + ", which changes the generator "
                        + generator + " outside any transaction; no request may change a generator");
            }
        }
        level = std::move(next);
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
