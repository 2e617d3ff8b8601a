#include "server/ServerHealth.h"

#include <algorithm>
#include <cstdio>
#include <firebird/Interface.h>

#include "server/FirebirdClient.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

// How often a database that works is asked whether it still does.
constexpr auto kCheckInterval = std::chrono::seconds(2);
// The pause between attempts to attach a database that cannot be used. Short, so that /healthz
// says "ok" within a second of the database answering again: a balancer that checks /healthz sends
// no request to a server it took out, so the watch's own attempt is what brings it back. An attempt
// costs a refused connection or an attach refused by a server that is shut down.
constexpr auto kRetry = std::chrono::milliseconds(500);
// The pauses between the lines on standard error that tell the same failure again: doubled up to
// the last, so that an outage of hours writes a few hundred lines, not one per attempt.
constexpr auto kFirstRetold = std::chrono::seconds(1);
constexpr auto kLongestRetold = std::chrono::seconds(60);

} // namespace

// Both the code and the text are tested: isc_io_error also covers other failures, such as a file
// that does not exist, so the message picks out the held file.
std::string ServerHealth::explainAttachFailure(const ServerSettings& settings, const std::string& message, long code)
{
    // The engine says "I/O error during "lock" operation" and "Database already opened with engine
    // instance, incompatible with current" when another process's engine holds the file.
    if (!isRemoteDatabase(settings.database) && code == isc_io_error
        && (message.find("\"lock\"") != std::string::npos || message.find("already opened") != std::string::npos))
        return "The database file " + settings.database
            + " is open in another process (another clientpick-server, or a dialog that opens it in process): "
              "the embedded engine lets one process at a time open a file. Stop that process, or let every "
              "user reach the database through one clientpick-server or a Firebird server (host:path). "
            + message;
    return message;
}

ServerHealth::ServerHealth(ServerSettings settings)
    : m_settings(std::move(settings))
    , m_provider(std::make_unique<ProviderServer>(m_settings))
{
}

ServerHealth::~ServerHealth()
{
    stopWatch();
}

// The flag is set under the mutex so that the watch cannot miss it between testing and sleeping.
// The join waits for a check in progress. Not to be called from giveUp, which runs on the watch
// thread and would join itself.
void ServerHealth::stopWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ServerHealth::attachNow()
{
    m_provider->checkDatabase();
    std::lock_guard lock(m_mutex);
    markAvailable();
}

void ServerHealth::markAvailable()
{
    m_available = true;
    m_availableNow = true;
    m_everAvailable = true;
    m_reason.clear();
}

bool ServerHealth::waitable(long code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_unavailable:
    case isc_shutdown:
    case isc_conn_lost:
    case isc_lost_db_connection:
        return true;
    default:
        return false;
    }
}

void ServerHealth::startWatch(
    const std::string& firstFailure, std::chrono::seconds maxWait, std::function<void(const std::string&)> giveUp)
{
    {
        std::lock_guard lock(m_mutex);
        if (!firstFailure.empty()) {
            m_available = false;
            m_availableNow = false;
            m_reason = firstFailure;
        }
    }
    m_thread = std::thread([this, maxWait, giveUp = std::move(giveUp)] { watch(maxWait, giveUp); });
}

void ServerHealth::databaseLost(const std::string& reason)
{
    {
        std::lock_guard lock(m_mutex);
        m_available = false;
        m_availableNow = false;
        m_reason = reason;
        m_checkNow = true;
    }
    m_wake.notify_all();
}

void ServerHealth::databaseAnswered()
{
    if (m_availableNow.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(m_mutex);
    ++m_answers;
    if (m_available)
        return;
    if (!m_reason.empty())
        std::fprintf(stderr, "clientpick-server: the database can be used again\n");
    markAvailable();
}

void ServerHealth::statementLogFailed(const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    if (!m_logFailure.empty())
        return;
    m_logFailure = reason;
    m_logFailing = true;
    std::fprintf(
        stderr, "clientpick-server: %s; requests are not logged until it can be written again\n", reason.c_str());
}

void ServerHealth::statementLogWritten()
{
    if (!m_logFailing.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(m_mutex);
    if (m_logFailure.empty())
        return;
    m_logFailure.clear();
    m_logFailing = false;
    std::fprintf(stderr, "clientpick-server: the statement log is written again\n");
}

std::pair<int, std::string> ServerHealth::answer() const
{
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return { 503,
            (m_everAvailable ? "The database cannot be used: " : "The database cannot be reached yet: ") + m_reason };
    if (!m_logFailure.empty())
        return { 200, "ok; " + m_logFailure };
    return { 200, "ok" };
}

void ServerHealth::watch(std::chrono::seconds maxWait, std::function<void(const std::string&)> giveUp)
{
    const auto started = std::chrono::steady_clock::now();
    // When the current failure was last told on standard error, and the pause before it is again.
    std::string told;
    auto toldAt = started;
    auto retold = kFirstRetold;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto pause = m_available ? std::chrono::milliseconds(kCheckInterval) : kRetry;
        m_wake.wait_for(lock, pause, [this] { return m_stopping || m_checkNow; });
        if (m_stopping)
            return;
        m_checkNow = false;
        const std::uint64_t answersBefore = m_answers;
        lock.unlock();
        std::string failure;
        try {
            m_provider->checkDatabase();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        if (failure.empty()) {
            if (!m_available && !m_reason.empty())
                std::fprintf(stderr, "clientpick-server: the database can be used again\n");
            markAvailable();
            told.clear();
            continue;
        }
        // A worker's request was answered while this check ran: the database is back, whatever the
        // check met on its way (the watch's own attachment attaches anew at the next check).
        if (m_answers != answersBefore)
            continue;
        m_available = false;
        m_availableNow = false;
        m_reason = failure;
        if (!m_everAvailable && maxWait.count() > 0 && std::chrono::steady_clock::now() - started >= maxWait) {
            lock.unlock();
            giveUp(failure);
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (failure != told) {
            told = failure;
            toldAt = now;
            retold = kFirstRetold;
            std::fprintf(stderr, "clientpick-server: %s; trying again every %lld ms\n", failure.c_str(),
                static_cast<long long>(kRetry.count()));
        } else if (now - toldAt >= retold) {
            toldAt = now;
            retold = std::min(retold * 2, std::chrono::duration_cast<std::chrono::seconds>(kLongestRetold));
            std::fprintf(stderr, "clientpick-server: %s; still trying every %lld ms\n", failure.c_str(),
                static_cast<long long>(kRetry.count()));
        }
    }
}

} // namespace clientpick::server
