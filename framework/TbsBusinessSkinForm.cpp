/*
 * Gives a form a skinned frame of its own: a caption bar with buttons, a painted border that sizes
 * the window, rolling up, and a window menu. A click travels from CaptionButton to
 * CaptionBar::Run, which dispatches it to FrameHandler::Run, and the window menu ends in that same
 * handler. FrameHandler also filters the form widget's events to paint the border, keep the
 * caption bar fitted and resize by mouse. Colours and sizes come from the attached skin data or,
 * without it, from a default frame; ApplySkin turns them into form margins, from which the handler
 * later derives the geometry again.
 */
#include "framework/TbsBusinessSkinForm.h"

#include "framework/TApplication.h"
#include "framework/TForm.h"
#include "framework/TbsBusinessSkinForm_p.h"
#include "framework/TbsSkinData.h"
#include "framework/TextConv.h"

#include <QAction>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace clientpick {

namespace detail {

namespace {

// Size of a caption-bar button and the gap between two.
constexpr int kButtonSize = 18;
constexpr int kButtonGap = 2;

// The static object lives until the program ends, so the reference that Colours() returns stays
// valid for callers that hold it while painting.
const TSkinFrame& DefaultFrame()
{
    static const TSkinFrame frame;
    return frame;
}

// These names become the buttons' object names, and ShowWindowMenu looks up "systemmenu" among
// them to place the menu, so the two must stay in step.
const char* ButtonName(FrameButton kind)
{
    switch (kind) {
    case FrameButton::SystemMenu:
        return "systemmenu";
    case FrameButton::RollUp:
        return "rollup";
    case FrameButton::Minimize:
        return "minimize";
    case FrameButton::Maximize:
        return "maximize";
    case FrameButton::Close:
        return "close";
    }
    return "";
}

} // namespace

// Building the buttons reads the frame's BorderIcons(), so the frame's members must be initialised
// before the bar is created; the frame does this in its constructor body.
CaptionBar::CaptionBar(TbsBusinessSkinForm& frame, QWidget* window)
    : QWidget(window)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("captionbar"));
    setFocusPolicy(Qt::NoFocus);
    UpdateButtons();
}

// The result may point into the skin data, so callers fetch it anew for each use instead of
// storing it across a skin change.
const TSkinFrame& CaptionBar::Colours() const
{
    return m_frame.SkinData() ? m_frame.SkinData()->Skin().Frame() : DefaultFrame();
}

bool CaptionBar::Active() const
{
    return window()->isActiveWindow();
}

// Rebuilds the buttons from scratch. Their order in m_buttons is also their order on screen, from
// right to left, so back() is the leftmost one, and paintEvent uses that to find where the caption
// text must end.
void CaptionBar::UpdateButtons()
{
    for (QWidget* button : m_buttons)
        delete button;
    m_buttons.clear();
    const TbsBorderIcons icons = m_frame.BorderIcons();
    // Right to left: close always, then the buttons of the icons.
    m_buttons.push_back(new CaptionButton(*this, FrameButton::Close));
    if (icons & bsbiMaximize)
        m_buttons.push_back(new CaptionButton(*this, FrameButton::Maximize));
    if (icons & bsbiMinimize)
        m_buttons.push_back(new CaptionButton(*this, FrameButton::Minimize));
    if (icons & bsbiRollUp)
        m_buttons.push_back(new CaptionButton(*this, FrameButton::RollUp));
    if (icons & bsbiSystemMenu)
        m_buttons.push_back(new CaptionButton(*this, FrameButton::SystemMenu));
    // Qt does not show a child by itself when it is added to a parent that is already visible, so
    // a rebuild on an open window needs these calls.
    for (QWidget* button : m_buttons)
        button->show();
    LayOutButtons();
}

