#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace clientpick::server {

// Results of the dialog's own statements over the customer table, shared by every worker of a
// clientpick-server and so by every operator, within a budget of bytes (the least recently used
// result goes first). Kept right by the database: the change listener drops every result when
// CUSTOMER's triggers report a committed change, and when its event connection is lost or made
// anew; while it has no working event connection the cache is off (nothing found, nothing kept).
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
    };

    // The key of a statement's result: the provider, the count and the text's statementKey().
    static std::string keyOf(const std::string& provider, std::int32_t count, const std::string& textKey);

    // Taken before the statement starts, handed to keep() after it ends.
    std::uint64_t generation() const;
    // The kept result for key, now the most recently used; nothing while the cache is off.
    std::optional<Result> find(const std::string& key);
    // Keeps a result computed by a statement that started at generation; refused (false) when a drop
    // came since, when the cache is off, or when the result alone exceeds the budget.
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
    };
    void dropAllLocked();

    const std::uint64_t m_budget;
    mutable std::mutex m_mutex;
    std::list<Entry> m_lru; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    std::uint64_t m_generation = 0;
    bool m_live = false;
    Counts m_counts;
};

} // namespace clientpick::server
