#include "server/ChangeEvents.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "protocol/CustomerRecord.h"
#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "protocol/PacketReader.h"
#include "server/FirebirdClient.h"
#include "server/FirebirdConnection_p.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"
#include "server/SharedResults.h"
#include "server/StatementKey.h"

namespace clientpick::server {

namespace {

const char kChangeTrigger[] = "CLIENTPICK_CUSTOMER_CHANGED";
const char kMetadataTrigger[] = "CLIENTPICK_METADATA_CHANGED";
// What RDB$TRIGGER_SOURCE holds for the triggers: the text from AS on.
const char kChangeTriggerBody[] = "AS BEGIN POST_EVENT 'CLIENTPICK_CUSTOMER_CHANGED'; END";
const char kMetadataTriggerBody[] = "AS BEGIN POST_EVENT 'CLIENTPICK_METADATA_CHANGED'; END";
// RDB$TRIGGER_TYPE of AFTER INSERT OR UPDATE OR DELETE, and of AFTER ANY DDL STATEMENT.
constexpr std::int64_t kAfterInsertUpdateDelete = 114;
constexpr std::int64_t kAfterAnyDdlStatement = 0x7FFFFFFFFFFFDFFF;

// The events of the listener's one request, in the order of the event parameter block.
enum EventIndex { kChange = 0, kMetadata = 1, kHeartbeat = 2 };

// A heartbeat event of the listener's own: its count then rises only by what the listener posted,
// so that a count beyond the last one seen is the listener's own heartbeat come back.
std::string heartbeatName()
{
    static std::atomic<std::uint64_t> listeners { 0 };
    std::random_device random;
    const std::uint64_t tag = (static_cast<std::uint64_t>(random()) << 32 ^ random()) + listeners++;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    return std::string(kHeartbeatEvent) + "_" + hex;
}

const unsigned char kHeartbeatTransaction[]
    = { isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait };

// The event parameter block for the events, each with the count 0: version, then name and count.
std::vector<unsigned char> eventBlock(const std::array<std::string, 3>& names)
{
    std::vector<unsigned char> block;
    block.push_back(1); // EPB_version1
    for (const std::string& name : names) {
        block.push_back(static_cast<unsigned char>(name.size()));
        block.insert(block.end(), name.begin(), name.end());
        block.resize(block.size() + 4, 0);
    }
    return block;
}

// The counts of a block laid out as eventBlock(names) makes it; nothing for a block of another layout.
std::optional<std::array<std::uint32_t, 3>> countsOf(
    const std::vector<unsigned char>& block, const std::array<std::string, 3>& names)
{
    std::array<std::uint32_t, 3> counts {};
    std::size_t at = 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (block.size() < at + 1 + names[i].size() + 4 || block[at] != names[i].size()
            || std::memcmp(&block[at + 1], names[i].data(), names[i].size()) != 0)
            return std::nullopt;
        at += 1 + names[i].size();
        counts[i] = static_cast<std::uint32_t>(block[at]) | static_cast<std::uint32_t>(block[at + 1]) << 8
            | static_cast<std::uint32_t>(block[at + 2]) << 16 | static_cast<std::uint32_t>(block[at + 3]) << 24;
        at += 4;
    }
    if (at != block.size())
        return std::nullopt;
    return counts;
}

// The engine's callback: holds a reference of its own while events are queued on it.
class EventCallback final : public Firebird::IEventCallbackImpl<EventCallback, Firebird::CheckStatusWrapper> {
public:
    EventCallback(ChangeListener& listener, std::uint64_t request)
        : m_listener(listener)
        , m_request(request)
    {
    }
    void addRef() override { ++m_references; }
    int release() override
    {
        if (--m_references == 0) {
            delete this;
            return 0;
        }
        return 1;
    }
    void eventCallbackFunction(unsigned length, const unsigned char* events) override
    {
        m_listener.eventArrived(m_request, events, length);
    }

private:
    ChangeListener& m_listener;
    const std::uint64_t m_request;
    std::atomic<int> m_references { 1 };
};

std::shared_ptr<const std::string> ask(ProviderServer& server, const std::string& text)
{
    std::int32_t rows = 0;
    return server.records("DataSetProvider1", -1, rows, packet::kOptionFieldDescriptions, text);
}

std::string textOf(const packet::Cell& cell)
{
    return cell.type == packet::Cell::Type::Bytes ? std::string(cell.bytes) : std::string();
}

bool isNull(const packet::Cell& cell)
{
    return cell.type == packet::Cell::Type::Null;
}

// Posts the heartbeat event name through attachment, which the events are queued on, from a
// read-only transaction: an event needs no write. Throws EFirebirdError.
void postHeartbeat(Firebird::IAttachment* attachment, const std::string& name)
{
    const std::string text = "EXECUTE BLOCK AS BEGIN POST_EVENT '" + name + "'; END";
    FbStatus status;
    Firebird::ITransaction* transaction
        = attachment->startTransaction(&status, sizeof kHeartbeatTransaction, kHeartbeatTransaction);
    try {
        attachment->execute(&status, transaction, 0, text.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        transaction->commit(&status);
    } catch (...) {
        FbStatus ignored;
        try {
            transaction->rollback(&ignored);
        } catch (...) {
            transaction->release();
        }
        throw;
    }
}

} // namespace

std::vector<std::string> changeEventStatements()
{
    return { std::string("CREATE OR ALTER TRIGGER ") + kChangeTrigger + " FOR " + std::string(packet::kCustomerTable)
            + " ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32767 " + kChangeTriggerBody,
        std::string("CREATE OR ALTER TRIGGER ") + kMetadataTrigger + " ACTIVE AFTER ANY DDL STATEMENT POSITION 32767 "
            + kMetadataTriggerBody };
}

CacheJudgement judgeSharedResults(ProviderServer& server)
{
    const std::string table(packet::kCustomerTable);
    CacheJudgement j;
    const std::shared_ptr<const std::string> found = ask(server,
        "SELECT (SELECT CASE WHEN R.RDB$VIEW_BLR IS NOT NULL THEN 1 WHEN R.RDB$EXTERNAL_FILE IS NOT NULL THEN 2 "
        "WHEN COALESCE(R.RDB$RELATION_TYPE, 0) <> 0 THEN 3 ELSE 0 END FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = "
        "'" + table
            + "'), (SELECT T.RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS T WHERE T.RDB$TRIGGER_NAME = '" + kChangeTrigger
            + "' AND T.RDB$RELATION_NAME = '" + table
            + "' AND T.RDB$TRIGGER_TYPE = " + std::to_string(kAfterInsertUpdateDelete)
            + "), (SELECT COALESCE(T.RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS T WHERE T.RDB$TRIGGER_NAME = '"
            + kChangeTrigger + "'), (SELECT T.RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS T WHERE T.RDB$TRIGGER_NAME = '"
            + kMetadataTrigger
            + "' AND T.RDB$RELATION_NAME IS NULL AND T.RDB$TRIGGER_TYPE = " + std::to_string(kAfterAnyDdlStatement)
            + " AND COALESCE(T.RDB$TRIGGER_INACTIVE, 0) = 0) FROM RDB$DATABASE");
    packet::PacketReader reader(*found);
    reader.nextRow();
    const packet::Cell kind = reader.readCell(0);
    const packet::Cell changeSource = reader.readCell(1);
    const packet::Cell changeInactive = reader.readCell(2);
    const packet::Cell metadataSource = reader.readCell(3);

    if (isNull(kind)) {
        j.reasons.push_back("there is no table " + table);
    } else if (kind.i == 1) {
        j.reasons.push_back(table + " is a view: a change written to the tables under it fires no trigger of " + table
            + ", so a kept result could be stale");
    } else if (kind.i == 2) {
        j.reasons.push_back(table + " is an external table: its file changes without any trigger firing");
    } else if (kind.i == 3) {
        j.reasons.push_back(table + " is a global temporary table: each attachment sees rows of its own");
    }
    if (!isNull(kind)) {
        const std::shared_ptr<const std::string> columns = ask(server,
            "SELECT TRIM(RF.RDB$FIELD_NAME), CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END FROM "
            "RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE "
            "RF.RDB$RELATION_NAME = '"
                + table + "' ORDER BY RF.RDB$FIELD_POSITION");
        packet::PacketReader rows(*columns);
        std::string computed;
        while (rows.nextRow()) {
            const std::string name = textOf(rows.readCell(0));
            if (rows.readCell(1).i != 0)
                computed += (computed.empty() ? "" : ", ") + name;
            else
                j.storedColumns.insert(name);
        }
        if (!computed.empty())
            j.reasons.push_back(table + " has computed columns (" + computed
                + "): their values follow other tables, whose changes fire no trigger of " + table);
    }
    j.tableFit = j.reasons.empty();

    j.changeTriggerInstalled = !isNull(changeSource) && !isNull(changeInactive) && changeInactive.i == 0
        && statementKey(textOf(changeSource)) == statementKey(kChangeTriggerBody);
    if (!j.changeTriggerInstalled && j.tableFit) {
        if (isNull(changeInactive))
            j.reasons.push_back(table + " posts no " + kCustomerChangedEvent + " event after committed changes");
        else if (changeInactive.i != 0)
            j.reasons.push_back(std::string("the trigger ") + kChangeTrigger + " is inactive");
        else
            j.reasons.push_back(
                std::string("the trigger ") + kChangeTrigger + " is not the one that --report-change-events prints");
    }
    j.metadataTriggerInstalled
        = !isNull(metadataSource) && statementKey(textOf(metadataSource)) == statementKey(kMetadataTriggerBody);
    j.sound = j.reasons.empty();
    if (!j.sound)
        j.storedColumns.clear();
    return j;
}

std::string metadataFingerprint(ProviderServer& server)
{
    const std::string table(packet::kCustomerTable);
    return *ask(server,
        "SELECT (SELECT R.RDB$RECORD_VERSION FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = '" + table
            + "'), (SELECT COUNT(*) || ':' || SUM(RF.RDB$RECORD_VERSION) || ':' || MAX(RF.RDB$RECORD_VERSION) || ':' "
              "|| SUM(F.RDB$RECORD_VERSION) || ':' || MAX(F.RDB$RECORD_VERSION) FROM RDB$RELATION_FIELDS RF JOIN "
              "RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '"
            + table
            + "'), (SELECT MAX(FM.RDB$FORMAT) FROM RDB$FORMATS FM JOIN RDB$RELATIONS R ON R.RDB$RELATION_ID = "
              "FM.RDB$RELATION_ID WHERE R.RDB$RELATION_NAME = '"
            + table + "'), (SELECT COUNT(*) || ':' || SUM(T.RDB$RECORD_VERSION) FROM RDB$TRIGGERS T WHERE "
            + "T.RDB$TRIGGER_NAME IN ('" + kChangeTrigger + "', '" + kMetadataTrigger
            + "')), (SELECT COUNT(*) || ':' || SUM(FN.RDB$RECORD_VERSION) FROM RDB$FUNCTIONS FN WHERE "
              "FN.RDB$FUNCTION_NAME = 'SUBSTR' AND FN.RDB$PACKAGE_NAME IS NULL), (SELECT COUNT(*) || ':' || "
              "SUM(A.RDB$RECORD_VERSION) || ':' || MAX(A.RDB$RECORD_VERSION) || ':' || SUM(F.RDB$RECORD_VERSION) FROM "
              "RDB$FUNCTION_ARGUMENTS A LEFT JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = A.RDB$FIELD_SOURCE WHERE "
              "A.RDB$FUNCTION_NAME = 'SUBSTR' AND A.RDB$PACKAGE_NAME IS NULL) FROM RDB$DATABASE");
}

int printChangeEventReport(const ServerSettings& settings)
{
    ServerSettings quiet = settings;
    quiet.resultReuse = std::chrono::milliseconds(0);
    quiet.sharedResults.reset();
    ProviderServer server(quiet);
    CacheJudgement j;
    try {
        j = judgeSharedResults(server);
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s\n", e.what());
        return 1;
    }
    // Standard output is a script for isql: every explanation is a comment.
    const std::string table(packet::kCustomerTable);
    if (!j.tableFit) {
        std::printf("-- OFF: the server keeps no shared results for this database (only the one-second reuse), "
                    "whatever is installed:\n");
        for (const std::string& reason : j.reasons)
            std::printf("--   %s.\n", reason.c_str());
        std::printf("-- The cache needs %s to be a table of its own without computed columns.\n", table.c_str());
        return kCacheUnfitExitCode;
    }
    if (j.sound && j.metadataTriggerInstalled) {
        std::printf("-- ok: %s posts the event %s after every committed change (trigger %s), and the database "
                    "posts %s after every change of metadata (trigger %s); the shared result cache can be used.\n",
            table.c_str(), kCustomerChangedEvent, kChangeTrigger, kMetadataChangedEvent, kMetadataTrigger);
        return 0;
    }
    if (!j.sound) {
        std::printf("-- MISSING: %s, so the server keeps no shared results (only the one-second reuse).\n",
            j.reasons.front().c_str());
    } else {
        std::printf("-- MISSING: the database posts no %s event after changes of metadata; the shared result "
                    "cache is used, and sees such a change within a second instead of at once.\n",
            kMetadataChangedEvent);
    }
    std::printf("-- The server never changes the database; an administrator runs this script in isql, which needs "
                "another terminator for the triggers' bodies:\n");
    std::printf("SET TERM ^ ;\n");
    for (const std::string& statement : changeEventStatements())
        std::printf("%s^\n", statement.c_str());
    std::printf("SET TERM ; ^\nCOMMIT;\n");
    return 3;
}

ChangeListener::ChangeListener(ServerSettings settings, std::shared_ptr<SharedResults> results)
    : m_settings(std::move(settings))
    , m_results(std::move(results))
    , m_heartbeatEvent(heartbeatName())
{
    m_settings.sharedResults.reset();
    m_settings.resultReuse = std::chrono::milliseconds(0);
    m_thread = std::thread([this] { run(); });
}

ChangeListener::~ChangeListener()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_results->setLive(false);
}

