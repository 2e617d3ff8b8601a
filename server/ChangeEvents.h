#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerSettings.h"

namespace clientpick::server {

class ProviderServer;
class SharedResults;

// The Firebird event that CUSTOMER's trigger posts after every committed insert, update or delete.
inline constexpr const char* kCustomerChangedEvent = "CLIENTPICK_CUSTOMER_CHANGED";

// The statements that install the trigger, for an administrator to run (the server never does):
// clientpick-server --report-change-events prints them.
std::vector<std::string> changeEventStatements();

// True when CUSTOMER carries the trigger as changeEventStatements() makes it: active, after insert,
// update and delete, posting kCustomerChangedEvent (its body compared without regard to the case of
// words and to white space). Throws what ProviderServer::records throws.
bool changeEventsInstalled(ProviderServer& server);

// Prints the report of --report-change-events: whether the trigger is installed and, when it is not,
// the statements to run. Returns 0 when installed, 3 when not, 1 when the database cannot be read.
int printChangeEventReport(const ServerSettings& settings);

// Listens for kCustomerChangedEvent on an attachment of its own (IAttachment::queEvents) and drops
// the shared results when it arrives. The results are on (SharedResults::setLive) only while the
// event connection works and the trigger is installed: the connection is pinged and the trigger
// looked for every kPingInterval; a failure, or a callback that reports the events cancelled, turns
// them off and drops them, and the listener attaches anew every kRetryInterval, dropping them again
// once it listens.
class ChangeListener {
public:
    static constexpr std::chrono::milliseconds kPingInterval { 250 };
    static constexpr std::chrono::milliseconds kRetryInterval { 1000 };

    ChangeListener(ServerSettings settings, std::shared_ptr<SharedResults> results);
    ~ChangeListener();
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;

    // Waits at most timeout for the first attempt to listen to end; true when it listens.
    bool waitForFirstAttempt(std::chrono::milliseconds timeout);
    // True while the listener hears the events.
    bool listening() const;

    // Called by the engine's event thread (through the callback object of request).
    void eventArrived(std::uint64_t request, const unsigned char* events, unsigned length);

private:
    void run();
    // One event connection from attach to loss; returns when it is lost or the listener stops,
    // false when the trigger is not installed.
    bool listen();

    ServerSettings m_settings;
    std::shared_ptr<SharedResults> m_results;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_listening = false;
    bool m_attempted = false;
    bool m_arrived = false;
    bool m_cancelled = false;
    std::uint64_t m_request = 0; // the events request whose callback counts
    std::vector<unsigned char> m_arrivedBlock;
    std::thread m_thread;
};

} // namespace clientpick::server
