#pragma once

#include "framework/BlockingCall.h"
#include "framework/TApplication.h"

#include <QApplication>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace clientpick::testing {

// Records what reaches the exception display while it lives, instead of a message box.
class ShownErrors {
public:
    ShownErrors()
    {
        m_previous
            = Application().SetExceptionDisplay([this](const std::string& message) { m_messages.push_back(message); });
    }
    ~ShownErrors() { Application().SetExceptionDisplay(std::move(m_previous)); }
    ShownErrors(const ShownErrors&) = delete;
    ShownErrors& operator=(const ShownErrors&) = delete;

    // The messages shown so far, oldest first.
    const std::vector<std::string>& Messages() const { return m_messages; }

private:
    std::vector<std::string> m_messages;
    TApplication::TExceptionDisplay m_previous;
};

// Counts the warning sounds made while it lives.
class Beeps {
public:
    Beeps()
    {
        m_previous = Application().SetBeeper([this] { ++m_count; });
    }
    ~Beeps() { Application().SetBeeper(std::move(m_previous)); }
    Beeps(const Beeps&) = delete;
    Beeps& operator=(const Beeps&) = delete;

    // How many sounds were made.
    int Count() const { return m_count; }

private:
    int m_count = 0;
    TApplication::TBeeper m_previous;
};

// Turns the mouse wheel over the middle of a widget; a positive delta turns it away from the user
// (upwards), 120 being one step.
inline void TurnWheel(QWidget* widget, int delta)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QWheelEvent event(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Runs what on the window thread once a blocking call waits, as a posted call of the window system,
// an accessibility tool or the host would; it is posted again until the wait has begun.
inline void duringTheWait(std::function<void()> what)
{
    QTimer::singleShot(0, qApp, [what = std::move(what)] {
        if (BlockingCallRunning())
            what();
        else
            duringTheWait(what);
    });
}

} // namespace clientpick::testing
