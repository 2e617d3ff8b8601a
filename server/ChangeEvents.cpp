#include "server/ChangeEvents.h"

#include <atomic>
#include <cstdio>
#include <cstring>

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

const char kTriggerName[] = "CLIENTPICK_CUSTOMER_CHANGED";
// What RDB$TRIGGER_SOURCE holds for the trigger: the text from AS on.
const char kTriggerBody[] = "AS BEGIN POST_EVENT 'CLIENTPICK_CUSTOMER_CHANGED'; END";
// RDB$TRIGGER_TYPE of AFTER INSERT OR UPDATE OR DELETE.
constexpr std::int64_t kAfterInsertUpdateDelete = 114;

// The event parameter block for the one event, with the count 0: version, name, count.
std::vector<unsigned char> eventBlock()
{
    const std::size_t length = std::strlen(kCustomerChangedEvent);
    std::vector<unsigned char> block;
    block.push_back(1); // EPB_version1
    block.push_back(static_cast<unsigned char>(length));
    block.insert(block.end(), kCustomerChangedEvent, kCustomerChangedEvent + length);
    block.resize(block.size() + 4, 0);
    return block;
}

std::uint32_t countOf(const std::vector<unsigned char>& block)
{
    const std::size_t at = 2 + std::strlen(kCustomerChangedEvent);
    if (block.size() < at + 4)
        return 0;
    return static_cast<std::uint32_t>(block[at]) | static_cast<std::uint32_t>(block[at + 1]) << 8
        | static_cast<std::uint32_t>(block[at + 2]) << 16 | static_cast<std::uint32_t>(block[at + 3]) << 24;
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

// What the dialog's results depend on beyond CUSTOMER's rows: the table's format (every change of its
// columns makes a new one) and the definition of SUBSTR.
std::string schemaFingerprint(ProviderServer& checker)
{
    const std::string table(packet::kCustomerTable);
    std::int32_t rows = 0;
    return *checker.records("DataSetProvider1", -1, rows, packet::kOptionFieldDescriptions,
        "SELECT (SELECT MAX(F.RDB$FORMAT) FROM RDB$FORMATS F JOIN RDB$RELATIONS R ON R.RDB$RELATION_ID = "
        "F.RDB$RELATION_ID WHERE R.RDB$RELATION_NAME = '"
            + table + "'), (SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '" + table
            + "'), (SELECT RDB$FUNCTION_SOURCE FROM RDB$FUNCTIONS WHERE "
              "RDB$FUNCTION_NAME = 'SUBSTR' AND RDB$PACKAGE_NAME IS NULL) FROM RDB$DATABASE");
}

} // namespace

std::vector<std::string> changeEventStatements()
{
    return { std::string("CREATE OR ALTER TRIGGER ") + kTriggerName + " FOR " + std::string(packet::kCustomerTable)
        + " ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32767 " + kTriggerBody };
}

bool changeEventsInstalled(ProviderServer& server)
{
    std::int32_t rows = 0;
    const std::shared_ptr<const std::string> packet
        = server.records("DataSetProvider1", -1, rows, packet::kOptionFieldDescriptions,
            std::string("SELECT RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = '") + kTriggerName
                + "' AND RDB$RELATION_NAME = '" + std::string(packet::kCustomerTable) + "' AND RDB$TRIGGER_TYPE = "
                + std::to_string(kAfterInsertUpdateDelete) + " AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0");
    packet::PacketReader reader(*packet);
    if (!reader.nextRow())
        return false;
    const packet::Cell cell = reader.readCell(0);
    return cell.type == packet::Cell::Type::Bytes && statementKey(cell.bytes) == statementKey(kTriggerBody);
}

int printChangeEventReport(const ServerSettings& settings)
{
    ServerSettings quiet = settings;
    quiet.resultReuse = std::chrono::milliseconds(0);
    quiet.sharedResults.reset();
    ProviderServer server(quiet);
    bool installed = false;
    try {
        installed = changeEventsInstalled(server);
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s\n", e.what());
        return 1;
    }
    // Standard output is a script for isql: every explanation is a comment.
    const std::string table(packet::kCustomerTable);
    if (installed) {
        std::printf("-- ok: %s posts the event %s after every committed change (trigger %s); the shared result "
                    "cache can be used.\n",
            table.c_str(), kCustomerChangedEvent, kTriggerName);
        return 0;
    }
    std::printf("-- MISSING: %s posts no %s event after committed changes, so the server keeps no shared results "
                "(only the one-second reuse).\n-- The server never changes the database; an administrator runs this "
                "script in isql, which needs another terminator for the trigger's body:\n",
        table.c_str(), kCustomerChangedEvent);
    std::printf("SET TERM ^ ;\n");
    for (const std::string& statement : changeEventStatements())
        std::printf("%s^\n", statement.c_str());
    std::printf("SET TERM ; ^\nCOMMIT;\n");
    return 3;
}

