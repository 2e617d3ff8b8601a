/*
 * Implements a drop-down selector: a view that paints the current text and takes the input, and a
 * popup list that is filled anew at each opening. Input goes through Application().Dispatch() to
 * Step() or SetDroppedDown(), and the popup answers through its chosen and dismissed callbacks.
 * Choosing, stepping and setting an index all set m_itemIndex first and then call ShowText(),
 * which updates the view and runs OnChange only when the text differs. Index and text are separate
 * state: either can change while the other stays.
 */
#include "framework/TbsSkinComboBox.h"

#include "framework/Accessibility_p.h"
#include "framework/TApplication.h"
#include "framework/TControl_p.h"
#include "framework/TbsSkinComboBox_p.h"
#include "framework/TbsSkinData.h"
#include "framework/TextConv.h"

#include "protocol/Errors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstdlib>

namespace clientpick {

namespace detail {

namespace {

// Rows of the drop-down list in the plain look are 20 pixels high.
constexpr int kRowHeight = 20;
// The space left and right of an entry's text in the drop-down list (the skin's item padding).
constexpr int kTextPadding = 4;

} // namespace

ComboBoxView::ComboBoxView(TbsSkinComboBox& control)
    : m_control(control)
{
    // Makes Qt repaint the view when the mouse enters or leaves, so that the style can show a
    // hover look.
    setAttribute(Qt::WA_Hover, true);
}

void ComboBoxView::SetText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
    NotifyValueChanged(this, text);
}

void ComboBoxView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = false;
    option.frame = true;
    option.currentText = m_text;
    option.subControls = QStyle::SC_All;
    if (m_control.DroppedDown())
        option.state |= QStyle::State_On;
    style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
    // The style draws the label in its normal colours without the focus, and also while the list
    // is open, because the keys then go to the list.
    if (!hasFocus() || m_control.DroppedDown()) {
        style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, this);
        return;
    }
    // With the focus the shown entry is highlighted, as a drop-down list marks the selector that
    // the keys go to; the frame alone changes too little to be seen.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QRect mark = field.adjusted(1, 1, -1, -1);
    painter.fillRect(mark, palette().brush(QPalette::Highlight));
    painter.setPen(palette().color(QPalette::HighlightedText));
    // The 2 pixels taken off each side match the 4 in the elision width: a field 120 wide gives a
    // mark of 118 and 114 for the text.
    painter.drawText(mark.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
        fontMetrics().elidedText(m_text, Qt::ElideRight, mark.width() - 4));
}

