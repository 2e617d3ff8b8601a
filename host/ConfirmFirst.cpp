#include "host/ConfirmFirst.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

namespace clientpick::host {

ConfirmFirst::ConfirmFirst()
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ConfirmFirst::look);
    m_timer.start();
}

void ConfirmFirst::look()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->objectName().startsWith(QLatin1String("FormClientPick")))
            continue;
        auto* button = top->findChild<QAbstractButton*>(QStringLiteral("bsSkinButton1"));
        if (!button || !button->isVisible() || !button->isEnabled())
            continue;
        m_timer.stop();
        // Through the button's own click, as the operator's press would go, so the dialog's handler
        // runs exactly as it does for a person.
        button->click();
        return;
    }
}

} // namespace clientpick::host
