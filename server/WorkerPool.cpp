/*
 * Passes requests from submit to worker threads and their answers to m_done, and makes the text of
 * error answers fit to send. submit puts a job straight into a free worker's slot, or else into
 * one of two queues ordered by turn; work takes its slot's job first, then the queue that nextFor
 * picks. Slots, queues and the stop flag are shared under m_mutex, which isFree, mayTake and
 * nextFor expect to be held. work releases it while the handler or m_done runs, so submit and
 * cancel need not wait for a statement.
 */
#include "server/WorkerPool_p.h"

#include <algorithm>
#include <chrono>

#include "protocol/Utf8.h"
#include "server/ProviderServer.h"

namespace clientpick::server {

HttpAnswer HttpAnswer::plain(int status, std::string message)
{
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = "text/plain; charset=utf-8";
    answer.text = safeText(message);
    if (status == 401)
        answer.headers.emplace_back("WWW-Authenticate", "Bearer");
    return answer;
}

std::string safeText(std::string_view message)
{
    std::string text;
    text.reserve(std::min(message.size(), kMaxMessageBytes));
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
    for (std::size_t i = 0; i < message.size();) {
        const packet::Decoded d = packet::decodeUtf8(message, i);
        std::string_view piece = message.substr(i, d.len);
        const bool invalid = d.len == 1 && d.cp >= 0xDC80 && d.cp <= 0xDCFF;
        if (invalid) {
            // A lead byte followed only by trail bytes up to the end: a character cut off.
            const auto lead = static_cast<unsigned char>(message[i]);
            const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
            std::size_t trail = 0;
            while (
                i + 1 + trail < message.size() && (static_cast<unsigned char>(message[i + 1 + trail]) & 0xC0) == 0x80)
                ++trail;
            // A message ending in E2 82 has two of three bytes and stops here; with a letter after
            // them, each of the two becomes U+FFFD.
            if (needed > 0 && i + 1 + trail == message.size() && trail + 1 < needed)
                break;
            piece = kReplacement;
        } else if ((d.cp < 0x20 && d.cp != '\n') || (d.cp >= 0x7F && d.cp < 0xA0)) {
            piece = kReplacement;
        }
        // The limit is on the output, since one bad byte grows to three: at 4095 bytes a
        // three-byte piece no longer fits and the text ends there.
        if (text.size() + piece.size() > kMaxMessageBytes)
            break;
        text += piece;
        i += d.len;
    }
    return text;
}

WorkerPool::WorkerPool(
    unsigned threads, unsigned smallWorkers, const ServerSettings& settings, Handler handler, Done done)
    : m_handler(std::move(handler))
    , m_done(std::move(done))
    , m_slots(threads + smallWorkers)
{
    // With 4 general and 2 small-request workers, slots 4 and 5 are the small ones. m_slots has
    // its full size before a thread starts, so the references that workers keep into it stay
    // valid.
    for (unsigned i = threads; i < threads + smallWorkers; ++i)
        m_slots[i].smallOnly = true;
    for (unsigned i = 0; i < m_slots.size(); ++i)
        m_threads.emplace_back([this, i, &settings] { work(static_cast<int>(i), settings); });
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

void WorkerPool::submit(HttpJob job, int preferred)
{
    {
        std::lock_guard lock(m_mutex);
        const int count = static_cast<int>(m_slots.size());
        int chosen = -1;
        if (preferred >= 0 && preferred < count && isFree(preferred) && mayTake(preferred, job))
            chosen = preferred;
        // A small job tries the small-request workers first, which keeps the general ones free.
        for (int pass = job.cost.small ? 0 : 1; chosen < 0 && pass < 2; ++pass) {
            for (int i = 0; chosen < 0 && i < count; ++i) {
                if (isFree(i) && m_slots[static_cast<std::size_t>(i)].smallOnly == (pass == 0) && mayTake(i, job))
                    chosen = i;
            }
        }
        if (chosen >= 0) {
            m_slots[static_cast<std::size_t>(chosen)].job = std::move(job);
        } else {
            const auto now = Clock::now();
            // Small-request slots come last, so the last slot tells whether there are any.
            const bool lanes = m_slots.back().smallOnly;
            if (lanes && job.cost.small) {
                m_small.emplace(std::pair(now, ++m_arrivals), std::move(job));
            } else {
                // A large job expected to take 2 s lets small ones that arrive within 2 s after it
                // go ahead; one expected to take 60 s is held back by 5 s. m_arrivals keeps the
                // keys unique when two turns fall on the same instant.
                const auto ageing = lanes ? std::min(job.cost.ms, kMaxAgeing) : std::chrono::milliseconds(0);
                m_large.emplace(std::pair(now + ageing, ++m_arrivals), std::move(job));
            }
        }
    }
    // All workers wait on one condition variable; waking just one could pick a small-request
    // worker for a large job, which would then sit in its queue.
    m_ready.notify_all();
}

void WorkerPool::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_threads) {
        if (t.joinable())
            t.join();
    }
}

