#include "server/ProviderServer.h"

#include <algorithm>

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
            const std::optional<std::chrono::steady_clock::time_point> until = earliestUntilLocked();
            if (!until) {
                m_keptChanged.wait(lock);
                continue;
            }
            m_keptChanged.wait_until(lock, *until);
            dropExpiredLocked(std::chrono::steady_clock::now());
        }
    });
}

void ProviderServer::dropExpiredLocked(std::chrono::steady_clock::time_point now)
{
    std::erase_if(m_kept, [now](const KeptResult& kept) { return kept.until <= now; });
}

void ProviderServer::renewKeptLocked(std::chrono::steady_clock::time_point now)
{
    for (KeptResult& kept : m_kept)
        kept.until = std::max(kept.until, std::min(now + m_settings.resultReuse, kept.last));
}

void ProviderServer::keepLocked(KeptResult result)
{
    std::erase_if(m_kept, [&result](const KeptResult& kept) {
        return kept.provider == result.provider && kept.count == result.count && kept.key == result.key;
    });
    m_kept.push_back(std::move(result));
    trimLocked(1);
}

void ProviderServer::trimLocked(std::size_t newest)
{
    // From the newest down: an older result stays while it fits beside the ones kept so far, so a
    // large one goes and the small ones before it stay.
    newest = std::min(newest, m_kept.size());
    std::vector<KeptResult> kept;
    std::uint64_t older = 0;
    for (std::size_t i = m_kept.size(); i-- > 0;) {
        const bool isNewest = m_kept.size() - i <= newest;
        const std::uint64_t size = m_kept[i].packet->size();
        if (kept.size() >= kKeptResults)
            break;
        if (!isNewest) {
            if (older + size > kOlderKeptBytes)
                continue;
            older += size;
        }
        kept.push_back(std::move(m_kept[i]));
    }
    std::reverse(kept.begin(), kept.end());
    m_kept = std::move(kept);
}

std::optional<std::chrono::steady_clock::time_point> ProviderServer::earliestUntilLocked() const
{
    std::optional<std::chrono::steady_clock::time_point> earliest;
    for (const KeptResult& kept : m_kept) {
        if (!earliest || kept.until < *earliest)
            earliest = kept.until;
    }
    return earliest;
}

const char* ProviderServer::sourceName(AnswerSource source)
{
    switch (source) {
    case AnswerSource::Reused:
        return "reuse";
    case AnswerSource::Shared:
        return "shared";
    case AnswerSource::Database:
        break;
    }
    return "database";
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
    return earliestUntilLocked();
}

void ProviderServer::releaseExpiredResult()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        dropExpiredLocked(std::chrono::steady_clock::now());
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
    bool leads = false;
    if (sharable) {
        sharedKey = SharedResults::keyOf(ProviderName, Count, key);
        // A result grouped by anything but a stored column of the table (a context variable, a
        // column computed from other tables) is not the table's alone: it is never kept.
        // The same text running for another operator is waited for, not run beside it.
        if (std::optional<SharedResults::Result> hit = shared->findOrWait(sharedKey, dialog.field, leads)) {
            m_lastSource = AnswerSource::Shared;
            RecsOut = hit->rows;
            return std::const_pointer_cast<std::string>(hit->packet);
        }
        // Taken before the statement's transaction starts: a drop from now on refuses its result.
        ticket = shared->ticket();
    }
    const bool reuse = !(sharable && shared->live());
    // Whoever waits for this statement's result looks again when it ends without keep().
    struct EndFlight {
        SharedResults* shared;
        const std::string& key;
        bool leads;
        ~EndFlight()
        {
            if (leads)
                shared->abandon(key);
        }
    } endFlight { shared, sharedKey, leads };

    std::lock_guard lock(m_mutex);
    dropExpiredLocked(std::chrono::steady_clock::now());
    if (reuse) {
        for (const KeptResult& kept : m_kept) {
            if (kept.provider == ProviderName && kept.count == Count && kept.key == key) {
                m_lastSource = AnswerSource::Reused;
                RecsOut = kept.rows;
                renewKeptLocked(std::chrono::steady_clock::now());
                // Kept packets are never changed: the const is only taken off for the shared return type.
                return std::const_pointer_cast<std::string>(kept.packet);
            }
        }
    } else {
        // The shared results answer from here on; nothing kept here may hide a change from them.
        m_kept.clear();
    }
    m_lastSource = AnswerSource::Database;
    // What the coming result would push out goes before it is built, not beside it: a worker never
    // holds two member packets at once.
    trimLocked(0);
    // The statement's time is no gap in the run of calls: the kept results' windows go on from its end.
    struct RenewAtEnd {
        ProviderServer& server;
        ~RenewAtEnd() { server.renewKeptLocked(std::chrono::steady_clock::now()); }
    } renewAtEnd { *this };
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
            const auto began = std::chrono::steady_clock::now();
            FirebirdConnection::Result result
                = m_connection->runSelect(CommandText, shape, Count, runText == CommandText ? std::string() : runText);
            RecsOut = static_cast<std::int32_t>(result.rows);
            // No shrink_to_fit: it would copy the packet beside itself. A reservation's unused tail
            // was never written, so the system has given it no memory.
            auto packet = std::make_shared<std::string>(std::move(result.packet));
            // A result in the shared cache is not kept here too: once the cache is off (its event
            // connection lost) nothing but the database answers the next request.
            const auto rebuild
                = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
            const bool inShared = sharable
                && shared->keep(sharedKey, SharedResults::Result { packet, RecsOut, rebuild }, ticket, dialog.field);
            endFlight.leads = false; // keep() has ended it
            if (!inShared && m_settings.resultReuse.count() > 0) {
                // Counted from the moment the result is complete: a second requester within the
                // window gets the very state the first one has just been given.
                const auto now = std::chrono::steady_clock::now();
                keepLocked(KeptResult { ProviderName, key, Count, packet, RecsOut, now + m_settings.resultReuse,
                    now + kReuseWindows * m_settings.resultReuse });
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
