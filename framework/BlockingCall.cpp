#include "framework/BlockingCall.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/FrameworkErrors.h"
#include "framework/TbsBusinessSkinForm_p.h"

namespace clientpick {

namespace {

// How often the waiting thread looks at its windows: often enough for a smooth repaint.
constexpr std::chrono::milliseconds kPaintInterval { 15 };

bool g_waiting = false;
// The actions put off until the wait ends (RunAfterBlockingCall).
std::vector<std::function<void()>> g_afterCall;
// The workers of abandoned calls, until WaitForAbandonedCalls. One still running when the process
// ends (nobody waited for it) is let go rather than ending the process.
struct AbandonedWorkers {
    std::vector<std::thread> threads;
    ~AbandonedWorkers()
    {
        for (std::thread& worker : threads) {
            if (worker.joinable())
                worker.detach();
        }
    }
};
AbandonedWorkers g_abandoned;

// The state that the worker and the waiting thread share; the worker's own share keeps it for an
// abandoned call.
struct CallState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
};

// The widget of window at position (window coordinates).
QWidget* widgetAt(const QWindow* window, QPointF position)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window) {
            QWidget* child = top->childAt(position.toPoint());
            return child ? child : top;
        }
    }
    return nullptr;
}

// Keeps the operator's input from the controls while a call waits, holds back the keys and the
// input that code posts, and tells when the operator ends the wait (see RunBlockingCall).
class WaitGate : public QObject {
public:
    WaitGate(const BlockingCallWait& wait, bool cancellable)
    {
        if (cancellable) {
            m_window = wait.window;
            for (QWidget* control : wait.cancelControls) {
                if (control)
                    m_cancelControls.emplace_back(control);
            }
        }
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~WaitGate() override { QCoreApplication::instance()->removeEventFilter(this); }
    WaitGate(const WaitGate&) = delete;
    WaitGate& operator=(const WaitGate&) = delete;

    // True once the operator ended the wait.
    bool Cancelled() const { return m_cancelled; }

    // Delivers the held events again, in their order, as posted events.
    void ReleaseHeld()
    {
        for (Held& held : m_held) {
            if (held.receiver)
                QCoreApplication::postEvent(held.receiver, held.event.release());
        }
        m_held.clear();
    }

    // Delivers the click or the close that ended the wait again, once control is back in the event
    // loop: the control then does what it always does.
    void RepeatCancel() const
    {
        QPointer<QWidget> control = m_cancelledBy;
        QPointer<QWidget> window = m_window;
        const bool byClose = m_byClose;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [control, window, byClose] {
                if (byClose) {
                    if (window)
                        window->close();
                    return;
                }
                if (!control)
                    return;
                if (auto* button = qobject_cast<QAbstractButton*>(control.data())) {
                    button->click();
                    return;
                }
                const QPointF centre = QRectF(control->rect()).center();
                const QPointF global = control->mapToGlobal(centre);
                QMouseEvent press(
                    QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(control, &press);
                if (!control)
                    return;
                QMouseEvent release(
                    QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(control, &release);
            },
            Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken, as far as the shortcuts know: none of them acts now; the key itself comes on as a
            // key press and waits with the others.
            event->accept();
            return true;
        case QEvent::Shortcut:
            return true;
        case QEvent::Close:
            if (!event->spontaneous() || !receiver->isWindowType())
                return false;
            if (m_window && m_window->windowHandle() == receiver)
                cancel(nullptr, true);
            else
                hold(receiver, *event);
            return true;
        default:
            break;
        }
        if (!event->isInputEvent())
            return false;
        // Input that code sends or posts, and the operator's keys, wait for the call's end.
        if (!event->spontaneous() || event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            hold(receiver, *event);
            return true;
        }
        if (receiver->isWindowType()
            && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            QWidget* control = mouse->button() == Qt::LeftButton
                ? cancelControlAt(static_cast<const QWindow*>(receiver), mouse->position())
                : nullptr;
            if (event->type() == QEvent::MouseButtonPress)
                m_pressedOn = control;
            else if (control && control == m_pressedOn)
                cancel(control, false);
        }
        // Every other press, move, wheel turn or touch is dropped.
        return true;
    }

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    void hold(QObject* receiver, const QEvent& event)
    {
        m_held.push_back({ receiver, std::unique_ptr<QEvent>(event.clone()) });
    }

    QWidget* cancelControlAt(const QWindow* window, QPointF position) const
    {
        QWidget* widget = widgetAt(window, position);
        if (!widget)
            return nullptr;
        // The skin frame's own close button closes the window, as the window manager's does.
        if (auto* button = dynamic_cast<detail::CaptionButton*>(widget);
            button && button->Kind() == detail::FrameButton::Close && m_window && button->window() == m_window)
            return button;
        for (const QPointer<QWidget>& control : m_cancelControls) {
            if (control && control->isVisible() && control->isEnabled()
                && (control == widget || control->isAncestorOf(widget)))
                return control;
        }
        return nullptr;
    }

    void cancel(QWidget* control, bool byClose)
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_cancelledBy = control;
        m_byClose = byClose;
    }

    QPointer<QWidget> m_window;
    std::vector<QPointer<QWidget>> m_cancelControls;
    QPointer<QWidget> m_pressedOn;
    std::vector<Held> m_held;
    bool m_cancelled = false;
    bool m_byClose = false;
    QPointer<QWidget> m_cancelledBy;
};

// The wait's text over its window: a label of its own, above the controls and outside any layout.
class WaitNotice {
public:
    explicit WaitNotice(const BlockingCallWait& wait)
        : m_text(QString::fromUtf8(wait.text))
        , m_window(wait.window)
    {
    }
    ~WaitNotice() { delete m_label.data(); }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

