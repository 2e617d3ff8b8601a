#pragma once

#include <chrono>
#include <functional>

namespace clientpick {

// How long a blocking call runs before the wait cursor shows.
inline constexpr std::chrono::milliseconds kWaitCursorDelay { 150 };

// Runs a call that blocks for a while (a call to the application server) while the calling thread,
// the thread of the windows, waits for it:
// - the call runs on a worker thread; the caller returns once it has returned, with its exception;
// - once it has taken kWaitCursorDelay, the wait cursor shows over every window of the application
//   until it returns;
// - while it runs the windows keep painting: the thread handles what the window system sends (expose,
//   resize, activation) and the events posted to it, but no user input (keys, the mouse, a window
//   manager's close), no timer and no socket notifier: those wait for the call's end and then come in
//   their order, so every handler runs in the order it would without the wait.
// Without a QGuiApplication, off its thread, or inside another blocking call, the call runs at once on
// the calling thread; never two calls at the same time (a call inside another waits for it).
void RunBlockingCall(const std::function<void()>& call);

} // namespace clientpick
