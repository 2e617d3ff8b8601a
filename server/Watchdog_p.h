#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace clientpick::server {

// Runs an action once when an armed deadline passes: the statement time limit, which cancels the
// running statement through its attachment. The thread starts at the first arm() and ends with the
// watchdog. After disarm() returns the action never runs for that arming.
class Watchdog {
public:
    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Arms the watchdog: action runs on the watchdog's thread when timeout passes before disarm().
    void arm(std::chrono::milliseconds timeout, std::function<void()> action);
    // Disarms it; returns whether the action ran for this arming.
    bool disarm();
    // Runs the armed action now, on the calling thread, as if its deadline had passed; false (and
    // nothing runs) when it is not armed.
    bool fireNow();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    std::function<void()> m_action;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
    bool m_fired = false;
    bool m_stopping = false;
};

} // namespace clientpick::server
