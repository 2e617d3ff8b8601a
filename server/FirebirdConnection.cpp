#include "server/FirebirdConnection_p.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/PacketWriter.h"
#include "server/FirebirdClient.h"
#include "server/ResultColumns_p.h"
#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

// Snapshot: one statement sees one state of the database, so a group statement's counts add up.
// The transaction lives only as long as its statement, which the time limit bounds, so it holds
// back garbage collection only briefly. Read-only: nothing that the statement calls can write.
const unsigned char kTransactionParameters[] = { isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait };

// The interfaces of one statement, ended on every path. End calls that succeed release the
// interface themselves; when one fails (the connection is gone) it is released here.
struct StatementResources {
    Firebird::ITransaction* transaction = nullptr;
    Firebird::IStatement* statement = nullptr;
    Firebird::IResultSet* cursor = nullptr;
    Firebird::IMessageMetadata* output = nullptr;
    Firebird::IMessageMetadata* input = nullptr;

    ~StatementResources()
    {
        FbStatus status;
        if (cursor) {
            try {
                cursor->close(&status);
            } catch (...) {
                cursor->release();
            }
        }
        if (statement) {
            try {
                statement->free(&status);
            } catch (...) {
                statement->release();
            }
        }
        if (output)
            output->release();
        if (input)
            input->release();
        if (transaction) {
            try {
                transaction->rollback(&status);
            } catch (...) {
                transaction->release();
            }
        }
    }
};

std::string describeSeconds(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(limit.count()) / 1000.0);
    return text;
}

// One row, 1 when SUBSTR is ours. Anything else (a legacy library's byte-counting substr(s, start,
// end), another body, other types, a UDR) gives 0 and the statements run as written.
const char kSubstrCheck[] = R"(SELECT COUNT(*) FROM RDB$FUNCTIONS F
WHERE F.RDB$FUNCTION_NAME = 'SUBSTR' AND F.RDB$PACKAGE_NAME IS NULL AND F.RDB$MODULE_NAME IS NULL
  AND F.RDB$ENGINE_NAME IS NULL AND F.RDB$FUNCTION_SOURCE = 'BEGIN RETURN SUBSTRING(S FROM P FOR N); END'
  AND (SELECT COUNT(*) FROM RDB$FUNCTION_ARGUMENTS A
       WHERE A.RDB$FUNCTION_NAME = 'SUBSTR' AND A.RDB$PACKAGE_NAME IS NULL) = 4
  AND (SELECT COUNT(*) FROM RDB$FUNCTION_ARGUMENTS A JOIN RDB$FIELDS T ON T.RDB$FIELD_NAME = A.RDB$FIELD_SOURCE
       WHERE A.RDB$FUNCTION_NAME = 'SUBSTR' AND A.RDB$PACKAGE_NAME IS NULL AND COALESCE(T.RDB$FIELD_SCALE, 0) = 0
         AND ((A.RDB$ARGUMENT_POSITION = 0 AND A.RDB$ARGUMENT_NAME IS NULL AND T.RDB$FIELD_TYPE = 37
                AND T.RDB$CHARACTER_LENGTH = 200)
           OR (A.RDB$ARGUMENT_POSITION = 1 AND A.RDB$ARGUMENT_NAME = 'S' AND T.RDB$FIELD_TYPE = 37
                AND T.RDB$CHARACTER_LENGTH = 200)
           OR (A.RDB$ARGUMENT_POSITION = 2 AND A.RDB$ARGUMENT_NAME = 'P' AND T.RDB$FIELD_TYPE = 8)
           OR (A.RDB$ARGUMENT_POSITION = 3 AND A.RDB$ARGUMENT_NAME = 'N' AND T.RDB$FIELD_TYPE = 8))) = 4)";

// A statement prepared beside the one that runs, with its output description; both are let go on
// every path. finish() frees the statement where an error must reach the caller; the destructor,
// on an error's path, lets go without throwing.
struct AlternativeStatement {
    Firebird::IStatement* statement = nullptr;
    Firebird::IMessageMetadata* output = nullptr;