void WorkerPool::cancel(std::uint64_t connection)
{
    std::lock_guard lock(m_mutex);
    for (Queue* queue : { &m_small, &m_large })
        std::erase_if(*queue, [connection](const auto& waiting) { return waiting.second.connection == connection; });
    // A slot has either a job handed over or one running, not both, because submit fills only free
    // slots.
    for (Slot& slot : m_slots) {
        if (slot.job && slot.job->connection == connection)
            slot.job.reset();
        else if (slot.busy && slot.connection == connection && slot.provider)
            slot.provider->cancelForClient();
    }
}

bool WorkerPool::isFree(int i) const
{
    const Slot& slot = m_slots[static_cast<std::size_t>(i)];
    return !slot.busy && !slot.job;
}

bool WorkerPool::mayTake(int i, const HttpJob& job) const
{
    return job.cost.small || !m_slots[static_cast<std::size_t>(i)].smallOnly;
}

WorkerPool::Queue* WorkerPool::nextFor(int i)
{
    const bool small = !m_small.empty();
    const bool large = !m_large.empty() && !m_slots[static_cast<std::size_t>(i)].smallOnly;
    if (small && (!large || m_small.begin()->first <= m_large.begin()->first))
        return &m_small;
    return large ? &m_large : nullptr;
}

void WorkerPool::work(int index, const ServerSettings& settings)
{
    ProviderServer provider(settings);
    Slot& slot = m_slots[static_cast<std::size_t>(index)];
    auto waiting = [&] { return nextFor(index) != nullptr; };
    std::unique_lock lock(m_mutex);
    slot.provider = &provider;
    for (;;) {
        const std::optional<std::chrono::steady_clock::time_point> keptUntil = provider.keptResultUntil();
        auto ready = [&] { return m_stopping || slot.job || waiting(); };
        if (keptUntil)
            m_ready.wait_until(lock, *keptUntil, ready);
        else
            m_ready.wait(lock, ready);
        // Reached on a stop or a timeout. A worker leaves only when its slot and the queues it may
        // serve are empty, so a stop still answers what waits.
        if (!slot.job && !waiting()) {
            if (m_stopping) {
                // Cleared under the lock before provider is destroyed, so cancel cannot reach a
                // dead one.
                slot.provider = nullptr;
                return;
            }
            // The kept result's window has ended with nothing asked of it: let its memory go.
            lock.unlock();
            provider.releaseExpiredResult();
            lock.lock();
            continue;
        }
        HttpJob job;
        if (slot.job) {
            job = std::move(*slot.job);
            slot.job.reset();
        } else {
            // Not null: the lock has been held since waiting() found a job.
            Queue& queue = *nextFor(index);
            job = std::move(queue.begin()->second);
            queue.erase(queue.begin());
        }
        slot.busy = true;
        slot.connection = job.connection;
        lock.unlock();
        job.worker = index;
        const auto started = Clock::now();
        job.answer = m_handler(provider, job);
        job.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        job.request.body = std::string();
        lock.lock();
        // The slot is free before m_done runs, so a request submitted meanwhile can already be
        // placed in it.
        slot.busy = false;
        lock.unlock();
        m_done(std::move(job));
        lock.lock();
    }
}

} // namespace clientpick::server
