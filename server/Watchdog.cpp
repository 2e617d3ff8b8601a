/*
 * Runs one timer thread that fires a cancel and then, if one was given, an abort for the current
 * arming. The deadline, the armed flag and m_fired are shared under one mutex, and the condition
 * variable makes the thread look at them again. The callbacks run with that mutex held, so one
 * that called arm, disarm or fireNow on the same watchdog would deadlock.
 */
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

void Watchdog::arm(std::chrono::milliseconds timeout, std::function<void()> cancel, std::chrono::milliseconds grace,
    std::function<void()> abort)
{
    {
        std::lock_guard lock(m_mutex);
        m_cancel = std::move(cancel);
        m_abort = std::move(abort);
        m_grace = grace;
        m_deadline = std::chrono::steady_clock::now() + timeout;
        m_armed = true;
        m_fired = Fired::Nothing;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

Watchdog::Fired Watchdog::disarm()
{
    std::lock_guard lock(m_mutex);
    // The thread needs no wake-up: at the old deadline it finds m_armed false and goes back to
    // waiting.
    m_armed = false;
    m_cancel = nullptr;
    m_abort = nullptr;
    return m_fired;
}

bool Watchdog::fireNow()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_armed || m_fired != Fired::Nothing)
            return false;
        m_fired = Fired::Cancelled;
        if (m_cancel)
            m_cancel();
        if (m_abort)
            m_deadline = std::chrono::steady_clock::now() + m_grace;
        else
            m_armed = false;
    }
    m_wake.notify_all();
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
        // The clock is read again because arm may have moved the deadline between the timeout and
        // the lock being retaken.
        if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed
            && std::chrono::steady_clock::now() >= m_deadline) {
            // The actions run under the lock, so disarm() waits for them and never returns while a
            // cancel of its statement is still on its way.
            if (m_fired == Fired::Nothing) {
                m_fired = Fired::Cancelled;
                if (m_cancel)
                    m_cancel();
                if (m_abort) {
                    // The grace counts from the deadline, not from the cancel's return: with a
                    // limit of 30 s and a grace of 5 s the abort is due at 35 s.
                    m_deadline += m_grace;
                    continue;
                }
            } else {
                m_fired = Fired::Aborted;
                // m_abort is set here, since an arming without one is disarmed right after its
                // cancel.
                m_abort();
            }
            m_armed = false;
        }
    }
}

} // namespace clientpick::server