// Places the buttons from the right edge inwards and centres them vertically. In a bar 200 wide
// and 24 high, top is 3, the first button starts at 178 and the next at 158, a step of the button
// size plus the gap.
void CaptionBar::LayOutButtons()
{
    int right = width() - 4;
    const int top = (height() - kButtonSize) / 2;
    for (QWidget* button : m_buttons) {
        button->setGeometry(right - kButtonSize, top, kButtonSize, kButtonSize);
        right -= kButtonSize + kButtonGap;
    }
}

void CaptionBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutButtons();
}

void CaptionBar::paintEvent(QPaintEvent*)
{
    const TSkinFrame& colours = Colours();
    const bool active = Active();
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, active ? colours.ActiveCaptionTop : colours.InactiveCaptionTop);
    gradient.setColorAt(1, active ? colours.ActiveCaptionBottom : colours.InactiveCaptionBottom);
    painter.fillRect(rect(), gradient);

    TFont font = colours.CaptionFont;
    painter.setFont(font.ToQFont());
    painter.setPen(active ? colours.ActiveCaptionText : colours.InactiveCaptionText);
    // The text starts at 8 and stops 4 pixels short of the leftmost button: with that button at
    // 158 the width is 146, so the text ends at 154. In a very narrow bar the width is held at 0
    // rather than going negative.
    const int buttonsLeft = m_buttons.empty() ? width() : m_buttons.back()->x();
    const QRect textRect(8, 0, std::max(0, buttonsLeft - 12), height());
    const QString caption = painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, caption);
}

void CaptionBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The window system moves the window where it can; elsewhere (or when it declines) the bar does.
    if (QWindow* handle = window()->windowHandle(); handle && handle->startSystemMove())
        return;
    // Remembering the distance from the window's corner to the pointer keeps the grabbed point
    // under the pointer during the move, however far it travels.
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - window()->pos();
}

void CaptionBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
}

void CaptionBar::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

// Works like the maximize button, restoring a maximized window too, and does nothing when the
// frame has no such button.
void CaptionBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (m_frame.BorderIcons() & bsbiMaximize))
        Run(FrameButton::Maximize);
}

void CaptionBar::Run(FrameButton action)
{
    // The lambda captures action by reference, so it relies on Dispatch running it before this
    // call returns.
    Application().Dispatch([&] { m_frame.m_handler->Run(action); });
}

CaptionButton::CaptionButton(CaptionBar& bar, FrameButton kind)
    : QWidget(&bar)
    , m_bar(bar)
    , m_kind(kind)
{
    setObjectName(QString::fromLatin1(ButtonName(kind)));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, true);
}