ChangeListener::ChangeListener(ServerSettings settings, std::shared_ptr<SharedResults> results)
    : m_settings(std::move(settings))
    , m_results(std::move(results))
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
        const bool installed = listen();
        std::unique_lock lock(m_mutex);
        m_listening = false;
        m_attempted = true;
        m_wake.notify_all();
        // A database without the trigger is asked again less often than a lost connection.
        if (m_wake.wait_for(lock, installed ? kRetryInterval : 5 * kRetryInterval, [this] { return m_stopping; }))
            return;
    }
}

bool ChangeListener::listen()
{
    FirebirdConnection connection(m_settings);
    ProviderServer checker(m_settings);
    Firebird::IEvents* events = nullptr;
    EventCallback* callback = nullptr;
    bool installed = true;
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
    try {
        connection.attach();
        installed = changeEventsInstalled(checker);
        if (!installed)
            throw EDatabaseUnavailable("the change events are not installed");
        {
            std::lock_guard lock(m_mutex);
            m_arrived = false;
            m_cancelled = false;
        }
        FbStatus status;
        std::vector<unsigned char> block = eventBlock();
        queue(block);
        // Queued with the count 0, the request fires at once with the count as it stands when the
        // event was ever posted: take that as the start before going live, so that it drops nothing.
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, kPingInterval * 2, [this] { return m_stopping || m_arrived || m_cancelled; })
                && m_arrived && !m_cancelled && m_arrivedBlock.size() == block.size()) {
                m_arrived = false;
                block = std::move(m_arrivedBlock);
                ++m_request;
                lock.unlock();
                events->release();
                events = nullptr;
                queue(block);
            }
        }
        std::string schema = schemaFingerprint(checker);
        // Listening from here on: whatever was kept before may have missed a change.
        m_results->setLive(true);
        {
            std::lock_guard lock(m_mutex);
            m_listening = true;
        }
        m_wake.notify_all();
        for (int tick = 1;; ++tick) {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, kPingInterval, [this] { return m_stopping || m_arrived || m_cancelled; });
            if (m_stopping || m_cancelled)
                break;
            if (m_arrived) {
                m_arrived = false;
                const std::vector<unsigned char> arrived = std::move(m_arrivedBlock);
                lock.unlock();
                // The engine calls back when the count differs from the one queued: at once when
                // events were posted before this connection listened, then after each committed
                // change. Either way what is kept may be older than the change.
                if (arrived.size() != block.size() || countOf(arrived) != countOf(block))
                    m_results->dropAll();
                if (arrived.size() == block.size())
                    block = arrived;
                // A fired request is done with; the next one waits for a count beyond this one.
                // Letting go of the fired request calls its callback as if cancelled, and the remote
                // provider may tell the server to cancel by a number that the next request then
                // holds: so let go of it first, its callback no longer counting. The next request
                // carries the count last seen, so a change committed meanwhile fires it at once.
                {
                    std::lock_guard relock(m_mutex);
                    ++m_request;
                }
                events->release();
                events = nullptr;
                queue(block);
                continue;
            }
            lock.unlock();
            connection.attachment()->ping(&status);
            if (tick % 4 == 0) {
                // The trigger can be dropped while the server runs; then nothing would report changes.
                if (!changeEventsInstalled(checker))
                    break;
                // Nor do the triggers see a change of CUSTOMER's columns or of SUBSTR: drop then too.
                const std::string now = schemaFingerprint(checker);
                if (now != schema) {
                    schema = now;
                    m_results->dropAll();
                }
            }
        }
    } catch (const Error&) {
        // Lost, or not installed: the results stay off until the next attempt listens.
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
    return installed;
}

} // namespace clientpick::server
