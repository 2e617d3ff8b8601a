/*
 * Implements an integer spin edit as a control that owns the text and the bounds, and a Qt view
 * that turns keys, button presses and wheel turns into Step calls. Typed text arrives through the
 * line edit's textChanged signal and OperatorTyped; steps, bounds and texts set by code go through
 * ShowText. Both paths store m_text first, then report the new value and run Change. m_modified
 * remembers an operator's change until DoExit brings the number within the bounds.
 */
#include "framework/TdxSpinEdit.h"

#include "framework/Accessibility_p.h"

#include "framework/TApplication.h"
#include "framework/TControl_p.h"
#include "framework/TdxSpinEdit_p.h"
#include "framework/TextConv.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace clientpick {

namespace detail {

namespace {

// The characters that typing may put into a spin edit.
bool AllowedText(const QString& text)
{
    for (const QChar c : text) {
        // isDigit also accepts digits of other scripts, which WholeNumber could not read, so the
        // code must be below 128 as well.
        if (!(c.isDigit() && c.unicode() < 128) && c != u'+' && c != u'-')
            return false;
    }
    return true;
}

// First delay and then interval of the spin buttons' repetition while held.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 60;

} // namespace

SpinLineEdit::SpinLineEdit(TdxSpinEdit& control, QWidget* parent)
    : QLineEdit(parent)
    , m_control(control)
{
    setFrame(false);
    // The standard menu's Paste and dropped text would bypass keyPressEvent, where characters are
    // tested.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setDragEnabled(false);
}

void SpinLineEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        Application().Dispatch([this] { m_control.Step(+1); });
        return;
    case Qt::Key_Down:
        Application().Dispatch([this] { m_control.Step(-1); });
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Accepting these keys without calling QLineEdit keeps Qt from passing them on to the
        // parent widget.
        event->accept();
        return;
    default:
        break;
    }
    // Paste is tested by the clipboard's content, since the key's own text says nothing about it.
    // One refused character refuses the whole paste: "1.5" inserts nothing.
    if (event->matches(QKeySequence::Paste)) {
        if (!AllowedText(QApplication::clipboard()->text())) {
            Application().Beep();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    // Backspace, Delete and the arrow keys carry no printable text, so they skip the test and
    // reach QLineEdit.
    const bool typesText = !text.isEmpty() && text.front().isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typesText && !AllowedText(text)) {
        Application().Beep();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

SpinEditView::SpinEditView(TdxSpinEdit& control)
    : m_control(control)
    , m_lineEdit(new SpinLineEdit(control, this))
{
    m_lineEdit->setObjectName(QStringLiteral("text"));
    setFocusProxy(m_lineEdit);
    setFocusPolicy(Qt::ClickFocus);
    m_repeat.setSingleShot(false);
    QObject::connect(&m_repeat, &QTimer::timeout, this, [this] { Repeat(); });
}

// Painting, layout and hit testing share this option, so the buttons are hit where they are drawn.
void SpinEditView::InitOption(QStyleOptionSpinBox& option) const
{
    option.initFrom(this);
    option.frame = true;
    option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    if (m_pressed > 0) {
        option.activeSubControls = QStyle::SC_SpinBoxUp;
        option.state |= QStyle::State_Sunken;
    } else if (m_pressed < 0) {
        option.activeSubControls = QStyle::SC_SpinBoxDown;
        option.state |= QStyle::State_Sunken;
    }
}

void SpinEditView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionSpinBox option;
    InitOption(option);
    style()->drawComplexControl(QStyle::CC_SpinBox, &option, &painter, this);
}

void SpinEditView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QStyleOptionSpinBox option;
    InitOption(option);
    m_lineEdit->setGeometry(style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this));
}

