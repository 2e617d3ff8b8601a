#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace clientpick::host {

// A --pick run where nobody can see the dialog (Qt's offscreen or minimal platform, or no display at
// all): every message box that the library shows is printed on standard error and closed at once,
// and the dialog is cancelled, so that the run ends with exit code 2 within seconds instead of
// waiting on a window nobody can answer. A dialog that --confirm-first does not confirm counts as
// such a window too. The library shares nothing with the host but Qt's widget tree, so boxes and
// dialogs are found there (QMessageBox, objects named FormClientPick...).
class Unattended : public QObject {
public:
    // Whether a window of this process can reach a person: false on the offscreen and minimal
    // platforms.
    static bool CanReachAPerson();

    // Watches from now on; confirmFirst: a confirmer presses "確定" on the dialog.
    explicit Unattended(bool confirmFirst);

    // Whether a message was printed or the dialog had to be cancelled: the run then failed.
    bool Failed() const { return m_failed; }
    // Whether `text` is a message that was printed already.
    bool Printed(const QString& text) const { return m_printed.contains(text); }

private:
    void look();

    bool m_confirmFirst;
    bool m_failed = false;
    QStringList m_printed;
    QTimer m_timer;
};

} // namespace clientpick::host
