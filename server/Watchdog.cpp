#include "server/Watchdog_p.h"

namespace clientpick::server {

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Watchdog::arm(std::chrono::milliseconds timeout, std::function<void()> action)
{
    {
        std::lock_guard lock(m_mutex);
        m_action = std::move(action);
        m_deadline = std::chrono::steady_clock::now() + timeout;
        m_armed = true;
        m_fired = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

bool Watchdog::disarm()
{
    std::lock_guard lock(m_mutex);
    m_armed = false;
    m_action = nullptr;
    return m_fired;
}

bool Watchdog::fireNow()
{
    std::lock_guard lock(m_mutex);
    if (!m_armed)
        return false;
    m_fired = true;
    m_armed = false;
    if (m_action)
        m_action();
    return true;
}

void Watchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed
            && std::chrono::steady_clock::now() >= m_deadline) {
            // The action runs under the lock, so disarm() waits for it and never returns while a
            // cancel of its statement is still on its way.
            m_fired = true;
            m_armed = false;
            if (m_action)
                m_action();
        }
    }
}

} // namespace clientpick::server
