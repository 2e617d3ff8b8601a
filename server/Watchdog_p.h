#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace clientpick::server {

// Runs the actions of an armed deadline when it passes: the statement time limit, which first
// cancels the running statement through its attachment and, when the statement has not ended a
// grace later, drops the attachment. The thread starts at the first arm() and ends with the
// watchdog. After disarm() returns no action runs for that arming.
class Watchdog {
public:
    // What ran for one arming.
    enum class Fired { Nothing, Cancelled, Aborted };

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Arms the watchdog: cancel runs on the watchdog's thread when timeout passes before disarm(),
    // and abort (when given) when grace passes after that, still before disarm().
    void arm(std::chrono::milliseconds timeout, std::function<void()> cancel,
        std::chrono::milliseconds grace = std::chrono::milliseconds(0), std::function<void()> abort = nullptr);
    // Disarms it; returns what ran for this arming.
    Fired disarm();
    // Runs the armed cancel now, on the calling thread, as if the deadline had passed (the abort
    // then follows a grace later, as it would); false, and nothing runs, when it is not armed or
    // its cancel has run already.
    bool fireNow();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    std::function<void()> m_cancel;
    std::function<void()> m_abort;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::milliseconds m_grace { 0 };
    bool m_armed = false;
    Fired m_fired = Fired::Nothing;
    bool m_stopping = false;
};

} // namespace clientpick::server
