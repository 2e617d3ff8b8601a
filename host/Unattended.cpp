#include "host/Unattended.h"

#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace clientpick::host {

bool Unattended::CanReachAPerson()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

Unattended::Unattended(bool confirmFirst)
    : m_confirmFirst(confirmFirst)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &Unattended::look);
    m_timer.start();
}

void Unattended::look()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box || !box->isVisible())
            continue;
        const QString text = box->text();
        std::fprintf(stderr, "clientpick-host: %s\n", text.toUtf8().constData());
        std::fflush(stderr);
        m_printed.append(text);
        m_failed = true;
        box->done(QMessageBox::Ok);
    }
    // A dialog that no confirmer presses, or one after a message, is cancelled: "取消" ends it (the
    // next press ends it also when its settings could not be stored).
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->objectName().startsWith(QLatin1String("FormClientPick")))
            continue;
        if (m_confirmFirst && !m_failed)
            continue;
        auto* cancel = top->findChild<QAbstractButton*>(QStringLiteral("bsSkinButton2"));
        if (!cancel || !cancel->isVisible() || !cancel->isEnabled())
            continue;
        if (!m_failed) {
            std::fprintf(stderr,
                "clientpick-host: the customer search dialog cannot be shown to anybody on the %s "
                "platform (--confirm-first confirms it without an operator)\n",
                QGuiApplication::platformName().toUtf8().constData());
            std::fflush(stderr);
            m_failed = true;
        }
        cancel->click();
    }
}

} // namespace clientpick::host
