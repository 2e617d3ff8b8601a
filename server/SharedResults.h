#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace clientpick::server {

// Results of the dialog's own statements over the customer table, shared by every worker of a
// clientpick-server and so by every operator, within a budget of bytes. What goes first when the
// budget is full is what costs least to have again per byte it holds (GreedyDual-Size-Frequency):
// each result has the priority L + uses x rebuild time / bytes, where L is the priority of the last
// result let go, so a group result of a hundred bytes that took seconds to build stays while member
// packets of tens of megabytes go, and a result nobody asks for again ages out as L rises. Kept right
// by the database: the change listener drops every result when CUSTOMER's trigger reports a
// committed change, when the metadata may have changed, and when its event connection is lost,
// misses its heartbeat or is made anew. The cache is on only while the listener hears the events and
// has found the cache sound for the database (ChangeEvents.h): then it keeps results of statements
// over the table itself and over its stored columns, no others. Off, it finds nothing and keeps
// nothing.
//
// A result is kept only when no drop came between the start of its statement and its end: a
// statement that began before a commit whose event has already arrived may not have seen it. No
// result is found once it is older than the age bound, counted from the start of its statement:
// the last wall should an event ever go unheard.
//
// One statement text is built once at a time (a single flight): a caller that finds nothing while
// another caller builds the same key's result waits for it rather than running the statement beside
// it, as 64 operators moving to the same group of a million customers would. It gets that result
// when its statement saw no drop from its start to its end, the very condition for keeping it (also
// when it is too large for the budget), and started within the age bound; else it looks again, and
// builds it itself when nobody does.
// Thread-safe.
class SharedResults {
public:
    static constexpr std::chrono::seconds kDefaultMaxAge { 300 };

    // budgetBytes: the packets and keys held at most (each result also counts kEntryOverhead);
    // maxAge: how long after its statement started a result is found at most.
    explicit SharedResults(std::uint64_t budgetBytes, std::chrono::milliseconds maxAge = kDefaultMaxAge);

    // What a result costs beyond its packet and key: the list and map entries.
    static constexpr std::uint64_t kEntryOverhead = 160;

    struct Result {
        std::shared_ptr<const std::string> packet;
        std::int32_t rows = 0;
        // What the statement took to build it: what a miss would cost again.
        std::chrono::microseconds rebuild { 0 };
    };

    // Taken before a statement starts, handed to keep() after it ends: the drops so far and when.
    struct Ticket {
        std::uint64_t generation = 0;
        std::chrono::steady_clock::time_point started;
    };

    // The key of a statement's result: the provider, the count and the text's statementKey().
    static std::string keyOf(const std::string& provider, std::int32_t count, const std::string& textKey);

    Ticket ticket() const;
    // The kept result for key, its use counted; nothing while the cache is off, when field (the
    // statement's grouping field, empty for none) is not a stored column of the table, or when the
    // result is older than the age bound.
    std::optional<Result> find(const std::string& key, const std::string& field = {});
    // find(), but a miss while another caller builds the result of key waits for that caller, as
    // above. When nothing is found and nobody builds it, leads is set: the caller builds it and must
    // end with keep() (whatever it returns) or, when its statement fails, abandon(). leads is unset
    // whenever a result is returned or the cache is off.
    std::optional<Result> findOrWait(const std::string& key, const std::string& field, bool& leads);
    // The leader of key ends with no result: whoever waits for it looks again.
    void abandon(const std::string& key);
    // Keeps a result computed by a statement that started at ticket; refused (false) when a drop came
    // since, when the cache is off, when field is not a stored column of the table, or when the result
    // alone exceeds the budget. The results of the lowest priority make room for it (the newcomer's
    // own priority is not weighed against theirs: it has just been paid for). Ends the building of
    // key: those who wait for it get the result unless a drop came since the ticket or the cache is
    // off for field.
    bool keep(const std::string& key, Result result, const Ticket& ticket, const std::string& field = {});

    // Drops every result (a change was committed, the event connection was lost or made anew).
    void dropAll();
    // On while the change listener hears the events on a database where the cache is sound;
    // storedColumns are the table's stored (not computed) columns, the only grouping fields whose
    // results are kept. Turning it either way drops every result.
    void setLive(bool live, std::set<std::string> storedColumns = {});
    bool live() const;

    // Counts the changes of the database's metadata that the listener has seen or may have missed
    // (each time it listens anew): whoever judged something of the metadata judges again once it
    // moves.
    std::uint64_t metadataGeneration() const;
    void metadataMayHaveChanged();

    // What is held now, and how often each thing happened, for --log-statements and the benches.
    struct Counts {
        std::uint64_t bytes = 0;
        std::uint64_t results = 0;
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::uint64_t drops = 0;
        std::uint64_t evictions = 0;
        std::uint64_t expired = 0;
        // Results given to callers that waited for another caller's statement of the same text.
        std::uint64_t waited = 0;
        // Callers waiting now for another caller's statement.
        std::uint64_t waiting = 0;
    };
    Counts counts() const;
    std::uint64_t budget() const { return m_budget; }
    std::chrono::milliseconds maxAge() const { return m_maxAge; }

private:
    struct Entry {
        std::string key;
        Result result;
        std::uint64_t cost = 0;
        std::chrono::steady_clock::time_point started;
        std::uint64_t uses = 1;
        std::multimap<double, std::list<Entry>::iterator>::iterator rank;
    };
    // A result being built, and what it came to once landed.
    struct Flight {
        bool landed = false;
        std::optional<Result> result;
        std::chrono::steady_clock::time_point started; // of the statement that built the result
    };

    void dropAllLocked();
    std::optional<Result> findLocked(const std::string& key, const std::string& field);
    // Ends the building of key (if any) with result, waking whoever waits for it.
    void landLocked(
        const std::string& key, std::optional<Result> result, std::chrono::steady_clock::time_point started = {});
    // Lets the entry go, and forgets its rank.
    void eraseLocked(std::list<Entry>::iterator entry);
    bool sharableLocked(const std::string& field) const;
    // The entry's priority now, from its uses, rebuild time and bytes.
    double priorityLocked(const Entry& entry) const;
    // Puts the entry in the order of priorities (again).
    void rankLocked(std::list<Entry>::iterator entry);

    const std::uint64_t m_budget;
    const std::chrono::milliseconds m_maxAge;
    mutable std::mutex m_mutex;
    std::list<Entry> m_lru; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    // The entries by priority, the lowest (the first to go) first; equal ones in the order ranked.
    std::multimap<double, std::list<Entry>::iterator> m_ranks;
    // The priority of the last result let go for room (L): what a result's worth counts up from.
    double m_inflation = 0;
    std::uint64_t m_generation = 0;
    std::uint64_t m_metadataGeneration = 0;
    bool m_live = false;
    std::set<std::string> m_storedColumns;
    Counts m_counts;
    std::uint64_t m_waiting = 0;
    std::unordered_map<std::string, std::shared_ptr<Flight>> m_flights;
    std::condition_variable m_landed;
};

} // namespace clientpick::server