    AlternativeStatement() = default;
    AlternativeStatement(const AlternativeStatement&) = delete;
    AlternativeStatement& operator=(const AlternativeStatement&) = delete;

    void finish(FbStatus& status)
    {
        releaseOutput();
        Firebird::IStatement* s = std::exchange(statement, nullptr);
        try {
            s->free(&status);
        } catch (...) {
            s->release();
            throw;
        }
    }

    ~AlternativeStatement()
    {
        releaseOutput();
        if (statement) {
            FbStatus status;
            try {
                statement->free(&status);
            } catch (...) {
                statement->release();
            }
        }
    }

private:
    void releaseOutput()
    {
        if (output)
            std::exchange(output, nullptr)->release();
    }
};

// How long a cancelled statement has to end before its attachment is dropped. The engine looks for
// a cancel between rows; a Firebird server sorting or merging a large sort does not look for one
// for minutes (measured: a sort of 25 million rows answered after 142 s under a limit of 2 s) and
// fills its temporary space meanwhile. Dropping the attachment ends that work on the server.
constexpr std::chrono::milliseconds kCancelGrace { 1000 };

// Cancels what runs on attachment once the settings' time limit has passed, and drops the
// attachment's connection when the statement has not ended kCancelGrace later.
void armStatementTimeout(Watchdog& watchdog, std::chrono::milliseconds limit, Firebird::IAttachment* attachment)
{
    auto cancel = [attachment](int kind) {
        FbStatus status;
        try {
            attachment->cancelOperation(&status, kind);
        } catch (...) {
            // Nothing was running any more: the statement finished at its deadline.
        }
    };
    watchdog.arm(
        limit, [cancel] { cancel(fb_cancel_raise); }, kCancelGrace, [cancel] { cancel(fb_cancel_abort); });
}

