/*
 * Keeps statement results under one mutex in three linked structures: the list owns the entries,
 * while the index and the ranking hold iterators into it. A lookup either returns an entry and
 * raises its rank, or makes the caller the builder of that key, or has it sleep until the builder
 * lands a result. The builder takes a ticket before its statement and passes it to keep(), which
 * compares generations, wakes the waiters, and then stores the result if it fits. Methods whose
 * names end in Locked expect m_mutex to be held already.
 */
#include "server/SharedResults.h"

#include <algorithm>

namespace clientpick::server {

SharedResults::SharedResults(std::uint64_t budgetBytes, std::chrono::milliseconds maxAge)
    : m_budget(budgetBytes)
    , m_maxAge(maxAge)
{
}

std::string SharedResults::keyOf(const std::string& provider, std::int32_t count, const std::string& textKey)
{
    // Provider names hold no NUL; the count ends at the second.
    std::string key = provider;
    // Without the separators, count 5 with text "0X" and count 50 with text "X" would give one
    // key. The text comes last, so it may hold any bytes.
    key.push_back('\0');
    key += std::to_string(count);
    key.push_back('\0');
    key += textKey;
    return key;
}

SharedResults::Ticket SharedResults::ticket() const
{
    // The time is taken under the lock, after any drop that came before it.
    std::lock_guard lock(m_mutex);
    return Ticket { m_generation, std::chrono::steady_clock::now() };
}

bool SharedResults::sharableLocked(const std::string& field) const
{
    return m_live && (field.empty() || m_storedColumns.count(field) != 0);
}

// The list node goes last because the index is cleared through the key stored in it. The entry
// must already have a rank, since end() cannot be erased.
void SharedResults::eraseLocked(std::list<Entry>::iterator entry)
{
    m_counts.bytes -= entry->cost;
    m_ranks.erase(entry->rank);
    m_index.erase(entry->key);
    m_lru.erase(entry);
}

std::optional<SharedResults::Result> SharedResults::find(const std::string& key, const std::string& field)
{
    std::lock_guard lock(m_mutex);
    return findLocked(key, field);
}

std::optional<SharedResults::Result> SharedResults::findOrWait(
    const std::string& key, const std::string& field, bool& leads)
{
    leads = false;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Each turn of the loop looks again and may count another miss, so a caller served by
        // waiting appears under both misses and waited.
        if (std::optional<Result> hit = findLocked(key, field))
            return hit;
        if (!sharableLocked(field))
            return std::nullopt;
        const auto building = m_flights.find(key);
        if (building == m_flights.end()) {
            m_flights.emplace(key, std::make_shared<Flight>());
            leads = true;
            return std::nullopt;
        }
        // The waiter holds its own share of the flight, because landLocked() removes the map's
        // share before the waiter gets to read the outcome.
        const std::shared_ptr<Flight> flight = building->second;
        ++m_waiting;
        // One condition variable serves all keys, so the predicate sends waiters for other keys
        // back to sleep.
        m_landed.wait(lock, [&flight] { return flight->landed; });
        --m_waiting;
        if (flight->result && std::chrono::steady_clock::now() - flight->started <= m_maxAge) {
            ++m_counts.waited;
            return flight->result;
        }
    }
}

void SharedResults::abandon(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    landLocked(key, std::nullopt);
}

void SharedResults::landLocked(
    const std::string& key, std::optional<Result> result, std::chrono::steady_clock::time_point started)
{
    const auto building = m_flights.find(key);
    if (building == m_flights.end())
        return;
    building->second->landed = true;
    building->second->result = std::move(result);
    building->second->started = started;
    m_flights.erase(building);
    m_landed.notify_all();
}

std::optional<SharedResults::Result> SharedResults::findLocked(const std::string& key, const std::string& field)
{
    if (!sharableLocked(field))
        return std::nullopt;
    const auto found = m_index.find(key);
    if (found == m_index.end()) {
        ++m_counts.misses;
        return std::nullopt;
    }
    // Age is checked only when a key is looked up; an old result nobody asks for keeps its bytes
    // until it is evicted, replaced or dropped.
    if (std::chrono::steady_clock::now() - found->second->started > m_maxAge) {
        eraseLocked(found->second);
        ++m_counts.expired;
        ++m_counts.misses;
        return std::nullopt;
    }
    // splice moves the node without invalidating the iterators that m_index and m_ranks hold to
    // it.
    m_lru.splice(m_lru.begin(), m_lru, found->second);
    ++found->second->uses;
    rankLocked(found->second);
    ++m_counts.hits;
    return found->second->result;
}