void SpinEditView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QStyleOptionSpinBox option;
    InitOption(option);
    const QStyle::SubControl hit
        = style()->hitTestComplexControl(QStyle::CC_SpinBox, &option, event->position().toPoint(), this);
    if (hit != QStyle::SC_SpinBoxUp && hit != QStyle::SC_SpinBoxDown)
        return;
    // Focus moves first, so a widget that loses it gets its focus-out event before the number
    // changes.
    m_lineEdit->setFocus(Qt::MouseFocusReason);
    // Must be set before the dispatch, because the step reads its direction from m_pressed.
    m_pressed = hit == QStyle::SC_SpinBoxUp ? +1 : -1;
    update();
    Application().Dispatch([this] { m_control.Step(m_pressed); });
    m_repeat.start(kRepeatDelayMs);
}

QRect SpinEditView::ButtonRect(int direction) const
{
    QStyleOptionSpinBox option;
    InitOption(option);
    return style()->subControlRect(
        QStyle::CC_SpinBox, &option, direction > 0 ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, this);
}

void SpinEditView::PressButton(int direction)
{
    if (!isEnabled())
        return;
    Application().Dispatch([&] { m_control.Step(direction > 0 ? +1 : -1); });
}

void SpinEditView::mouseReleaseEvent(QMouseEvent* event)
{
    m_repeat.stop();
    m_pressed = 0;
    update();
    QWidget::mouseReleaseEvent(event);
}

void SpinEditView::Repeat()
{
    // If a change handler runs its own event loop, the button can be released before
    // mousePressEvent starts the timer. This test then ends the repetition.
    if (m_pressed == 0) {
        m_repeat.stop();
        return;
    }
    // The timer starts with the long delay and switches to the short one here: steps come at about
    // 0, 400, 460 and 520 ms.
    m_repeat.setInterval(kRepeatIntervalMs);
    Application().Dispatch([this] { m_control.Step(m_pressed); });
}

void SpinEditView::wheelEvent(QWheelEvent* event)
{
    const int steps = TakeWheelSteps(m_wheelDelta, *event);
    // Each step is dispatched separately and so raises its own change. Three steps up from 99 with
    // a maximum of 100 change the text once; the other two find "100" already shown.
    for (int i = 0; i < std::abs(steps); ++i)
        Application().Dispatch([this, steps] { m_control.Step(steps > 0 ? +1 : -1); });
    event->accept();
}

} // namespace detail