void CaptionButton::paintEvent(QPaintEvent*)
{
    const TSkinFrame& colours = m_bar.Colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_down || m_hover) {
        QColor back = m_down ? colours.ButtonDown : colours.ButtonHover;
        // Only the hovered close button turns red; while pressed it takes the skin's pressed
        // colour like the others.
        if (m_kind == FrameButton::Close && !m_down)
            back = QColor(0xc4, 0x3b, 0x3b);
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    QPen pen(colours.ButtonGlyph, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // In an 18-pixel button this leaves a square from 5 to 13 on both axes, which the glyphs are
    // drawn in.
    const QRectF glyph = QRectF(rect()).adjusted(5, 5, -5, -5);
    const QWidget* window = this->window();
    switch (m_kind) {
    case FrameButton::Close:
        painter.drawLine(glyph.topLeft(), glyph.bottomRight());
        painter.drawLine(glyph.topRight(), glyph.bottomLeft());
        break;
    case FrameButton::Maximize:
        if (window->isMaximized()) {
            // The restore glyph is two overlapping windows: the front one is a full square at the
            // lower left, and the one behind is an open line that stops where the front one would
            // cover it.
            painter.drawRect(glyph.adjusted(0, 3, -3, 0));
            painter.drawPolyline(QPolygonF { glyph.topLeft() + QPointF(3, 3), glyph.topLeft() + QPointF(3, 0),
                glyph.topRight(), glyph.bottomRight() - QPointF(0, 3), glyph.bottomRight() - QPointF(3, 3) });
        } else {
            painter.drawRect(glyph);
            painter.drawLine(glyph.topLeft() + QPointF(0, 1.5), glyph.topRight() + QPointF(0, 1.5));
        }
        break;
    case FrameButton::Minimize:
        painter.drawLine(QPointF(glyph.left(), glyph.bottom()), glyph.bottomRight());
        break;
    case FrameButton::RollUp: {
        const bool rolled = m_bar.Frame().RolledUp();
        const qreal middle = glyph.center().y();
        // Since y grows downwards, a tip below the base points down, offering to unroll; with the
        // middle at 9, a rolled-up window gets its tip at 11.5 and its base at 6.5.
        const qreal tip = rolled ? middle + 2.5 : middle - 2.5;
        const qreal base = rolled ? middle - 2.5 : middle + 2.5;
        painter.drawPolyline(
            QPolygonF { QPointF(glyph.left(), base), QPointF(glyph.center().x(), tip), QPointF(glyph.right(), base) });
        break;
    }
    case FrameButton::SystemMenu:
        for (qreal y : { glyph.top() + 1.5, glyph.center().y(), glyph.bottom() - 1.5 })
            painter.drawLine(QPointF(glyph.left(), y), QPointF(glyph.right(), y));
        break;
    }
}

void CaptionButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_down = true;
    update();
    // The window menu opens on the press, as menus do.
    if (m_kind == FrameButton::SystemMenu) {
        m_bar.Run(FrameButton::SystemMenu);
        // The menu runs inside the call above, so the button keeps its pressed look until the menu
        // closes. Clearing the flag here also makes a later release do nothing, so the menu does
        // not open twice.
        m_down = false;
        update();
    }
}

// Qt keeps sending the mouse to the pressed button even outside it, so the release arrives here
// wherever it happens. The action runs only if the pointer is still over the button; dragging off
// cancels it.
void CaptionButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_down || event->button() != Qt::LeftButton)
        return;
    m_down = false;
    update();
    if (rect().contains(event->position().toPoint()))
        m_bar.Run(m_kind);
}

void CaptionButton::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void CaptionButton::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

FrameHandler::FrameHandler(TbsBusinessSkinForm& frame)
    : m_frame(frame)
{
}

// Carries out an action for both the caption buttons and the window menu. RollUp and Maximize are
// toggles, so a caller that wants one definite state must check the current one first.
void FrameHandler::Run(FrameButton action)
{
    TForm& form = m_frame.Form();
    QWidget* window = form.Widget();
    switch (action) {
    case FrameButton::SystemMenu:
        m_frame.ShowWindowMenu();
        break;
    case FrameButton::RollUp:
        m_frame.SetRolledUp(!m_frame.RolledUp());
        break;
    case FrameButton::Minimize:
        window->showMinimized();
        break;
    case FrameButton::Maximize:
        // A rolled-up window is unrolled before its size changes, just as SetRolledUp restores a
        // maximized one first, so these paths keep the two states apart.
        m_frame.SetRolledUp(false);
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
        break;
    case FrameButton::Close:
        form.Close();
        break;
    }
    // The maximize and roll-up glyphs depend on the window's state, so they are redrawn after the
    // action.
    if (m_frame.m_captionBar)
        m_frame.m_captionBar->update();
}

// Takes a position in window coordinates and returns the edges it would size, two of them at a
// corner. With a border of 4 in a 300 by 200 window, the point (2, 198) gives left and bottom. A
// maximized or rolled-up window has no sizing edges.
Qt::Edges FrameHandler::EdgesAt(const QPoint& position) const
{
    const QWidget* window = m_frame.Form().Widget();
    if (window->isMaximized() || m_frame.RolledUp())
        return {};
    // The grab zone is at least 2 pixels wide, so a skin with a thinner border or none can still
    // be sized.
    const int border = std::max(2, m_frame.Form().FrameMargins().left());
    Qt::Edges edges;
    if (position.x() < border)
        edges |= Qt::LeftEdge;
    if (position.x() >= window->width() - border)
        edges |= Qt::RightEdge;
    if (position.y() < border)
        edges |= Qt::TopEdge;
    if (position.y() >= window->height() - border)
        edges |= Qt::BottomEdge;
    return edges;
}