bool SharedResults::keep(const std::string& key, Result result, const Ticket& ticket, const std::string& field)
{
    const std::uint64_t cost = (result.packet ? result.packet->size() : 0) + key.size() + kEntryOverhead;
    std::lock_guard lock(m_mutex);
    const bool sound = sharableLocked(field) && ticket.generation == m_generation;
    // Landing comes before the budget check so that waiters receive even a result too large to
    // keep. The flight gets a copy, as result is moved into the entry below.
    landLocked(key, sound ? std::optional<Result>(result) : std::nullopt, ticket.started);
    if (!sound || cost > m_budget)
        return false;
    // An older entry under the same key must go first: emplace would leave the index pointing at
    // it, and both costs would be counted.
    if (const auto found = m_index.find(key); found != m_index.end())
        eraseLocked(found->second);
    // With a budget of 1000, 900 bytes held and a cost of 300, entries go until at most 700
    // remain. The loop can always make room, since cost is no more than the budget.
    while (!m_ranks.empty() && m_counts.bytes + cost > m_budget) {
        const auto lowest = m_ranks.begin();
        m_inflation = lowest->first;
        eraseLocked(lowest->second);
        ++m_counts.evictions;
    }
    // m_ranks.end() marks an entry not ranked yet, which tells rankLocked() that there is nothing
    // to remove.
    m_lru.push_front(Entry { key, std::move(result), cost, ticket.started, 1, m_ranks.end() });
    m_index.emplace(key, m_lru.begin());
    rankLocked(m_lru.begin());
    m_counts.bytes += cost;
    return true;
}

double SharedResults::priorityLocked(const Entry& entry) const
{
    // A result that took no measurable time still costs a statement's round: a microsecond at least.
    const auto rebuild = static_cast<double>(std::max<std::int64_t>(entry.result.rebuild.count(), 1));
    // At one use, 2,000,000 microseconds over 400 bytes adds 5000 to L, while 50,000 microseconds
    // over 20,000,000 bytes adds 0.0025.
    return m_inflation + static_cast<double>(entry.uses) * rebuild / static_cast<double>(entry.cost);
}

// A multimap key cannot be changed in place, so the entry is taken out and inserted again. Each
// hit thereby picks up the current L as well as the higher use count.
void SharedResults::rankLocked(std::list<Entry>::iterator entry)
{
    if (entry->rank != m_ranks.end())
        m_ranks.erase(entry->rank);
    entry->rank = m_ranks.emplace(priorityLocked(*entry), entry);
}

void SharedResults::dropAllLocked()
{
    // Tickets taken before this no longer match, so keep() refuses their results. Flights stay in
    // place: their builders still have to land them to wake the waiters.
    ++m_generation;
    ++m_counts.drops;
    m_index.clear();
    m_ranks.clear();
    m_lru.clear();
    m_inflation = 0;
    m_counts.bytes = 0;
}

void SharedResults::dropAll()
{
    std::lock_guard lock(m_mutex);
    dropAllLocked();
}

void SharedResults::setLive(bool live, std::set<std::string> storedColumns)
{
    std::lock_guard lock(m_mutex);
    m_live = live;
    m_storedColumns = live ? std::move(storedColumns) : std::set<std::string>();
    dropAllLocked();
}

bool SharedResults::live() const
{
    std::lock_guard lock(m_mutex);
    return m_live;
}

std::uint64_t SharedResults::metadataGeneration() const
{
    std::lock_guard lock(m_mutex);
    return m_metadataGeneration;
}

void SharedResults::metadataMayHaveChanged()
{
    std::lock_guard lock(m_mutex);
    ++m_metadataGeneration;
}

SharedResults::Counts SharedResults::counts() const
{
    std::lock_guard lock(m_mutex);
    // results and waiting are filled in on the copy only; m_counts itself does not track them.
    Counts c = m_counts;
    c.results = m_lru.size();
    c.waiting = m_waiting;
    return c;
}

} // namespace clientpick::server