namespace {

// The whole number that a text spells (an optional sign and digits), if it spells one that fits.
std::optional<int> WholeNumber(const std::string& text)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A sign alone, as in "-", leaves no digits and is no number; neither is "5-".
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // The wider type holds 2147483648, the digits of INT_MIN, before the sign is applied. Digits
    // too long even for this type make from_chars report an error.
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

// The view receives *this before the base class and the members are constructed, so its
// constructor may store the reference but not call through it.
TdxSpinEdit::TdxSpinEdit()
    : TWinControl(std::make_unique<detail::SpinEditView>(*this))
{
    // The inner lambda holds text by reference, which relies on Dispatch running it before
    // returning.
    QObject::connect(&View().LineEdit(), &QLineEdit::textChanged, SignalContext(),
        [this](const QString& text) { Application().Dispatch([&] { OperatorTyped(text); }); });
    SetTabStop(true);
    SetBounds(0, 0, 121, 21);
    // Comes after SetBounds because, with AutoSize on, it replaces the height of 21 by one that
    // fits the font.
    UpdateLook();
}

TdxSpinEdit::~TdxSpinEdit()
{
    BeginDestroy();
}

detail::SpinEditView& TdxSpinEdit::View() const
{
    // The cast holds because the constructor hands the base class a SpinEditView; Widget() must
    // not be null here.
    return static_cast<detail::SpinEditView&>(*Widget());
}

QWidget* TdxSpinEdit::FocusWidget() const
{
    return &View().LineEdit();
}

int TdxSpinEdit::Value() const
{
    // The bounds are not applied here: a typed "500" with a maximum of 100 reads as 500 until the
    // focus leaves.
    return WholeNumber(m_text).value_or(m_minValue);
}

long long TdxSpinEdit::Bounded(long long number) const
{
    if (m_maxValue == m_minValue)
        return number;
    if (number < m_minValue)
        return m_minValue;
    if (number > m_maxValue)
        return m_maxValue;
    return number;
}

void TdxSpinEdit::SetValue(int value)
{
    ShowText(std::to_string(Bounded(value)), false);
}

void TdxSpinEdit::SetText(const std::string& text)
{
    if (text == m_text)
        return;
    // Clears the operator's mark, so DoExit leaves a text set by code alone: "500" stays even
    // above the maximum.
    m_modified = false;
    ShowText(text, false);
}

void TdxSpinEdit::SetMinValue(int value)
{
    if (value == m_minValue)
        return;
    m_minValue = value;
    // Rewrites the text even when it is no number: with "" shown, a new minimum of 5 shows "5".
    ApplyRange(false);
}

void TdxSpinEdit::SetMaxValue(int value)
{
    // Raising the value to the minimum makes the bounds equal, which switches them off: with a
    // minimum of 0, setting -3 stores 0 and a shown "5" stays.
    if (value < m_minValue)
        value = m_minValue;
    if (value == m_maxValue)
        return;
    m_maxValue = value;
    ApplyRange(false);
}

void TdxSpinEdit::ApplyRange(bool byOperator)
{
    ShowText(std::to_string(Bounded(Value())), byOperator);
}

void TdxSpinEdit::ShowText(const std::string& text, bool byOperator)
{
    // This test keeps OnChange from running when a step or a bound leaves the text as it was.
    if (text == m_text)
        return;
    m_text = text;
    {
        // Without the blocker, setText would emit textChanged and send a change made here into
        // OperatorTyped.
        const QSignalBlocker blocker(View().LineEdit());
        View().LineEdit().setText(ToQString(text));
    }
    detail::NotifyValueChanged(&View(), ToQString(m_text));
    if (byOperator || WindowShown())
        Application().Dispatch([this] { Change(); });
    else
        Change();
}

void TdxSpinEdit::Step(int delta)
{
    // Adding in long long avoids overflow at INT_MAX. The clamp matters when the bounds are off;
    // otherwise Bounded has already limited the number. From an empty text with a minimum of 0, a
    // step up gives 1.
    const long long number = std::clamp<long long>(Bounded(static_cast<long long>(Value()) + delta), INT_MIN, INT_MAX);
    m_modified = true;
    ShowText(std::to_string(number), true);
}

void TdxSpinEdit::OperatorTyped(const QString& text)
{
    std::string typed = FromQString(text);
    if (typed == m_text)
        return;
    m_text = std::move(typed);
    // Set before Change runs, so that a SetText in the handler can clear it again.
    m_modified = true;
    detail::NotifyValueChanged(&View(), text);
    Change();
}

void TdxSpinEdit::Change()
{
    if (OnChange && !Loading())
        OnChange(*this);
}

void TdxSpinEdit::DoExit()
{
    if (m_modified) {
        m_modified = false;
        // Also tidies the spelling: "007" becomes "7". The base class's DoExit follows, so it
        // finds the corrected text.
        ApplyRange(true);
    }
    TWinControl::DoExit();
}

void TdxSpinEdit::SetAutoSize(bool autoSize)
{
    if (autoSize == m_autoSize)
        return;
    m_autoSize = autoSize;
    UpdateLook();
}

void TdxSpinEdit::UpdateLook()
{
    TWinControl::UpdateLook();
    if (!m_autoSize || !Widget())
        return;
    const QFontMetrics metrics(LookFont().ToQFont());
    // The 7 pixels are added to the font's height: a font 14 pixels high gives a control of 21.
    SetHeight(metrics.height() + 7);
}

} // namespace clientpick