bool ChangeListener::waitForFirstAttempt(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, timeout, [this] { return m_attempted || m_listening || m_stopping; });
    return m_listening;
}

bool ChangeListener::listening() const
{
    std::lock_guard lock(m_mutex);
    return m_listening;
}

std::uint64_t ChangeListener::missedHeartbeats() const
{
    std::lock_guard lock(m_mutex);
    return m_missedHeartbeats;
}

void ChangeListener::eventArrived(std::uint64_t request, const unsigned char* events, unsigned length)
{
    {
        std::lock_guard lock(m_mutex);
        // A request that fired already, let go of, may still call back as it ends.
        if (request != m_request)
            return;
        if (length == 0 || !events) {
            // The events were cancelled: by us, or because the connection went away.
            m_cancelled = true;
        } else {
            m_arrivedBlock.assign(events, events + length);
            m_arrived = true;
        }
    }
    m_wake.notify_all();
}

void ChangeListener::run()
{
    for (;;) {
        listen();
        std::unique_lock lock(m_mutex);
        m_listening = false;
        m_attempted = true;
        m_wake.notify_all();
        if (m_wake.wait_for(lock, kRetryInterval, [this] { return m_stopping; }))
            return;
    }
}

void ChangeListener::listen()
{
    using Clock = std::chrono::steady_clock;
    FirebirdConnection connection(m_settings);
    ProviderServer checker(m_settings);
    const std::array<std::string, 3> names = { kCustomerChangedEvent, kMetadataChangedEvent, m_heartbeatEvent };
    Firebird::IEvents* events = nullptr;
    EventCallback* callback = nullptr;
    // Each request gets a callback of its own, so that one let go of cannot be taken for the current one.
    const auto queue = [&](std::vector<unsigned char>& block) {
        FbStatus status;
        if (callback)
            callback->release();
        {
            std::lock_guard lock(m_mutex);
            ++m_request;
            callback = new EventCallback(*this, m_request);
        }
        events
            = connection.attachment()->queEvents(&status, callback, static_cast<unsigned>(block.size()), block.data());
    };
    // A fired request is done with; the next one waits for counts beyond these. Letting go of the fired
    // request calls its callback as if cancelled, and the remote provider may tell the server to cancel
    // by a number that the next request then holds: so let go of it first, its callback no longer
    // counting. The next request carries the counts last seen, so an event posted meanwhile fires it at
    // once.
    const auto requeue = [&](std::vector<unsigned char>& block) {
        {
            std::lock_guard lock(m_mutex);
            ++m_request;
        }
        events->release();
        events = nullptr;
        queue(block);
    };
    // Turns the results off, judges the database as it is now and turns them on when it is sound and
    // the event path is proven (a heartbeat of this connection has come back): for a new event
    // connection and for every change of metadata, which the workers then judge anew too.
    std::string fingerprint;
    bool proven = false;
    CacheJudgement judged;
    const auto judge = [&] {
        m_results->setLive(false);
        m_results->metadataMayHaveChanged();
        // The fingerprint first: a change from here on differs from it, and is judged again.
        fingerprint = metadataFingerprint(checker);
        judged = judgeSharedResults(checker);
        if (proven && judged.sound)
            m_results->setLive(true, judged.storedColumns);
    };
    try {
        connection.attach();
        {
            std::lock_guard lock(m_mutex);
            m_arrived = false;
            m_cancelled = false;
        }
        std::vector<unsigned char> block = eventBlock(names);
        queue(block);
        // Queued with the counts 0, the request fires at once with the counts as they stand when an
        // event was ever posted: take those as the start before going live, so that they drop nothing.
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, kHeartbeatInterval, [this] { return m_stopping || m_arrived || m_cancelled; })
                && m_arrived && !m_cancelled && countsOf(m_arrivedBlock, names)) {
                m_arrived = false;
                block = std::move(m_arrivedBlock);
                lock.unlock();
                requeue(block);
            }
        }
        // Whatever was kept before may have missed a change; the results go on once the first
        // heartbeat has come back.
        judge();

        // The heartbeat in flight: posted at sentAt with the count beyond sentCount.
        bool inFlight = false;
        std::uint32_t sentCount = 0;
        Clock::time_point sentAt;
        Clock::time_point nextBeat = Clock::now();
        for (;;) {
            std::unique_lock lock(m_mutex);
            const Clock::time_point wakeAt = inFlight ? sentAt + kHeartbeatWait : nextBeat;
            m_wake.wait_until(lock, wakeAt, [this] { return m_stopping || m_arrived || m_cancelled; });
            if (m_stopping || m_cancelled)
                break;
            if (m_arrived) {
                m_arrived = false;
                const std::vector<unsigned char> arrived = std::move(m_arrivedBlock);
                lock.unlock();
                const auto was = countsOf(block, names);
                const auto now = countsOf(arrived, names);
                if (!now) {
                    // Not the layout queued: nothing can be read from it, so anything may have changed.
                    judge();
                    requeue(block);
                    continue;
                }
                // The engine calls back when a count differs from the one queued: at once when events
                // were posted before this request was queued, then after each committed change. Either
                // way what is kept may be older than the change.
                if ((*now)[kMetadata] != (*was)[kMetadata])
                    judge();
                else if ((*now)[kChange] != (*was)[kChange])
                    m_results->dropAll();
                // Events that arrive are delivered in order: a heartbeat posted after a commit comes
                // with that commit's count, so its return proves that every earlier change was heard.
                if (inFlight && (*now)[kHeartbeat] != sentCount) {
                    inFlight = false;
                    nextBeat = sentAt + kHeartbeatInterval;
                    if (!proven) {
                        // Listening from here on.
                        proven = true;
                        if (judged.sound)
                            m_results->setLive(true, judged.storedColumns);
                        {
                            std::lock_guard relock(m_mutex);
                            m_listening = true;
                        }
                        m_wake.notify_all();
                    }
                }
                block = arrived;
                requeue(block);
                continue;
            }
            lock.unlock();
            const Clock::time_point now = Clock::now();
            if (inFlight) {
                if (now < sentAt + kHeartbeatWait)
                    continue;
                // The heartbeat did not come back: the events no longer reach this listener.
                std::lock_guard relock(m_mutex);
                ++m_missedHeartbeats;
                break;
            }
            if (now < nextBeat)
                continue;
            // A change of metadata made without the DDL trigger (which a connection can skip) or while
            // it was off is seen here, also one that was undone at once.
            if (metadataFingerprint(checker) != fingerprint)
                judge();
            sentCount = (*countsOf(block, names))[kHeartbeat];
            sentAt = Clock::now();
            inFlight = true;
            postHeartbeat(connection.attachment(), m_heartbeatEvent);
        }
    } catch (const Error&) {
        // Lost: the results stay off until the next attempt listens.
    }
    m_results->setLive(false);
    if (events) {
        FbStatus status;
        try {
            events->cancel(&status);
        } catch (...) {
            events->release();
        }
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_request;
    }
    connection.drop();
    if (callback)
        callback->release();
}

} // namespace clientpick::server