// Prepares text as r's statement and returns its type, refusing all but a plain SELECT.
unsigned prepareSelect(Firebird::IAttachment* attachment, FbStatus& status, StatementResources& r,
    const std::string& text, const SqlTextShape& shape)
{
    try {
        r.statement = attachment->prepare(&status, r.transaction, static_cast<unsigned>(text.size()), text.c_str(),
            SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    } catch (const EFirebirdError& e) {
        if (shape.textAfterSemicolon && !isConnectionLost(e.code()))
            throw EStatementRefused("The command text holds more than one statement; only one statement is allowed");
        throw;
    }
    const unsigned type = r.statement->getType(&status);
    if (!isPlainSelect(type, shape))
        throw EStatementRefused(refusedKindMessage(statementKindName(type, shape)));
    return type;
}

// Every property that the engine gives the columns of a statement's output, as one string: two
// outputs are described alike exactly when their strings are equal.
std::string describeOutput(FbStatus& status, Firebird::IMessageMetadata* output)
{
    std::string described;
    auto number = [&](std::int64_t value) { described.append(reinterpret_cast<const char*>(&value), sizeof value); };
    auto text = [&](const char* value) {
        const std::string_view v = value ? value : "";
        number(static_cast<std::int64_t>(v.size()));
        described.append(v);
    };
    const unsigned count = output->getCount(&status);
    number(count);
    for (unsigned i = 0; i < count; ++i) {
        number(output->getType(&status, i));
        number(output->getSubType(&status, i));
        number(output->getLength(&status, i));
        number(output->getScale(&status, i));
        number(output->getCharSet(&status, i));
        number(output->isNullable(&status, i));
        text(output->getField(&status, i));
        text(output->getRelation(&status, i));
        text(output->getOwner(&status, i));
        text(output->getAlias(&status, i));
    }
    return described;
}

// Puts builtinText in the place of r's statement when it is of the same type and its columns are of
// the same kinds; its rows are then fetched under the columns' own descriptions. Gives the built-in
// statement's own output description (describeOutput) when it took the place.
std::optional<std::string> preferBuiltin(Firebird::IAttachment* attachment, FbStatus& status, StatementResources& r,
    unsigned type, ResultColumns& columns, const std::string& builtinText, const NoneText& noneText)
{
    AlternativeStatement builtin;
    try {
        builtin.statement = attachment->prepare(&status, r.transaction, static_cast<unsigned>(builtinText.size()),
            builtinText.c_str(), SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    } catch (const EFirebirdError& e) {
        // A plan the engine cannot follow (a view named in PLAN): the text runs as written.
        if (isConnectionLost(e.code()))
            throw;
        return std::nullopt;
    }
    builtin.output = builtin.statement->getOutputMetadata(&status);
    ResultColumns builtinColumns(status, builtin.output, noneText);
    std::optional<std::string> described;
    if (builtin.statement->getType(&status) == type && builtinColumns.sameKinds(columns)) {
        described = describeOutput(status, builtin.output);
        builtinColumns.describeAs(columns);
        columns = std::move(builtinColumns);
        // The statement as written is the one let go now.
        std::swap(r.output, builtin.output);
        std::swap(r.statement, builtin.statement);
    }
    builtin.finish(status);
    return described;
}

// Prepares builtinText alone as r's statement when it is of type and its output is described as
// builtinOutput, as it was when the text it stands for was last prepared beside it, and gives its
// columns under the field descriptions that text had then. Otherwise nothing is left prepared.
std::optional<ResultColumns> prepareBuiltinAlone(Firebird::IAttachment* attachment, FbStatus& status,
    StatementResources& r, const std::string& builtinText, unsigned type, const std::string& builtinOutput,
    const std::vector<packet::FieldDesc>& fields, const NoneText& noneText)
{
    AlternativeStatement builtin;
    try {
        builtin.statement = attachment->prepare(&status, r.transaction, static_cast<unsigned>(builtinText.size()),
            builtinText.c_str(), SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    } catch (const EFirebirdError& e) {
        // The time limit ends the request here as it would in the text's own prepare; any other
        // error is left for the text as written to give, or to run past.
        if (isConnectionLost(e.code()) || e.code() == isc_cancelled)
            throw;
        return std::nullopt;
    }
    builtin.output = builtin.statement->getOutputMetadata(&status);
    if (builtin.statement->getType(&status) != type || describeOutput(status, builtin.output) != builtinOutput) {
        builtin.finish(status);
        return std::nullopt;
    }
    std::optional<ResultColumns> columns(std::in_place, status, builtin.output, noneText);
    columns->describeAs(fields);
    r.statement = std::exchange(builtin.statement, nullptr);
    r.output = std::exchange(builtin.output, nullptr);
    return columns;
}

// Parameter markers get no values from the client: each is null.
std::vector<unsigned char> nullParameters(FbStatus& status, Firebird::IMessageMetadata& input)
{
    std::vector<unsigned char> buffer(input.getMessageLength(&status));
    for (unsigned i = 0, n = input.getCount(&status); i < n; ++i) {
        const short isNull = -1;
        std::memcpy(&buffer[input.getNullOffset(&status, i)], &isNull, sizeof isNull);
    }
    return buffer;
}

// Fetches at most count rows (all for a negative count) of r's statement into writer, under the
// settings' row and byte ceilings.
void fetchRows(Firebird::IAttachment* attachment, const ServerSettings& settings, FbStatus& status,
    StatementResources& r, std::vector<unsigned char>& input, std::int32_t count, const ResultColumns& columns,
    packet::PacketWriter& writer)
{
    r.cursor = r.statement->openCursor(&status, r.transaction, r.input, input.data(), r.output, 0);
    std::vector<unsigned char> row(r.output->getMessageLength(&status) + 8);
    const std::uint64_t limit = count > 0 ? static_cast<std::uint64_t>(count) : UINT64_MAX;
    BlobReader blobs { attachment, r.transaction };
    while (writer.rowCount() < limit && r.cursor->fetchNext(&status, row.data()) == Firebird::IStatus::RESULT_OK) {
        if (settings.maxRows && writer.rowCount() == settings.maxRows)
            throw EStatementRefused(
                "The result has more than " + std::to_string(settings.maxRows) + " rows, the server's limit (MaxRows)");
        columns.writeRow(status, row.data(), writer, blobs, settings.maxBytes ? settings.maxBytes : UINT64_MAX);
        if (settings.maxBytes && writer.byteSize() > settings.maxBytes)
            throw EStatementRefused("The result is larger than " + std::to_string(settings.maxBytes)
                + " bytes, the server's limit (MaxBytes)");
    }
    r.cursor->close(&status);
    r.cursor = nullptr;
}

// The count that a statement of one COUNT(*) gives, read in a read-only transaction of its own.
std::int64_t countOf(Firebird::IAttachment* attachment, const char* text)
{
    FbStatus status;
    StatementResources r;
    r.transaction = attachment->startTransaction(&status, sizeof kTransactionParameters, kTransactionParameters);
    r.statement = attachment->prepare(&status, r.transaction, 0, text, SQL_DIALECT_V6, 0);
    r.output = r.statement->getOutputMetadata(&status);
    std::vector<unsigned char> row(r.output->getMessageLength(&status) + 8);
    r.cursor = r.statement->openCursor(&status, r.transaction, nullptr, nullptr, r.output, 0);
    std::int64_t count = 0;
    if (r.cursor->fetchNext(&status, row.data()) == Firebird::IStatus::RESULT_OK)
        std::memcpy(&count, &row[r.output->getOffset(&status, 0)], sizeof count);
    return count;
}

} // namespace

FirebirdConnection::FirebirdConnection(const ServerSettings& settings)
    : m_settings(settings)
    , m_noneText(settings.noneCharset)
{
}

FirebirdConnection::~FirebirdConnection()
{
    drop();
}

void FirebirdConnection::attach()
{
    drop();
    const bool remote = isRemoteDatabase(m_settings.database);
    if (!remote)
        prepareEmbeddedFolders();
    try {
        FbStatus status;
        Firebird::IXpbBuilder* dpb
            = firebirdMaster()->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
        std::unique_ptr<Firebird::IXpbBuilder, void (*)(Firebird::IXpbBuilder*)> dpbOwner(
            dpb, [](Firebird::IXpbBuilder* p) { p->dispose(); });
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        dpb->insertString(&status, isc_dpb_user_name, m_settings.user.empty() ? "SYSDBA" : m_settings.user.c_str());
        if (!remote && m_settings.pageBuffers > 0)
            dpb->insertInt(&status, isc_dpb_num_buffers, static_cast<int>(m_settings.pageBuffers));
        if (remote && !m_settings.password.empty())
            dpb->insertString(&status, isc_dpb_password, m_settings.password.c_str());
        // A file path is opened by this process's own engine, never by a server that happens to run.
        dpb->insertString(&status, isc_dpb_config, remote ? "Providers=Remote" : "Providers=Engine12");
        Firebird::IProvider* provider = firebirdMaster()->getDispatcher();
        std::unique_ptr<Firebird::IProvider, void (*)(Firebird::IProvider*)> providerOwner(
            provider, [](Firebird::IProvider* p) { p->release(); });
        m_attachment = provider->attachDatabase(
            &status, m_settings.database.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
    } catch (const EFirebirdError& e) {
        throw EDatabaseUnavailable(std::string("Cannot attach the database: ") + e.what(), e.code());
    }
}

void FirebirdConnection::cancelForClient()
{
    // The statement's own time limit is armed while it runs: firing it early cancels the statement
    // through the attachment it runs on, with the engine's own cross-thread cancel.
    m_clientGone = true;
    if (!m_watchdog.fireNow())
        m_clientGone = false;
}

void FirebirdConnection::ping()
{
    FbStatus status;
    m_attachment->ping(&status);
}

void FirebirdConnection::forgetMetadata()
{
    m_substrIsBuiltin.reset();
    m_builtinForms.clear();
    m_binaryTextColumns.clear();
}

void FirebirdConnection::drop()
{
    forgetMetadata();
    m_guard.reset();
    if (!m_attachment)
        return;
    FbStatus status;
    try {
        m_attachment->detach(&status);
    } catch (...) {
        m_attachment->release();
    }
    m_attachment = nullptr;
}

bool FirebirdConnection::substrIsBuiltin()
{
    if (m_substrIsBuiltin)
        return *m_substrIsBuiltin;
    m_substrIsBuiltin = countOf(m_attachment, kSubstrCheck) == 1;
    return *m_substrIsBuiltin;
}

bool FirebirdConnection::binaryTextColumn(const std::string& table, const std::string& field)
{
    const std::string key = table + "." + field;
    if (const auto found = m_binaryTextColumns.find(key); found != m_binaryTextColumns.end())
        return found->second;
    for (const std::string& name : { table, field }) {
        // Only plain identifiers go into the text below.
        for (char c : name) {
            if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'
                    || c == '$'))
                return false;
        }
    }
    const std::string text = "SELECT COUNT(*) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                             "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '"
        + table + "' AND RF.RDB$FIELD_NAME = '" + field
        + "' AND F.RDB$FIELD_TYPE IN (14, 37) AND F.RDB$COMPUTED_BLR IS NULL"
          " AND COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) = 0";
    return m_binaryTextColumns[key] = countOf(m_attachment, text.c_str()) == 1;
}

const FirebirdConnection::BuiltinForm* FirebirdConnection::BuiltinForms::find(const std::string& text)
{
    const auto found = m_byText.find(text);
    if (found == m_byText.end())
        return nullptr;
    m_forms.splice(m_forms.begin(), m_forms, found->second);
    return &found->second->second;
}

void FirebirdConnection::BuiltinForms::keep(const std::string& text, BuiltinForm form)
{
    erase(text);
    if (m_forms.size() >= kTexts) {
        m_byText.erase(m_forms.back().first);
        m_forms.pop_back();
    }
    m_forms.emplace_front(text, std::move(form));
    m_byText.emplace(text, m_forms.begin());
}

void FirebirdConnection::BuiltinForms::erase(const std::string& text)
{
    if (const auto found = m_byText.find(text); found != m_byText.end()) {
        m_forms.erase(found->second);
        m_byText.erase(found);
    }
}

void FirebirdConnection::BuiltinForms::clear()
{
    m_byText.clear();
    m_forms.clear();
}

void FirebirdConnection::rememberPacketSize(const std::string& text, std::string& packet)
{
    // Below a megabyte the growth costs nothing worth a reservation.
    constexpr std::size_t kLarge = 1024 * 1024;
    constexpr std::size_t kTexts = 32;
    if (packet.capacity() > packet.size() + packet.size() / 4 + kLarge)
        packet.shrink_to_fit(); // the result shrank since: give back what its reservation left over
    if (packet.size() < kLarge) {
        m_packetSizes.erase(text);
        return;
    }
    if (m_packetSizes.size() >= kTexts && !m_packetSizes.contains(text))
        m_packetSizes.clear();
    m_packetSizes[text] = packet.size();
}

FirebirdConnection::Result FirebirdConnection::runSelect(
    const std::string& text, const SqlTextShape& shape, std::int32_t count, const std::string& builtinText)
{
    if (!m_settings.systemTables)
        RequestGuard::refuseSystemTables(shape.names);
    m_aborted = false;
    try {
        m_guard.beginRequest(m_attachment);
        Result result = runStatement(text, shape, count, builtinText);
        endRequest();
        return result;
    } catch (const EFirebirdError& e) {
        if (isConnectionLost(e.code()))
            drop();
        else
            endRequest();
        throw;
    } catch (...) {
        if (m_aborted)
            attachAgain();
        else
            endRequest();
        throw;
    }
}

void FirebirdConnection::attachAgain()
{
    drop();
    try {
        attach();
    } catch (const EDatabaseUnavailable&) {
        // The next request attaches, or says why it cannot.
    }
}

void FirebirdConnection::endRequest()
{
    if (!m_attachment)
        return;
    try {
        m_guard.restoreSessionVariables(m_attachment);
    } catch (const Error&) {
        // A fresh attachment has no variables but its connection's.
        drop();
    }
}

FirebirdConnection::Result FirebirdConnection::runStatement(
    const std::string& text, const SqlTextShape& shape, std::int32_t count, const std::string& builtinText)
{
    // Armed also without a time limit: a client that goes away cancels the statement through it.
    m_clientGone = false;
    armStatementTimeout(m_watchdog,
        m_settings.statementTimeout.count() > 0 ? m_settings.statementTimeout
                                                : std::chrono::milliseconds(std::chrono::hours(24 * 365)),
        m_attachment);
    try {
        Result result;
        FbStatus status;
        StatementResources r;
        r.transaction = m_attachment->startTransaction(&status, sizeof kTransactionParameters, kTransactionParameters);
        m_guard.refuseGeneratorUsers(m_attachment, r.transaction, shape.names);
        const bool hasBuiltin = !builtinText.empty() && builtinText != text;
        std::optional<ResultColumns> columns;
        // The text as written is prepared only for its type and field descriptions; once its form
        // was accepted they are remembered, with the form's own output description. The form reads
        // the same columns of the same objects, so a change to one of them that could change the
        // text's descriptions changes the form's too, and the text is prepared again. Only SUBSTR is
        // the text's alone, and its declaration is taken as this attachment first read it
        // (substrIsBuiltin, which chose the form; a new attachment reads it again).
        if (hasBuiltin) {
            if (const BuiltinForm* remembered = m_builtinForms.find(text);
                remembered && remembered->builtinText == builtinText)
                columns = prepareBuiltinAlone(m_attachment, status, r, builtinText, remembered->type,
                    remembered->builtinOutput, remembered->fields, m_noneText);
        }
        std::optional<BuiltinForm> accepted;
        if (!columns) {
            const unsigned type = prepareSelect(m_attachment, status, r, text, shape);
            r.output = r.statement->getOutputMetadata(&status);
            columns.emplace(status, r.output, m_noneText);
            if (hasBuiltin) {
                m_builtinForms.erase(text);
                if (std::optional<std::string> builtinOutput
                    = preferBuiltin(m_attachment, status, r, type, *columns, builtinText, m_noneText))
                    accepted = BuiltinForm { builtinText, type, columns->fields(), std::move(*builtinOutput) };
            }
        }
        packet::PacketWriter writer(packet::kFlagReadOnly, columns->fields());
        // A large result is written into a buffer of the size it had last time, and a little more.
        const auto hint = m_packetSizes.find(text);
        if (hint != m_packetSizes.end()) {
            const std::uint64_t room = hint->second + hint->second / 8;
            writer.reserve(static_cast<std::size_t>(m_settings.maxBytes ? std::min(room, m_settings.maxBytes) : room));
        }

        r.input = r.statement->getInputMetadata(&status);
        std::vector<unsigned char> inputBuffer = nullParameters(status, *r.input);
        if (count != 0)
            fetchRows(m_attachment, m_settings, status, r, inputBuffer, count, *columns, writer);
        r.statement->free(&status);
        r.statement = nullptr;
        r.transaction->commit(&status);
        r.transaction = nullptr;
        m_watchdog.disarm();
        result.rows = writer.rowCount();
        result.packet = writer.finish();
        rememberPacketSize(text, result.packet);
        // Only a text that ran to its end is remembered.
        if (accepted)
            m_builtinForms.keep(text, std::move(*accepted));
        return result;
    } catch (const EFirebirdError& e) {
        m_builtinForms.erase(text);
        const Watchdog::Fired fired = m_watchdog.disarm();
        m_aborted = fired == Watchdog::Fired::Aborted;
        // After the abort the call ends with whatever error the closed connection gave.
        const bool cancelled = m_aborted || (fired == Watchdog::Fired::Cancelled && e.code() == isc_cancelled);
        if (cancelled && m_clientGone)
            throw EStatementCancelled("The statement was cancelled: its client went away before the answer");
        if (cancelled)
            throw EStatementRefused("The statement ran longer than " + describeSeconds(m_settings.statementTimeout)
                + " seconds, the server's limit (StatementTimeout), and was cancelled");
        throw;
    } catch (...) {
        m_builtinForms.erase(text);
        m_aborted = m_watchdog.disarm() == Watchdog::Fired::Aborted;
        throw;
    }
}

} // namespace clientpick::server
