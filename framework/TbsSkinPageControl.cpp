#include "framework/TbsSkinPageControl.h"

#include "framework/Accessibility_p.h"
#include "framework/TApplication.h"
#include "framework/TbsSkinPageControl_p.h"
#include "framework/TbsSkinTabSheet.h"
#include "framework/TextConv.h"

#include "protocol/Errors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOption>
#include <algorithm>
#include <qdrawutil.h>

namespace clientpick {

namespace detail {

PageControlWidget::PageControlWidget()
    : m_tabBar(new QTabBar(this))
    , m_pane(new PaneWidget(this))
{
    m_tabBar->setObjectName(QStringLiteral("tabs"));
    m_tabBar->setFocusPolicy(Qt::NoFocus);
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(false);
    m_pane->setObjectName(QStringLiteral("pane"));
}

void PageControlWidget::LayOut(int width, int height, int tabHeight)
{
    m_tabBar->setGeometry(0, 0, width, tabHeight);
    // A control lower than its row of tabs gets an empty pane: height 15 with tabHeight 20 gives
    // max(0, -5), which is 0.
    m_pane->setGeometry(0, tabHeight, width, std::max(0, height - tabHeight));
}

PaneWidget::PaneWidget(QWidget* parent)
    : QWidget(parent)
{
}

void PaneWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A QWidget subclass with its own paintEvent must draw PE_Widget itself, or a style sheet's
    // background and border do not appear. The skin property is read from the parent, not from the
    // pane.
    if (parentWidget() && parentWidget()->property("skin").isValid()) {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        return;
    }
    painter.fillRect(rect(), palette().color(QPalette::Button));
    qDrawShadePanel(&painter, rect(), palette(), false, 1);
}

PageKeys::PageKeys(QWidget& pageControl, std::function<void(int)> step)
    : m_pageControl(pageControl)
    , m_step(std::move(step))
{
    QCoreApplication::instance()->installEventFilter(this);
}

PageKeys::~PageKeys()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

int PageKeys::StepOf(int key, Qt::KeyboardModifiers modifiers)
{
    modifiers &= ~Qt::KeypadModifier;
    // Shift+Tab arrives as Backtab with Shift held, or as Tab with Shift from a synthetic source.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (modifiers & ~Qt::ShiftModifier) == Qt::ControlModifier)
        return key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier) ? -1 : 1;
    if (modifiers == Qt::ControlModifier && key == Qt::Key_PageDown)
        return 1;
    if (modifiers == Qt::ControlModifier && key == Qt::Key_PageUp)
        return -1;
    return 0;
}

bool PageKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // Only a press that reaches a widget of this window: its window object sees the press first, and
    // a drop-down or a menu open over the window is a window of its own.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != m_pageControl.window() || !m_pageControl.isVisible()
        || !m_pageControl.isEnabled() || QApplication::activePopupWidget())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int step = StepOf(key->key(), key->modifiers());
    if (step == 0)
        return false;
    m_step(step);
    return true;
}

namespace {

// The first control under parent, in Tab order, that the Tab key stops at and that can take the focus.
TWinControl* FirstTabStop(const TWinControl& parent)
{
    std::vector<TWinControl*> children;
    for (int i = 0; i < parent.ControlCount(); ++i) {
        if (auto* child = dynamic_cast<TWinControl*>(parent.Controls(i)))
            children.push_back(child);
    }
    std::stable_sort(children.begin(), children.end(),
        [](const TWinControl* a, const TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TWinControl* child : children) {
        if (child->FocusWidget() && child->TabStop() && child->CanFocus())
            return child;
        if (TWinControl* inner = FirstTabStop(*child))
            return inner;
    }
    return nullptr;
}

} // namespace

} // namespace detail

TbsSkinPageControl::TbsSkinPageControl()
    : TWinControl(std::make_unique<detail::PageControlWidget>())
{
    SetClientWidget(&View().Pane());
    QObject::connect(&View().TabBar(), &QTabBar::currentChanged, SignalContext(), [this](int index) {
        Application().Dispatch([&] {
            if (index >= 0 && index < PageCount())
                SetActivePage(Pages(index));
        });
    });
    if (QCoreApplication::instance()) {
        m_keys = std::make_unique<detail::PageKeys>(
            View(), [this](int step) { Application().Dispatch([&] { SelectNextPage(step > 0); }); });
    }
    SetDefaultFont(TFont { "Arial", 14, clBtnText });
    MakeSkinnable("tab");
    SetBounds(0, 0, 289, 193);
}

