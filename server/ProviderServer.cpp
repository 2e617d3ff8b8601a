#include "server/ProviderServer.h"

#include "protocol/CustomerRecord.h"
#include "protocol/DataPacket.h"
#include "server/DialogPlans.h"
#include "server/FirebirdClient.h"
#include "server/FirebirdConnection_p.h"
#include "server/ServerErrors.h"
#include "server/SharedResults.h"
#include "server/SqlText.h"
#include "server/StatementKey.h"

namespace clientpick::server {

ProviderServer::ProviderServer(ServerSettings settings)
    : m_settings(std::move(settings))
    , m_connection(std::make_unique<FirebirdConnection>(m_settings))
{
}

ProviderServer::~ProviderServer()
{
    if (m_releaser.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_keptChanged.notify_all();
        m_releaser.join();
    }
}

void ProviderServer::releaseKeptResultsOnTime()
{
    if (m_releaser.joinable())
        return;
    m_releaser = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_ending) {
            if (!m_kept) {
                m_keptChanged.wait(lock);
                continue;
            }
            const auto until = m_kept->until;
            m_keptChanged.wait_until(lock, until);
            if (m_kept && m_kept->until <= std::chrono::steady_clock::now())
                m_kept.reset();
        }
    });
}

bool ProviderServer::hasProvider(std::string_view name)
{
    return name == "DataSetProvider1" || name == "DataSetProvider2";
}

void ProviderServer::connect()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection->attached())
        m_connection->attach();
}

void ProviderServer::checkDatabase()
{
    std::lock_guard lock(m_mutex);
    if (m_connection->attached()) {
        try {
            m_connection->ping();
            return;
        } catch (const EFirebirdError&) {
            m_connection->drop();
        }
    }
    m_connection->attach();
}

std::optional<std::chrono::steady_clock::time_point> ProviderServer::keptResultUntil()
{
    std::lock_guard lock(m_mutex);
    if (!m_kept)
        return std::nullopt;
    return m_kept->until;
}

void ProviderServer::releaseExpiredResult()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock() && m_kept && m_kept->until <= std::chrono::steady_clock::now())
        m_kept.reset();
}

bool ProviderServer::substrRunsAsBuiltin()
{
    std::lock_guard lock(m_mutex);
    if (!m_settings.substrAsBuiltin)
        return false;
    if (!m_connection->attached())
        m_connection->attach();
    return m_connection->substrIsBuiltin();
}

std::string ProviderServer::AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
    std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& /*Params*/,
    std::string& /*OwnerData*/)
{
    std::shared_ptr<std::string> packet = run(ProviderName, Count, RecsOut, Options, CommandText);
    if (!packet)
        return {};
    // A packet that is not kept is handed over; a kept one is copied.
    return packet.use_count() == 1 ? std::move(*packet) : *packet;
}

std::shared_ptr<const std::string> ProviderServer::records(const std::string& ProviderName, std::int32_t Count,
    std::int32_t& RecsOut, std::int32_t Options, const std::string& CommandText)
{
    std::shared_ptr<std::string> packet = run(ProviderName, Count, RecsOut, Options, CommandText);
    return packet ? std::move(packet) : std::make_shared<std::string>();
}

