#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace clientpick {

// How long a blocking call runs before the wait cursor shows.
inline constexpr std::chrono::milliseconds kWaitCursorDelay { 150 };
// How long a blocking call runs before its window tells what it waits for.
inline constexpr std::chrono::milliseconds kWaitTextDelay { 1000 };

// What a wait shows and what ends it.
struct BlockingCallWait {
    // Shown over the middle of window once the call has taken kWaitTextDelay, "%1" standing for the
    // whole seconds waited so far (UTF-8, the screen's text: "查詢中… %1 秒"); empty shows nothing. A
    // label of the wait's own, laid over the window: no control moves or changes for it.
    std::string text;
    // The window that shows the text; a close of it by the operator (the window manager's close, the
    // skin frame's close button) ends the wait.
    QWidget* window = nullptr;
    // Controls of that window whose click by the operator ends the wait ("取消").
    std::vector<QWidget*> cancelControls;
};

// Runs a call that blocks for a while (a call to the application server) while the calling thread,
// the thread of the windows, waits for it:
// - the call runs on a worker thread; the caller returns once it has returned, with its exception;
// - once it has taken kWaitCursorDelay, the wait cursor shows over every window of the application
//   until it returns, and after kWaitTextDelay the wait's text shows over its window;
// - while it runs the windows keep painting: the thread handles what the window system sends (expose,
//   resize, activation) and the calls posted to it, but no timer and no socket notifier, and nothing
//   of the operator reaches a control: keys (and input events posted by code) wait for the call's
//   end and then come in their order; clicks and the wheel are dropped, as their place on the
//   screen may mean something else once the answer is shown; no shortcut acts;
// - a click on one of wait.cancelControls, or a close of wait.window, ends the wait at once: the
//   call is abandoned (abandon runs, which makes the server give it up; the call then ends on its
//   own thread, owning what it touches, and its answer goes nowhere; WaitForAbandonedCalls), the keys held back are
//   dropped, the click (or the close) is delivered again once control is back in the event loop,
//   and EAbort is thrown, which unwinds the handler that waited without a message. Without
//   abandon, the click waits for the call like any other.
// Without a QGuiApplication, or off its thread, the call runs at once on the calling thread. A call
// started while another one waits (from a posted call) raises EInvalidOperation: never two calls at
// the same time.
void RunBlockingCall(
    std::function<void()> call, const std::function<void()>& abandon = {}, const BlockingCallWait& wait = {});

// Waits for the calls that RunBlockingCall gave up to end on their threads (they end soon: abandon
// closed their connection or cancelled their statement). A user interface calls it before what
// those calls may still use goes (the provider module and its engine), and so before the host can
// exit.
void WaitForAbandonedCalls();

// True while RunBlockingCall waits for a call.
bool BlockingCallRunning();

// Runs action now, or, while a blocking call waits, once it has ended and control is back in the
// event loop (an accessibility tool's action that would otherwise run a handler in the middle of
// the call).
void RunAfterBlockingCall(std::function<void()> action);

} // namespace clientpick