TbsSkinPageControl::~TbsSkinPageControl() = default;

detail::PageControlWidget& TbsSkinPageControl::View() const
{
    return static_cast<detail::PageControlWidget&>(*Widget());
}

QWidget* TbsSkinPageControl::TextWidget() const
{
    return &View().TabBar();
}

void TbsSkinPageControl::SetTabHeight(int height)
{
    if (height == m_tabHeight)
        return;
    m_tabHeight = height;
    // The control keeps its size, but the split between tabs and pane moves, so the resize path is
    // reused.
    BoundsChanged();
}

TbsSkinTabSheet* TbsSkinPageControl::Pages(int index) const
{
    if (index < 0 || index >= PageCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_pages[static_cast<size_t>(index)];
}

void TbsSkinPageControl::SetActivePage(TbsSkinTabSheet* page)
{
    if (page == m_activePage || !page || page->PageControl() != this)
        return;
    m_activePage = page;
    ShowActivePage();
}

void TbsSkinPageControl::SelectNextPage(bool goForward)
{
    if (m_pages.empty())
        return;
    const int count = PageCount();
    const int current = m_activePage ? m_activePage->PageIndex() : 0;
    TbsSkinTabSheet* next = m_pages[static_cast<size_t>((current + (goForward ? 1 : count - 1)) % count)];
    if (next == m_activePage)
        return;
    m_activePage = next;
    ShowActivePage(true);
}

void TbsSkinPageControl::ShowActivePage(bool focusIn)
{
    const int active = m_activePage ? m_activePage->PageIndex() : -1;
    {
        const QSignalBlocker blocker(View().TabBar());
        View().TabBar().setCurrentIndex(active);
    }
    detail::NotifyValueChanged(&View(), m_activePage ? ToQString(m_activePage->Caption()) : QString());
    // The page that comes to the front is shown before the old one hides, so that Qt moves a focus
    // from the old page into the new one rather than out of the page control.
    if (m_activePage && m_activePage->Widget())
        m_activePage->Widget()->show();
    // Straight to the new page's first tab stop, before the old page hides: Qt would otherwise pass
    // the focus along its chain first, and a screen reader would hear every control on the way.
    QWidget* focus = QApplication::focusWidget();
    if (focusIn && m_activePage && focus && View().isAncestorOf(focus)
        && !m_activePage->Widget()->isAncestorOf(focus)) {
        if (TWinControl* first = detail::FirstTabStop(*m_activePage))
            first->SetFocus();
    }
    for (TbsSkinTabSheet* page : m_pages) {
        if (page != m_activePage && page->Widget())
            page->Widget()->hide();
    }
}

// The rectangle is relative to the pane, so the tabs only reduce the height: 289 by 193 with tabs
// of 20 gives 287 by 171 at (1, 1).
QRect TbsSkinPageControl::AlignRect() const
{
    // The pages fill the pane inside its 1-pixel frame.
    return QRect(1, 1, Width() - 2, Height() - m_tabHeight - 2);
}

void TbsSkinPageControl::BoundsChanged()
{
    View().LayOut(Width(), Height(), m_tabHeight);
    TWinControl::BoundsChanged();
}

void TbsSkinPageControl::ControlInserted(TControl& control)
{
    auto* page = dynamic_cast<TbsSkinTabSheet*>(&control);
    if (!page)
        return;
    m_pages.push_back(page);
    {
        // QTabBar makes the first tab current by itself and would signal it before m_activePage is
        // set.
        const QSignalBlocker blocker(View().TabBar());
        View().TabBar().addTab(ToQString(page->Caption()));
    }
    if (!m_activePage)
        m_activePage = page;
    ShowActivePage();
}

void TbsSkinPageControl::ControlRemoved(TControl& control)
{
    const auto found = std::find(m_pages.begin(), m_pages.end(), &control);
    if (found == m_pages.end())
        return;
    const int index = static_cast<int>(found - m_pages.begin());
    m_pages.erase(found);
    {
        const QSignalBlocker blocker(View().TabBar());
        View().TabBar().removeTab(index);
    }
    // When the active sheet leaves, the first remaining one takes over, not a neighbour: removing
    // C from A, B, C brings A to the front.
    if (m_activePage == &control)
        m_activePage = m_pages.empty() ? nullptr : m_pages.front();
    ShowActivePage();
}

void TbsSkinPageControl::PageCaptionChanged(TbsSkinTabSheet& page)
{
    const int index = page.PageIndex();
    if (index >= 0)
        View().TabBar().setTabText(index, ToQString(page.Caption()));
}

} // namespace clientpick