std::shared_ptr<std::string> ProviderServer::run(const std::string& ProviderName, std::int32_t Count,
    std::int32_t& RecsOut, std::int32_t Options, const std::string& CommandText)
{
    RecsOut = 0;
    if (!hasProvider(ProviderName))
        throw EProviderNotFound("Unknown provider: " + ProviderName);
    if (Options & packet::kOptionReset)
        return nullptr;
    // The text is read once; the guard, the recogniser, the key and the rewrites take its tokens.
    const SqlTokenStream sql = readCommandText(CommandText);
    const SqlTextShape shape = inspectSqlText(sql);
    if (!shape.refusal.empty())
        throw EStatementRefused(shape.refusal);
    if (shape.empty)
        throw EStatementRefused("The command text is empty");
    const DialogStatement dialog = recogniseDialogStatement(sql);
    // Texts that differ only in the case of their words or in white space are one statement.
    const std::string key = statementKey(sql);

    // The dialog's own statements over the customer table are answered from the shared results while
    // the database's change events keep them right; then a change is never hidden by the one-second
    // reuse either.
    SharedResults* shared = m_settings.sharedResults.get();
    const bool sharable
        = shared && dialog.kind != DialogStatement::Kind::Other && dialog.table == packet::kCustomerTable;
    std::string sharedKey;
    SharedResults::Ticket ticket;
    if (sharable) {
        sharedKey = SharedResults::keyOf(ProviderName, Count, key);
        // A result grouped by anything but a stored column of the table (a context variable, a
        // column computed from other tables) is not the table's alone: it is never kept.
        if (std::optional<SharedResults::Result> hit = shared->find(sharedKey, dialog.field)) {
            RecsOut = hit->rows;
            return std::const_pointer_cast<std::string>(hit->packet);
        }
        // Taken before the statement's transaction starts: a drop from now on refuses its result.
        ticket = shared->ticket();
    }
    const bool reuse = !(sharable && shared->live());

    std::lock_guard lock(m_mutex);
    if (m_kept && m_kept->until <= std::chrono::steady_clock::now())
        m_kept.reset();
    if (reuse && m_kept && m_kept->provider == ProviderName && m_kept->count == Count && m_kept->key == key) {
        RecsOut = m_kept->rows;
        // Kept packets are never changed: the const is only taken off for the shared return type.
        return std::const_pointer_cast<std::string>(m_kept->packet);
    }
    // The last result is of no use once another statement runs; let its memory go first.
    m_kept.reset();
    for (int attempt = 0;; ++attempt) {
        try {
            if (!m_connection->attached())
                m_connection->attach();
            // What was judged of SUBSTR and the columns holds until the listener sees the metadata
            // change (ALTER FUNCTION SUBSTR, a column altered) or may have missed a change.
            if (shared) {
                if (const std::uint64_t now = shared->metadataGeneration(); now != m_metadataGeneration) {
                    m_connection->forgetMetadata();
                    m_metadataGeneration = now;
                }
            }
            // The dialog's statements call SUBSTR for every row; the built-in costs a fraction of
            // the PSQL call, and the expression indexes are made on the built-in form.
            const bool builtin = m_settings.substrAsBuiltin && m_connection->substrIsBuiltin();
            // The dialog's own statements run with the engine's best plan for them (DialogPlans.h).
            const bool withPlan = m_settings.dialogPlans
                && (dialog.kind == DialogStatement::Kind::Group || dialog.kind == DialogStatement::Kind::Member);
            const bool binaryText = withPlan && dialog.kind == DialogStatement::Kind::Member
                && m_connection->binaryTextColumn(dialog.table, dialog.field);
            const std::string runText = textToRun(sql, dialog, withPlan, binaryText, builtin);
            FirebirdConnection::Result result
                = m_connection->runSelect(CommandText, shape, Count, runText == CommandText ? std::string() : runText);
            RecsOut = static_cast<std::int32_t>(result.rows);
            // The packet grew by doubling; what is held from here on (kept, going out) is its size.
            if (result.packet.capacity() > result.packet.size() + result.packet.size() / 8)
                result.packet.shrink_to_fit();
            auto packet = std::make_shared<std::string>(std::move(result.packet));
            // A result in the shared cache is not kept here too: once the cache is off (its event
            // connection lost) nothing but the database answers the next request.
            const bool inShared
                = sharable && shared->keep(sharedKey, SharedResults::Result { packet, RecsOut }, ticket, dialog.field);
            if (!inShared && m_settings.resultReuse.count() > 0) {
                // Counted from the moment the result is complete: a second requester within the
                // window gets the very state the first one has just been given.
                m_kept = std::make_unique<KeptResult>(KeptResult { ProviderName, key, Count, packet, RecsOut,
                    std::chrono::steady_clock::now() + m_settings.resultReuse });
                m_keptChanged.notify_all();
            }
            return packet;
        } catch (const EFirebirdError& e) {
            if (!isConnectionLost(e.code()))
                throw;
            // The server went away or the attachment was shut down: attach anew and try once more.
            m_connection->drop();
            if (attempt > 0)
                throw EDatabaseUnavailable(std::string("The connection to the database was lost: ") + e.what());
        }
    }
}

void ProviderServer::cancelForClient()
{
    // Not under m_mutex, which the running call holds.
    m_connection->cancelForClient();
}

} // namespace clientpick::server
