#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerSettings.h"

namespace clientpick::server {

class ProviderServer;
class SharedResults;

// The Firebird event that CUSTOMER's trigger posts after every committed insert, update or delete.
inline constexpr const char* kCustomerChangedEvent = "CLIENTPICK_CUSTOMER_CHANGED";
// The event that the database's DDL trigger posts after every committed change of metadata.
inline constexpr const char* kMetadataChangedEvent = "CLIENTPICK_METADATA_CHANGED";
// What the events that every change listener posts itself at a fixed interval, to prove that the
// events still reach it, begin with; each listener adds a tag of its own.
inline constexpr const char* kHeartbeatEvent = "CLIENTPICK_HEARTBEAT";

// The statements that install the triggers, for an administrator to run (the server never does):
// CUSTOMER's change trigger and the database's DDL trigger. clientpick-server --report-change-events
// prints them.
std::vector<std::string> changeEventStatements();

// Whether the shared result cache is sound for the database as it is now, and why not. The cache is
// sound only where every change of what its results hold fires CUSTOMER's trigger: CUSTOMER is a
// table of its own (not a view, whose rows are written through other tables; not a global temporary
// or external table), none of its columns is computed (a computed column reads other tables), and
// the change trigger is there and active as changeEventStatements() makes it. The results kept are
// then those grouped by one of storedColumns.
struct CacheJudgement {
    bool sound = false;
    // CUSTOMER itself allows the cache: installing the triggers is what is missing, if anything.
    bool tableFit = false;
    bool changeTriggerInstalled = false;
    // The DDL trigger; without it a change of metadata is seen by the listener's look at the metadata
    // (ChangeListener::kHeartbeatInterval) rather than at once.
    bool metadataTriggerInstalled = false;
    std::vector<std::string> reasons; // why the cache is off, in plain words; empty when sound
    std::set<std::string> storedColumns;
};

// Reads the judgement from the database. Throws what ProviderServer::records throws.
CacheJudgement judgeSharedResults(ProviderServer& server);

// What a judgement, and so the cache, depends on in the metadata, as one value that changes with
// every committed change of it, also one undone at once (a trigger turned off and on again): the
// record versions of CUSTOMER's relation, columns, their domains and format, of the two triggers and
// of SUBSTR and its arguments. Throws what ProviderServer::records throws.
std::string metadataFingerprint(ProviderServer& server);

// Prints the report of --report-change-events: whether the cache can be used, why not, and the
// statements to run when triggers are missing. Returns 0 when the cache can be used and everything is
// installed, 3 when statements are to be run, kCacheUnfitExitCode when CUSTOMER itself rules the cache
// out, 1 when the database cannot be read.
inline constexpr int kCacheUnfitExitCode = 4;
int printChangeEventReport(const ServerSettings& settings);

// Listens for the three events on an attachment of its own (IAttachment::queEvents, one request for
// all three) and keeps the shared results right:
//   - kCustomerChangedEvent drops them;
//   - kMetadataChangedEvent, or a change of metadataFingerprint() (looked at every
//     kHeartbeatInterval), turns them off, judges the database again (judgeSharedResults) and turns
//     them on again only when the judgement is sound; the workers then judge SUBSTR anew too;
//   - kHeartbeatEvent is posted by the listener every kHeartbeatInterval through its own attachment,
//     and must come back within kHeartbeatWait: the events travel on a connection of their own (on a
//     Firebird server, an auxiliary connection that a firewall or NAT box can drop silently), and a
//     heartbeat that does not come back proves that changes may go unheard. Then, as when the
//     attachment fails or the events are cancelled, the results are turned off and dropped and the
//     listener attaches anew every kRetryInterval, judging the database again once it listens.
// On a new event connection the results go on only once its first heartbeat has come back.
class ChangeListener {
public:
    static constexpr std::chrono::milliseconds kHeartbeatInterval { 500 };
    static constexpr std::chrono::milliseconds kHeartbeatWait { 1000 };
    static constexpr std::chrono::milliseconds kRetryInterval { 1000 };

    ChangeListener(ServerSettings settings, std::shared_ptr<SharedResults> results);
    ~ChangeListener();
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;

    // Waits at most timeout for the first attempt to listen to end; true when it listens.
    bool waitForFirstAttempt(std::chrono::milliseconds timeout);
    // True while the listener hears the events, its own heartbeat come back (the cache may still be
    // off by the judgement).
    bool listening() const;
    // How many heartbeats went unanswered so far.
    std::uint64_t missedHeartbeats() const;

    // Called by the engine's event thread (through the callback object of request).
    void eventArrived(std::uint64_t request, const unsigned char* events, unsigned length);

private:
    void run();
    // One event connection from attach to loss; returns when it is lost or the listener stops.
    void listen();

    ServerSettings m_settings;
    std::shared_ptr<SharedResults> m_results;
    const std::string m_heartbeatEvent;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_listening = false;
    bool m_attempted = false;
    bool m_arrived = false;
    bool m_cancelled = false;
    std::uint64_t m_missedHeartbeats = 0;
    std::uint64_t m_request = 0; // the events request whose callback counts
    std::vector<unsigned char> m_arrivedBlock;
    std::thread m_thread;
};

} // namespace clientpick::server
