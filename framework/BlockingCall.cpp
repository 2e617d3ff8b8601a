#include "framework/BlockingCall.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace clientpick {

namespace {

// How often the waiting thread looks at its windows: often enough for a smooth repaint.
constexpr std::chrono::milliseconds kPaintInterval { 15 };

bool g_waiting = false;
// Held while a call runs: a call that something handled during the wait would start (it runs at once,
// on the calling thread) waits for the one on the worker, so no two calls ever run at the same time.
std::mutex g_running;

// The state that the worker and the waiting thread share.
struct CallState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
};

} // namespace

void RunBlockingCall(const std::function<void()>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (g_waiting || !qobject_cast<QGuiApplication*>(app) || QThread::currentThread() != app->thread()) {
        const std::lock_guard running(g_running);
        call();
        return;
    }

    CallState state;
    std::thread worker([&state, &call] {
        std::exception_ptr error;
        try {
            const std::lock_guard running(g_running);
            call();
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(state.mutex);
        state.error = error;
        state.done = true;
        state.finished.notify_one();
    });

    bool cursorShown = false;
    {
        std::unique_lock lock(state.mutex);
        if (!state.finished.wait_for(lock, kWaitCursorDelay, [&] { return state.done; })) {
            lock.unlock();
            g_waiting = true;
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            cursorShown = true;
            const auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers
                | QEventLoop::X11ExcludeTimers;
            for (;;) {
                QCoreApplication::processEvents(flags);
                lock.lock();
                if (state.finished.wait_for(lock, kPaintInterval, [&] { return state.done; }))
                    break;
                lock.unlock();
            }
        }
    }
    worker.join();
    if (cursorShown) {
        QGuiApplication::restoreOverrideCursor();
        g_waiting = false;
    }
    if (state.error)
        std::rethrow_exception(state.error);
}

} // namespace clientpick
