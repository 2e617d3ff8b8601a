#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace clientpick::server {

// Results of the dialog's own statements over the customer table, shared by every worker of a
// clientpick-server and so by every operator, within a budget of bytes. What goes first when the
// budget is full is what costs least to have again per byte it holds (GreedyDual-Size-Frequency):
// each result has the priority L + uses x rebuild time / bytes, where L is the priority of the last
// result let go, so a group result of a hundred bytes that took seconds to build stays while member
// packets of tens of megabytes go, and a result nobody asks for again ages out as L rises. Kept right by the database:
// the change listener drops every result when CUSTOMER's triggers report a committed change, and when its event
// connection is lost or made anew; while it has no working event connection the cache is off (nothing found, nothing
// kept).
//
// A result is kept only when no drop came between the start of its statement and its end: a
// statement that began before a commit whose event has already arrived may not have seen it.
// Thread-safe.
class SharedResults {
public:
    // budgetBytes: the packets and keys held at most (each result also counts kEntryOverhead).
    explicit SharedResults(std::uint64_t budgetBytes);

    // What a result costs beyond its packet and key: the list and map entries.
    static constexpr std::uint64_t kEntryOverhead = 160;

    struct Result {
        std::shared_ptr<const std::string> packet;
        std::int32_t rows = 0;
        // What the statement took to build it: what a miss would cost again.
        std::chrono::microseconds rebuild { 0 };
    };

    // The key of a statement's result: the provider, the count and the text's statementKey().
    static std::string keyOf(const std::string& provider, std::int32_t count, const std::string& textKey);

    // Taken before the statement starts, handed to keep() after it ends.
    std::uint64_t generation() const;
    // The kept result for key, its use counted; nothing while the cache is off.
    std::optional<Result> find(const std::string& key);
    // Keeps a result computed by a statement that started at generation; refused (false) when a drop
    // came since, when the cache is off, or when the result alone exceeds the budget. The results of
    // the lowest priority make room for it (the newcomer's own priority is not weighed against theirs:
    // it has just been paid for).
    bool keep(const std::string& key, Result result, std::uint64_t generation);

    // Drops every result (a change was committed, the event connection was lost or made anew).
    void dropAll();
    // On while the change listener has a working event connection; turning it either way drops
    // every result.
    void setLive(bool live);
    bool live() const;

    // What is held now, and how often each thing happened, for --log-statements and the benches.
    struct Counts {
        std::uint64_t bytes = 0;
        std::uint64_t results = 0;
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::uint64_t drops = 0;
        std::uint64_t evictions = 0;
    };
    Counts counts() const;
    std::uint64_t budget() const { return m_budget; }

private:
    struct Entry {
        std::string key;
        Result result;
        std::uint64_t cost = 0;
        std::uint64_t uses = 1;
        std::multimap<double, std::list<Entry>::iterator>::iterator rank;
    };
    void dropAllLocked();
    // The entry's priority now, from its uses, rebuild time and bytes.
    double priorityLocked(const Entry& entry) const;
    // Puts the entry in the order of priorities (again).
    void rankLocked(std::list<Entry>::iterator entry);
    // Lets the entry go, and forgets its rank.
    void forgetLocked(std::list<Entry>::iterator entry);

    const std::uint64_t m_budget;
    mutable std::mutex m_mutex;
    std::list<Entry> m_lru; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    // The entries by priority, the lowest (the first to go) first; equal ones in the order ranked.
    std::multimap<double, std::list<Entry>::iterator> m_ranks;
    // The priority of the last result let go for room (L): what a result's worth counts up from.
    double m_inflation = 0;
    std::uint64_t m_generation = 0;
    bool m_live = false;
    Counts m_counts;
};

} // namespace clientpick::server
