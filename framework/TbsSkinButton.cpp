/*
 * Turns a press of the Qt button, by mouse or key, into its clicked signal, which runs Click() and
 * so OnClick inside Application().Dispatch.
 */
#include "framework/TbsSkinButton.h"

#include "framework/TApplication.h"
#include "framework/TbsSkinButton_p.h"
#include "framework/TextConv.h"

#include <QKeyEvent>

namespace clientpick {

namespace detail {

ButtonWidget::ButtonWidget()
{
    // In a dialog a QPushButton is auto-default unless told otherwise, and Enter in another
    // control could then press it.
    setAutoDefault(false);
    setDefault(false);
}

void ButtonWidget::keyPressEvent(QKeyEvent* event)
{
    // Going through click() sends Enter down the same signal path as the mouse; Space is left to
    // QPushButton.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace detail

TbsSkinButton::TbsSkinButton()
    : TWinControl(std::make_unique<detail::ButtonWidget>())
{
    auto* button = static_cast<detail::ButtonWidget*>(Widget());
    QObject::connect(
        button, &QPushButton::clicked, SignalContext(), [this] { Application().Dispatch([this] { Click(); }); });
    MakeSkinnable("button");
    SetTabStop(true);
    SetBounds(0, 0, 75, 25);
}

void TbsSkinButton::Click()
{
    if (OnClick)
        OnClick(*this);
}

void TbsSkinButton::CaptionChanged()
{
    static_cast<detail::ButtonWidget*>(Widget())->setText(ToQString(Caption()));
}

} // namespace clientpick
