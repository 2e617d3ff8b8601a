#include "server/WorkerPool_p.h"

#include <algorithm>
#include <chrono>

#include "server/ProviderServer.h"

namespace clientpick::server {

HttpAnswer HttpAnswer::plain(int status, std::string message)
{
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = "text/plain; charset=utf-8";
    answer.text = std::move(message);
    if (status == 401)
        answer.headers.emplace_back("WWW-Authenticate", "Bearer");
    return answer;
}

WorkerPool::WorkerPool(
    unsigned threads, const ServerSettings& settings, std::uint64_t budget, Handler handler, Done done)
    : m_budget(budget)
    , m_handler(std::move(handler))
    , m_done(std::move(done))
    , m_slots(threads)
{
    for (unsigned i = 0; i < threads; ++i)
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
        int chosen = -1;
        if (preferred >= 0 && preferred < static_cast<int>(m_slots.size()) && isFree(preferred))
            chosen = preferred;
        for (int i = 0; chosen < 0 && i < static_cast<int>(m_slots.size()); ++i) {
            if (isFree(i))
                chosen = i;
        }
        if (chosen >= 0)
            m_slots[static_cast<std::size_t>(chosen)].job = std::move(job);
        else
            m_queue.push_back(std::move(job));
    }
    m_ready.notify_all();
}

void WorkerPool::released(std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_outstanding -= std::min(m_outstanding, static_cast<std::uint64_t>(bytes));
    }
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
    std::erase_if(m_queue, [connection](const HttpJob& job) { return job.connection == connection; });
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

void WorkerPool::work(int index, const ServerSettings& settings)
{
    ProviderServer provider(settings);
    Slot& slot = m_slots[static_cast<std::size_t>(index)];
    std::unique_lock lock(m_mutex);
    slot.provider = &provider;
    for (;;) {
        const std::optional<std::chrono::steady_clock::time_point> keptUntil = provider.keptResultUntil();
        auto ready = [&] { return m_stopping || (!overBudget() && (slot.job || !m_queue.empty())); };
        if (keptUntil)
            m_ready.wait_until(lock, *keptUntil, ready);
        else
            m_ready.wait(lock, ready);
        if (!slot.job && m_queue.empty()) {
            if (m_stopping) {
                slot.provider = nullptr;
                return;
            }
            // The kept result's window has ended with nothing asked of it: let its memory go.
            lock.unlock();
            provider.releaseExpiredResult();
            lock.lock();
            continue;
        }
        if (overBudget() && !m_stopping)
            continue;
        HttpJob job;
        if (slot.job) {
            job = std::move(*slot.job);
            slot.job.reset();
        } else {
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        slot.busy = true;
        slot.connection = job.connection;
        lock.unlock();
        job.worker = index;
        job.answer = m_handler(provider, job.request);
        job.request.body = std::string();
        const std::size_t bytes = job.answer.bodySize();
        lock.lock();
        m_outstanding += bytes;
        slot.busy = false;
        lock.unlock();
        m_done(std::move(job));
        lock.lock();
    }
}

} // namespace clientpick::server
