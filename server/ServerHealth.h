#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/ServerSettings.h"

namespace clientpick::server {

class ProviderServer;

// What GET /healthz answers, and the watch behind it. The watch holds an attachment of its own for
// the server's whole life, so that an embedded database file stays this process's and a second
// process cannot take it between two requests; it asks the engine every few seconds whether the
// database still works, and at once when a worker finds it gone. While it does not, /healthz says so
// (503 with the reason) and the watch tries to attach every half second, so that /healthz follows
// the database back within a second even when no request arrives (a balancer that took the server
// out sends none); a request that a worker answers from the database says at once that it is back.
// A statement log that cannot be written is told here too (the server still serves, so the status
// stays 200), until a line is written again.
class ServerHealth {
public:
    explicit ServerHealth(ServerSettings settings);
    ~ServerHealth();
    ServerHealth(const ServerHealth&) = delete;
    ServerHealth& operator=(const ServerHealth&) = delete;

    // Attaches the database once, now. Throws EDatabaseUnavailable when it cannot; waitable() then
    // tells whether waiting can mend it.
    void attachNow();

    // True for a failure of attachNow() that may pass by itself: a Firebird server that cannot be
    // reached yet or is shut down. A missing file, a wrong login or an embedded file that another
    // process holds are faults of the configuration.
    static bool waitable(long code);

    // The message for a database that cannot be attached at start: the engine's message, and for an
    // embedded file that another process holds, what that means and what to do.
    static std::string explainAttachFailure(const ServerSettings& settings, const std::string& message, long code);

    // Starts the watch. With a first failure (reason non-empty) the database is reported unavailable
    // and attached again with a growing pause, each try told on standard error; when maxWait (0: no
    // limit) passes first, giveUp is called with the last reason.
    void startWatch(
        const std::string& firstFailure, std::chrono::seconds maxWait, std::function<void(const std::string&)> giveUp);

    // Ends the watch and waits for it; giveUp is not called after this returns.
    void stopWatch();

    // A worker found the database unavailable: mark it so and check at once.
    void databaseLost(const std::string& reason);

    // A worker's request was answered by the database: when it was marked unavailable, it is
    // available again from now on. Costs one atomic read when nothing changes.
    void databaseAnswered();

    // The statement log failed: told once on standard error, and in answer() until the log is
    // written again.
    void statementLogFailed(const std::string& reason);

    // A line of the statement log was written: a failure told before is over, which standard error
    // says. Costs one atomic read when nothing changes.
    void statementLogWritten();

    // The status and text of /healthz: 200 "ok", or 503 and why the database cannot be used.
    std::pair<int, std::string> answer() const;

private:
    void watch(std::chrono::seconds maxWait, std::function<void(const std::string&)> giveUp);
    // Marks the database available; under m_mutex.
    void markAvailable();

    ServerSettings m_settings;
    std::unique_ptr<ProviderServer> m_provider;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_checkNow = false;
    bool m_available = false;
    bool m_everAvailable = false;
    std::string m_reason;
    // Counts the answers that databaseAnswered() took for a sign of the database being back: a
    // failure of a check that began before one of them is older news and changes nothing.
    std::uint64_t m_answers = 0;
    // m_available, and m_logFailure being non-empty, for the workers' lock-free reads.
    std::atomic<bool> m_availableNow { false };
    std::atomic<bool> m_logFailing { false };
    std::string m_logFailure;
    std::thread m_thread;
};

} // namespace clientpick::server