// Returning true stops the event here; returning false lets the window handle it as well.
bool FrameHandler::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || window != m_frame.Form().Widget())
        return false;
    switch (event->type()) {
    case QEvent::Paint: {
        const TSkinFrame& colours = m_frame.m_captionBar->Colours();
        QPainter painter(window);
        painter.fillRect(window->rect(), window->palette().color(QPalette::Button));
        const QMargins margins = m_frame.Form().FrameMargins();
        const QColor border = window->isActiveWindow() ? colours.ActiveBorder : colours.InactiveBorder;
        const QRect outer = window->rect();
        const QRect inner = outer.marginsRemoved(margins);
        // The frame is what remains outside the margins, including the strip behind the caption
        // bar. With margins of 4, 28, 4 and 4, a 300 by 200 window keeps an inner area of 292 by
        // 168. Rolled up, nothing is cut out and the whole window takes the border colour.
        QRegion frame = QRegion(outer).subtracted(QRegion(m_frame.RolledUp() ? QRect() : inner));
        painter.setClipRegion(frame);
        painter.fillRect(outer, border);
        painter.setClipping(false);
        painter.setPen(border.lighter(140));
        // A one-pixel pen draws a rectangle one pixel larger than its size, so it is shrunk to
        // keep the right and bottom lines inside the window.
        painter.drawRect(outer.adjusted(0, 0, -1, -1));
        return true;
    }
    case QEvent::Resize: {
        const int border = m_frame.Form().FrameMargins().left();
        // Undoes the sum made in ApplySkin: a top margin of 28 less a border of 4 gives a caption
        // height of 24.
        const int caption = m_frame.Form().FrameMargins().top() - border;
        m_frame.m_captionBar->setGeometry(border, border, std::max(0, window->width() - 2 * border), caption);
        return false;
    }
    case QEvent::ActivationChange:
    case QEvent::WindowTitleChange:
    case QEvent::WindowStateChange:
        m_frame.m_captionBar->update();
        window->update();
        return false;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_sizing && (mouse->buttons() & Qt::LeftButton)) {
            const QPoint delta = mouse->globalPosition().toPoint() - m_pressGlobal;
            // Each move starts from the geometry at the press, not from the last one, so a drag
            // past the limit and back leaves no drift.
            QRect geometry = m_pressGeometry;
            // The limits stop the dragged edge 40 pixels before the opposite one, which stays put.
            // With left at 100 and right at 399, dragging the left edge by 500 gives 359, not 600.
            if (m_sizing & Qt::LeftEdge)
                geometry.setLeft(std::min(geometry.left() + delta.x(), geometry.right() - 40));
            if (m_sizing & Qt::RightEdge)
                geometry.setRight(std::max(geometry.right() + delta.x(), geometry.left() + 40));
            if (m_sizing & Qt::TopEdge)
                geometry.setTop(std::min(geometry.top() + delta.y(), geometry.bottom() - 40));
            if (m_sizing & Qt::BottomEdge)
                geometry.setBottom(std::max(geometry.bottom() + delta.y(), geometry.top() + 40));
            window->setGeometry(geometry);
            return true;
        }
        const Qt::Edges edges = EdgesAt(mouse->position().toPoint());
        // The corners are tested first, because the single-edge tests below would match them too.
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            window->setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            window->setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            window->setCursor(Qt::SizeHorCursor);
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            window->setCursor(Qt::SizeVerCursor);
        else
            window->unsetCursor();
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = EdgesAt(mouse->position().toPoint());
        if (mouse->button() != Qt::LeftButton || !edges)
            return false;
        // The window system does the sizing if it accepts; only otherwise is the start recorded
        // for the MouseMove branch, so a set m_sizing means that the handler itself is resizing.
        if (QWindow* handle = window->windowHandle(); handle && handle->startSystemResize(edges))
            return true;
        m_sizing = edges;
        m_pressGlobal = mouse->globalPosition().toPoint();
        m_pressGeometry = window->geometry();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_sizing) {
            m_sizing = {};
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace detail

TbsBusinessSkinForm::TbsBusinessSkinForm(TForm& form)
    : m_form(form)
    , m_handler(std::make_unique<detail::FrameHandler>(*this))
{
    QWidget* window = form.Widget();
    // Without tracking, Qt reports moves only while a button is held, and the sizing cursors would
    // not appear on hover.
    window->setMouseTracking(true);
    window->installEventFilter(m_handler.get());
    m_captionBar = new detail::CaptionBar(*this, window);
    // The sizing cursors belong to the border alone. The window sets them on itself, and the pointer
    // can leave the border for the client or the caption bar without the window seeing a move, so
    // those two carry a cursor of their own instead of inheriting the window's.
    m_captionBar->setCursor(Qt::ArrowCursor);
    if (QWidget* client = form.ClientWidget(); client && client != window)
        client->setCursor(Qt::ArrowCursor);
    m_form.SetOwnFrame(true);
    // ApplySkin returns at once without a caption bar, so it has to come after the bar's creation.
    ApplySkin();
    m_captionBar->show();
}

TbsBusinessSkinForm::~TbsBusinessSkinForm()
{
    // Order matters below: detaching the skin data runs ApplySkin, which still needs the bar, and
    // the handler must go before the bar because its event filter uses it. The form then gets back
    // its unfolded client, empty margins and former frame setting.
    NotifyFree();
    SetSkinData(nullptr);
    m_handler.reset();
    delete m_captionBar;
    if (QWidget* client = m_form.ClientWidget(); client && client != m_form.Widget())
        client->unsetCursor();
    m_form.SetClientFolded(false);
    m_form.SetFrameMargins({});
    m_form.SetOwnFrame(false);
}

// Registers twice with the skin data: a free notification, which leads to Notification, and a
// client callback, which applies the skin again. Both are withdrawn from the old object before the
// switch. Null is allowed and brings back the default frame.
void TbsBusinessSkinForm::SetSkinData(TbsSkinData* skinData)
{
    if (skinData == m_skinData)
        return;
    if (m_skinData) {
        m_skinData->RemoveFreeNotification(*this);
        m_skinData->RemoveClient(*this);
    }
    m_skinData = skinData;
    if (m_skinData) {
        m_skinData->FreeNotification(*this);
        m_skinData->AddClient(*this, [this] { ApplySkin(); });
    }
    ApplySkin();
}

// This skin data does not affect the frame's colours. Its skin is handed to the form here, and
// only if it has elements at that moment.
void TbsBusinessSkinForm::SetMenusSkinData(TbsSkinData* skinData)
{
    if (skinData == m_menusSkinData)
        return;
    if (m_menusSkinData)
        m_menusSkinData->RemoveFreeNotification(*this);
    m_menusSkinData = skinData;
    if (m_menusSkinData) {
        m_menusSkinData->FreeNotification(*this);
        if (!m_menusSkinData->Skin().Empty())
            m_form.UseSkin(*m_menusSkinData);
    }
}

void TbsBusinessSkinForm::Notification(TComponent& component)
{
    // The pointer is cleared before ApplySkin, so that the colours come from the default frame and
    // not from the component being freed. One component can serve both roles, hence two separate
    // tests.
    if (&component == m_skinData) {
        m_skinData = nullptr;
        ApplySkin();
    }
    if (&component == m_menusSkinData)
        m_menusSkinData = nullptr;
}

void TbsBusinessSkinForm::ApplySkin()
{
    if (!m_captionBar)
        return;
    const TSkinFrame& colours = m_captionBar->Colours();
    const int border = colours.BorderWidth;
    // With a border of 4 and a caption of 24 the margins are 4, 28, 4 and 4, and the bar sits at
    // (4, 4), 292 wide in a window of 300.
    m_form.SetFrameMargins(QMargins(border, border + colours.CaptionHeight, border, border));
    if (m_skinData && !m_skinData->Skin().Empty())
        m_form.UseSkin(*m_skinData);
    QWidget* window = m_form.Widget();
    // Repeats the placement of the Resize branch, since a new skin can change the border or
    // caption height without resizing the window.
    m_captionBar->setGeometry(border, border, std::max(0, window->width() - 2 * border), colours.CaptionHeight);
    m_captionBar->update();
    window->update();
}

void TbsBusinessSkinForm::SetBorderIcons(TbsBorderIcons icons)
{
    if (icons == m_borderIcons)
        return;
    m_borderIcons = icons;
    m_captionBar->UpdateButtons();
}

// The form's folded state is the only record of this, so there is no second flag to keep in step.
bool TbsBusinessSkinForm::RolledUp() const
{
    return m_form.ClientFolded();
}

void TbsBusinessSkinForm::SetRolledUp(bool rolledUp)
{
    if (rolledUp == RolledUp())
        return;
    // Leaves the maximized state before folding the client, so that the fold applies to the window
    // at its normal size.
    if (rolledUp && m_form.Widget()->isMaximized())
        m_form.Widget()->showNormal();
    m_form.SetClientFolded(rolledUp);
    m_captionBar->update();
    m_form.Widget()->update();
}

QWidget* TbsBusinessSkinForm::CaptionBar() const
{
    return m_captionBar;
}

void TbsBusinessSkinForm::ShowWindowMenu()
{
    QWidget* window = m_form.Widget();
    QMenu menu(window);
    menu.setObjectName(QStringLiteral("windowmenu"));
    const bool changed = window->isMaximized() || window->isMinimized() || RolledUp();
    auto add = [&](const char* name, const QString& text, bool enabled, detail::FrameButton action, bool restore) {
        QAction* item = menu.addAction(text);
        item->setObjectName(QString::fromLatin1(name));
        item->setEnabled(enabled);
        // Restore is marked with -1 instead of its action, because running Maximize would toggle
        // and could maximize a window that was only rolled up.
        item->setData(restore ? -1 : static_cast<int>(action));
        return item;
    };
    add("restore", QStringLiteral("還原(&R)"), changed, detail::FrameButton::Maximize, true);
    add("minimize", QStringLiteral("最小化(&N)"), (m_borderIcons & bsbiMinimize) && !window->isMinimized(),
        detail::FrameButton::Minimize, false);
    // Disabled while the window is maximized, so that choosing it does not trigger the toggle back
    // to normal size.
    add("maximize", QStringLiteral("最大化(&X)"), (m_borderIcons & bsbiMaximize) && !window->isMaximized(),
        detail::FrameButton::Maximize, false);
    add("rollup", RolledUp() ? QStringLiteral("展開(&D)") : QStringLiteral("捲起(&U)"),
        (m_borderIcons & bsbiRollUp) != 0, detail::FrameButton::RollUp, false);
    menu.addSeparator();
    add("close", QStringLiteral("關閉(&C)"), true, detail::FrameButton::Close, false);

    // Without a system menu button the menu opens below the left end of the caption bar.
    const QWidget* anchor = m_captionBar->findChild<QWidget*>(QStringLiteral("systemmenu"));
    const QPoint position = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height()))
                                   : m_captionBar->mapToGlobal(QPoint(0, m_captionBar->height()));
    // Blocks until the menu closes and gives null when it is dismissed. The chosen action belongs
    // to the local menu, so its data is read before this function returns.
    QAction* chosen = menu.exec(position);
    if (!chosen)
        return;
    const int data = chosen->data().toInt();
    if (data == -1) {
        // Unrolling takes precedence: a rolled-up window is only unfolded here, and showNormal is
        // left for one that is maximized or minimized.
        if (RolledUp())
            SetRolledUp(false);
        else
            window->showNormal();
        return;
    }
    m_handler->Run(static_cast<detail::FrameButton>(data));
}

} // namespace clientpick
