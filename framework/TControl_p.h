#pragma once

#include <QObject>

class QEvent;
class QWheelEvent;
class QWidget;

namespace clientpick {
class TControl;
struct TFont;
} // namespace clientpick

namespace clientpick::detail {

// Watches a control's widgets: geometry that Qt changes (pages, windows resized by the operator) goes
// back into the control, and focus moves become the control's enter and exit steps.
class ControlEvents : public QObject {
public:
    explicit ControlEvents(TControl& control)
        : m_control(control)
    {
    }

    // Starts watching the widget that takes the keyboard focus for the control.
    void WatchFocus(QWidget* focusWidget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TControl& m_control;
    QWidget* m_focusWidget = nullptr;
};

// Sets a widget's font and text colour from a design font.
void ApplyFont(QWidget& widget, const TFont& font);
// Makes the style sheet see a changed dynamic property.
void Repolish(QWidget& widget);
// Adds a wheel event's turn to `accumulated` and takes out the whole steps: positive for steps away
// from the user (upwards), negative towards. A step is a notch of 120.
int TakeWheelSteps(int& accumulated, const QWheelEvent& event);

} // namespace clientpick::detail