void ComboBoxView::keyPressEvent(QKeyEvent* event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    // Down and Right step forward, Up and Left step back, and Alt+Down opens the list. Alt with Up
    // or Left does nothing, but the key is still used up and does not go on to the parent.
    switch (event->key()) {
    case Qt::Key_Down:
        if (alt)
            Application().Dispatch([this] { m_control.SetDroppedDown(true); });
        else
            Application().Dispatch([this] { m_control.Step(+1); });
        return;
    case Qt::Key_Right:
        Application().Dispatch([this] { m_control.Step(+1); });
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        if (!alt)
            Application().Dispatch([this] { m_control.Step(-1); });
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // A selector's own keys: they press no button of the window.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ComboBoxView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    Application().Dispatch([this] { m_control.SetDroppedDown(!m_control.DroppedDown()); });
}

void ComboBoxView::wheelEvent(QWheelEvent* event)
{
    if (m_control.DroppedDown())
        return;
    // The sign gives the direction and the size the number of steps. A value of 2 goes back two
    // entries one by one, so OnChange can run for each of them.
    const int steps = TakeWheelSteps(m_wheelDelta, *event);
    // Turning the wheel away from the user goes to the previous entry, as in a list.
    for (int i = 0; i < std::abs(steps); ++i)
        Application().Dispatch([this, steps] { m_control.Step(steps > 0 ? -1 : +1); });
    // Accepted even when steps is 0, so that an area around the selector does not scroll instead.
    event->accept();
}

ComboBoxList::ComboBoxList(QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("list"));
    // Without tracking, mouseMoveEvent() would come only while a button is held, and the highlight
    // would not follow the mouse.
    setMouseTracking(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void ComboBoxList::keyPressEvent(QKeyEvent* event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter without a current row closes the list and chooses nothing.
        if (chosen && currentRow() >= 0)
            chosen(currentRow());
        else if (dismissed)
            dismissed();
        return;
    case Qt::Key_Escape:
        if (dismissed)
            dismissed();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (alt) {
            if (dismissed)
                dismissed();
            return;
        }
        break;
    default:
        break;
    }
    // Plain arrows only move the highlight in the list; the control's index and text change when
    // an entry is chosen.
    QListWidget::keyPressEvent(event);
}

void ComboBoxList::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The choice falls on release, so the button can be pressed on one entry and let go on
    // another. A release beside the entries chooses nothing.
    if (event->button() == Qt::LeftButton && index.isValid() && chosen) {
        chosen(index.row());
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void ComboBoxList::mouseMoveEvent(QMouseEvent* event)
{
    // The entry under the mouse is the highlighted one, as in any drop-down list.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        setCurrentIndex(index);
    QListWidget::mouseMoveEvent(event);
}

// The parent is the selector's view: it owns the popup, and Open() uses it as the anchor for place
// and width.
ComboBoxPopup::ComboBoxPopup(TbsSkinComboBox& control, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_control(control)
    , m_list(new ComboBoxList(this))
{
    setObjectName(QStringLiteral("dropdown"));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_list);
}

void ComboBoxPopup::Open()
{
    // Rebuilding the rows at each opening picks up entries added since the last one; Add() does
    // not tell the popup.
    m_list->clear();
    const auto& items = m_control.Items();
    for (int i = 0; i < items.Count(); ++i) {
        auto* item = new QListWidgetItem(ToQString(items[i]), m_list);
        item->setSizeHint(QSize(0, kRowHeight));
    }
    if (m_control.ItemIndex() >= 0)
        m_list->setCurrentRow(m_control.ItemIndex());
    // At least one row is shown, even for an empty list. With 30 entries and a DropDownCount of 8
    // it is 8 rows.
    const int rows = std::max(1, std::min(items.Count(), m_control.DropDownCount()));
    QWidget* anchor = parentWidget();
    // The popup's own frame and margins and the list's frame (the skin gives it a border) come around
    // the rows, so that a list of at most DropDownCount entries never scrolls; it is at least as wide
    // as its widest entry.
    ensurePolished();
    // Polishing applies the style's font and frame, which the measurements below read; it must
    // come before them.
    m_list->ensurePolished();
    // Frame on both sides, the layout's margins of 1 + 1, and the list's own frame. With a popup
    // frame of 1 and no list frame that is 2 + 2 + 0 = 4, so five rows make 5 * 20 + 4 = 104
    // pixels.
    const int chrome = 2 * frameWidth() + 2 + 2 * m_list->frameWidth();
    const QFontMetrics metrics(m_list->font());
    int widest = 0;
    for (int i = 0; i < items.Count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(ToQString(items[i])));
    const int scrollBar = items.Count() > rows ? m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const int textRoom = widest + 2 * kTextPadding + 2;
    // A widest text of 100 needs 100 + 8 + 2 = 110, or 114 with a chrome of 4, so a selector 145
    // wide keeps its own width.
    const QSize size(std::max(anchor->width(), textRoom + chrome + scrollBar), rows * kRowHeight + chrome);
    QPoint position = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // A list that would pass the bottom of the usable screen opens above the selector instead.
        // With the selector's top at 980 and a height of 104, it starts at 876.
        if (position.y() + size.height() > available.bottom())
            position.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - size.height());
    }
    setGeometry(QRect(position, size));
    show();
    m_list->setFocus(Qt::PopupFocusReason);
    // Scrolling comes last because centring the row depends on the final size of the list.
    if (m_list->currentItem())
        m_list->scrollToItem(m_list->currentItem(), QAbstractItemView::PositionAtCenter);
}

} // namespace detail

void TbsSkinComboBox::TItems::Clear()
{
    m_entries.clear();
    // Comes after the entries are gone, so the owner drops its index and closes the list with
    // Items already empty.
    m_owner.ItemsCleared();
}

void TbsSkinComboBox::TItems::Add(const std::string& text)
{
    m_entries.push_back(text);
}

const std::string& TbsSkinComboBox::TItems::Strings(int index) const
{
    // Checked while the index is still signed; a negative one would become a huge size_t below.
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_entries[static_cast<size_t>(index)];
}

TbsSkinComboBox::TbsSkinComboBox()
    : TWinControl(std::make_unique<detail::ComboBoxView>(*this))
{
    m_popup = new detail::ComboBoxPopup(*this, Widget());
    // Both callbacks capture this control, so the destructor has to clear them.
    m_popup->List().chosen = [this](int row) {
        Application().Dispatch([&] {
            // The list closes before the choice is made, so an OnChange handler finds the selector
            // closed.
            SetDroppedDown(false);
            Choose(row);
        });
    };
    m_popup->List().dismissed = [this] { Application().Dispatch([&] { SetDroppedDown(false); }); };
    MakeSkinnable("combobox");
    SetTabStop(true);
    SetBounds(0, 0, 145, 20);
}