    // Shows (or updates) the text for the time waited, once that is kWaitTextDelay or more.
    void Show(std::chrono::steady_clock::duration waited)
    {
        if (m_text.isEmpty() || !m_window || waited < kWaitTextDelay)
            return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
        if (m_label && seconds == m_seconds)
            return;
        m_seconds = seconds;
        if (!m_label) {
            m_label = new QLabel(m_window);
            m_label->setObjectName(QStringLiteral("waitnotice"));
            m_label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            m_label->setFrameShape(QFrame::Box);
            m_label->setMargin(10);
            m_label->setAutoFillBackground(true);
            m_label->setBackgroundRole(QPalette::ToolTipBase);
            m_label->setForegroundRole(QPalette::ToolTipText);
        }
        m_label->setText(m_text.arg(seconds));
        m_label->adjustSize();
        const QRect area = m_window->rect();
        m_label->move(area.center() - m_label->rect().center());
        m_label->raise();
        m_label->show();
    }

private:
    QString m_text;
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_label;
    long long m_seconds = -1;
};

// Posts the actions put off during the wait; one that meets another wait is put off again.
void postDeferredActions()
{
    std::vector<std::function<void()>> actions = std::move(g_afterCall);
    g_afterCall.clear();
    for (auto& action : actions) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [action = std::move(action)] { RunAfterBlockingCall(action); },
            Qt::QueuedConnection);
    }
}

} // namespace

void WaitForAbandonedCalls()
{
    std::vector<std::thread> workers = std::move(g_abandoned.threads);
    g_abandoned.threads.clear();
    for (std::thread& worker : workers)
        worker.join();
}

bool BlockingCallRunning()
{
    return g_waiting;
}

void RunAfterBlockingCall(std::function<void()> action)
{
    if (g_waiting)
        g_afterCall.push_back(std::move(action));
    else
        action();
}

void RunBlockingCall(std::function<void()> call, const std::function<void()>& abandon, const BlockingCallWait& wait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QGuiApplication*>(app) || QThread::currentThread() != app->thread()) {
        call();
        return;
    }
    if (g_waiting)
        throw EInvalidOperation("Cannot start a call to the application server while another one is running");

    const auto started = std::chrono::steady_clock::now();
    auto state = std::make_shared<CallState>();
    std::thread worker([state, call = std::move(call)] {
        std::exception_ptr error;
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(state->mutex);
        state->error = error;
        state->done = true;
        state->finished.notify_one();
    });
    {
        std::unique_lock lock(state->mutex);
        if (state->finished.wait_for(lock, kWaitCursorDelay, [&] { return state->done; })) {
            lock.unlock();
            worker.join();
            if (state->error)
                std::rethrow_exception(state->error);
            return;
        }
    }

    g_waiting = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    auto gate = std::make_unique<WaitGate>(wait, static_cast<bool>(abandon));
    auto notice = std::make_unique<WaitNotice>(wait);
    std::exception_ptr loopError;
    bool done = false;
    for (;;) {
        try {
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        } catch (...) {
            // Thrown by something that the host posted; the call is given up as if ended.
            loopError = std::current_exception();
        }
        std::unique_lock lock(state->mutex);
        done = state->done;
        if (done || gate->Cancelled() || loopError)
            break;
        lock.unlock();
        notice->Show(std::chrono::steady_clock::now() - started);
        lock.lock();
        if (state->finished.wait_for(lock, kPaintInterval, [&] { return state->done; })) {
            done = true;
            break;
        }
    }

    const bool cancelled = gate->Cancelled();
    notice.reset();
    if (cancelled)
        gate->RepeatCancel();
    else
        gate->ReleaseHeld();
    gate.reset();
    QGuiApplication::restoreOverrideCursor();
    g_waiting = false;
    postDeferredActions();

    if (!done && abandon) {
        abandon();
        g_abandoned.threads.push_back(std::move(worker));
        if (loopError)
            std::rethrow_exception(loopError);
        throw EAbort("Operation aborted");
    }
    worker.join();
    if (loopError)
        std::rethrow_exception(loopError);
    if (state->error)
        std::rethrow_exception(state->error);
}

} // namespace clientpick
