#pragma once

#include <QObject>
#include <QTimer>

namespace clientpick::host {

// Presses the customer search dialog's "確定" (the button named bsSkinButton1) as soon as a dialog
// is shown and its rows are there, for installation checks that run without an operator. The
// library is loaded with dlopen and shares nothing with the host but Qt's widget tree, so the
// dialog is found by its object name (FormClientPick, FormClientPick_1, ...). Looks every 20 ms
// while it lives; presses once.
class ConfirmFirst : public QObject {
public:
    ConfirmFirst();

private:
    void look();

    QTimer m_timer;
};

} // namespace clientpick::host