TbsSkinComboBox::~TbsSkinComboBox()
{
    // The callbacks go before the popup hides, so nothing the popup still does can call into a
    // control that is being destroyed.
    m_popup->List().chosen = nullptr;
    m_popup->List().dismissed = nullptr;
    m_popup->hide();
    BeginDestroy();
}

detail::ComboBoxView& TbsSkinComboBox::View() const
{
    // The cast holds because the constructor always passes a ComboBoxView as the widget.
    return static_cast<detail::ComboBoxView&>(*Widget());
}

void TbsSkinComboBox::SetItemIndex(int index)
{
    if (index == -1) {
        // Only the index is cleared; the shown text stays and OnChange does not run.
        m_itemIndex = -1;
        return;
    }
    // An index beyond the entries (a settings file may hold one) is no error and changes nothing.
    if (index < 0 || index >= m_items.Count())
        return;
    m_itemIndex = index;
    ShowText(m_items[index]);
}

void TbsSkinComboBox::SetText(const std::string& text)
{
    // Takes text that need not be among the entries. The index stays as it is, so the next Step()
    // counts from the old entry.
    ShowText(text);
}

void TbsSkinComboBox::ShowText(const std::string& text)
{
    // Two entries with equal text count as no change: moving between them updates the index but
    // does not run OnChange.
    if (text == m_text)
        return;
    m_text = text;
    View().SetText(ToQString(text));
    Change();
}

void TbsSkinComboBox::Change()
{
    // While loading, the new text is stored and shown as usual, and only the handler is held back.
    if (OnChange && !Loading())
        OnChange(*this);
}

void TbsSkinComboBox::Choose(int index)
{
    if (index < 0 || index >= m_items.Count())
        return;
    m_itemIndex = index;
    ShowText(m_items[index]);
}

void TbsSkinComboBox::Step(int delta)
{
    if (m_items.Count() == 0)
        return;
    // With no entry chosen, a step forward starts at 0, and a step back gives -1, which the range
    // test rejects. There is no wrapping: from index 3 of 4 entries, +1 gives 4 and changes
    // nothing.
    const int next = m_itemIndex < 0 ? (delta > 0 ? 0 : -1) : m_itemIndex + delta;
    if (next < 0 || next >= m_items.Count())
        return;
    Choose(next);
}

void TbsSkinComboBox::ItemsCleared()
{
    // The text shown before stays on view until another one is set.
    m_itemIndex = -1;
    SetDroppedDown(false);
}

bool TbsSkinComboBox::DroppedDown() const
{
    // Read from the popup itself, so the answer also holds after Qt has closed it for a click
    // outside.
    return m_popup->isVisible();
}

void TbsSkinComboBox::SetDroppedDown(bool droppedDown)
{
    if (droppedDown == DroppedDown())
        return;
    if (droppedDown) {
        if (!Widget()->isVisible())
            return;
        m_popup->Open();
    } else {
        m_popup->hide();
    }
    // The view draws itself differently while the list is open, so it needs a repaint either way.
    Widget()->update();
}

void TbsSkinComboBox::UpdateLook()
{
    TWinControl::UpdateLook();
    // A call that comes before the popup exists has only the control's own look to apply.
    if (!m_popup)
        return;
    // The drop-down list draws from "listbox" when the selector is skinned and the skin has it.
    QListWidget& list = m_popup->List();
    // Skinned() is tested first, so SkinData() is used only for a skinned control.
    const bool skinned = Skinned() && SkinData()->Skin().HasElement("listbox");
    const QVariant element = skinned ? QVariant(QStringLiteral("listbox")) : QVariant();
    if (list.property("skin") != element) {
        list.setProperty("skin", element);
        // A style sheet does not look at a changed property by itself, so the list must be
        // polished again; the comparison above saves that work when nothing changed.
        detail::Repolish(list);
    }
    std::optional<TFont> font;
    if (skinned && UseSkinFont())
        font = SkinData()->Skin().ElementFont("listbox");
    // The default font is used when the list is not skinned, when UseSkinFont() is off, or when
    // the skin names no font for the list.
    detail::ApplyFont(list, font.value_or(DefaultFont()));
}

} // namespace clientpick
