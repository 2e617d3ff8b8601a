/*
 * Drives a top-level window with its client area, its focus and its modal loop. Qt events enter
 * through FormWindow and QuitWatcher, which pass them to the form; geometry goes the other way,
 * from the form's bounds through ApplyBounds to the window and then through LayoutClient to the
 * client widget. Frame margins, fold state and minimum size together decide the client's size, so
 * the setters update them in a fixed order. ShowModal owns the nested event loop: SetModalResult,
 * Close and QuitRequested merely record an ending and wake it, and CloseModal decides whether the
 * ending stands.
 */
#include "framework/TForm.h"

#include "framework/Accessibility_p.h"

#include "framework/FrameworkErrors.h"
#include "framework/TApplication.h"
#include "framework/TForm_p.h"
#include "framework/TbsSkinData.h"
#include "framework/TextConv.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScopeGuard>
#include <QScreen>
#include <algorithm>

namespace clientpick {

namespace detail {

// The form is still constructing its base class when this runs, so the reference may be stored
// here but not used.
FormWindow::FormWindow(TForm& form)
    : m_form(form)
    , m_client(new QWidget(this))
{
    // The form owns this window through a unique_ptr; if Qt deleted it on close, it would be
    // deleted a second time with the form.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_client->setObjectName(QStringLiteral("client"));
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    bool accept = false;
    m_form.WindowCloseRequested(accept);
    event->setAccepted(accept);
}

void FormWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_form.LayoutClient();
}

QuitWatcher::QuitWatcher(TForm& form)
    : m_form(form)
{
    // A filter on the application object sees the events of every object in its thread, so
    // eventFilter has to compare the receiver as well as the event type.
    QCoreApplication::instance()->installEventFilter(this);
}

QuitWatcher::~QuitWatcher()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool QuitWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        m_form.QuitRequested();
    // False lets the quit travel on to the application; the watcher observes it and does not
    // consume it.
    return false;
}

namespace {

// The form's window, built once the application object exists: Qt aborts on a widget made before it.
std::unique_ptr<FormWindow> MakeFormWindow(TForm& form)
{
    Application().EnsureQtApplication();
    return std::make_unique<FormWindow>(form);
}

} // namespace

} // namespace detail

TForm::TForm()
    : TWinControl(detail::MakeFormWindow(*this))
{
    // The client must be known before ApplyWindowFlags, which reaches LayoutClient through
    // ApplyBounds; with a null client LayoutClient does nothing.
    m_client = &Window().Client();
    SetClientWidget(m_client);
    Application().FormCreated(*this);
    ApplyWindowFlags();
    SetVisible(false);
    SetFont(TFont {});
}

TForm::~TForm()
{
    // Runs in the destructor's body, while the TForm part still exists, so that a notification
    // arriving now still reaches TForm::Notification.
    DestroyComponents();
    NotifyFree();
    Application().FormDestroyed(*this);
}

detail::FormWindow& TForm::Window() const
{
    return static_cast<detail::FormWindow&>(*Widget());
}

void TForm::SetName(const std::string& name)
{
    std::string unique = name;
    auto taken = [&](const std::string& candidate) {
        const auto& forms = Application().Forms();
        return std::any_of(
            forms.begin(), forms.end(), [&](const TForm* form) { return form != this && form->Name() == candidate; });
    };
    // The suffix is added to the requested name, not to the last candidate: with Form and Form_1
    // alive, a third Form becomes Form_2, not Form_1_1. An empty name is left empty, however many
    // forms have none.
    for (int suffix = 1; !name.empty() && taken(unique); ++suffix)
        unique = name + "_" + std::to_string(suffix);
    TWinControl::SetName(unique);
}

int TForm::ClientWidth() const
{
    return std::max(0, Width() - m_frameMargins.left() - m_frameMargins.right());
}

int TForm::ClientHeight() const
{
    // A folded window is as high as its margins, so the subtraction below would give 0; the
    // remembered height stands in for it.
    if (m_folded)
        return m_foldedClientHeight;
    return std::max(0, Height() - m_frameMargins.top() - m_frameMargins.bottom());
}

void TForm::SetClientWidth(int width)
{
    SetWidth(width + m_frameMargins.left() + m_frameMargins.right());
}

void TForm::SetClientHeight(int height)
{
    // While folded the new height is only remembered; unfolding applies it.
    if (m_folded) {
        m_foldedClientHeight = height;
        return;
    }
    SetHeight(height + m_frameMargins.top() + m_frameMargins.bottom());
}

void TForm::SetMinClientSize(const QSize& size)
{
    if (size == m_minClientSize)
        return;
    m_minClientSize = size;
    ApplyMinimumSize();
}

void TForm::ApplyMinimumSize()
{
    // Folded, the window is its frame alone; unfolded, the frame around the smallest client.
    const QSize frame(m_frameMargins.left() + m_frameMargins.right(), m_frameMargins.top() + m_frameMargins.bottom());
    const QSize client = m_minClientSize.expandedTo(QSize(0, 0));
    // With a frame of 8 x 30, a smallest client of 200 x 100 gives a window minimum of 208 x 130,
    // or 208 x 30 while folded. A client minimum of 0 x 0 sets no limit at all, not even the
    // frame's size.
    Widget()->setMinimumSize(
        client.isNull() ? QSize(0, 0) : QSize(client.width(), m_folded ? 0 : client.height()) + frame);
}

void TForm::SetFrameMargins(const QMargins& margins)
{
    if (margins == m_frameMargins)
        return;
    // Both sizes are computed from the margins, so they must be read before the margins are
    // replaced.
    const int clientWidth = ClientWidth();
    const int clientHeight = ClientHeight();
    m_frameMargins = margins;
    ApplyMinimumSize();
    const int height = m_folded ? margins.top() + margins.bottom() : clientHeight + margins.top() + margins.bottom();
    SetBounds(Left(), Top(), clientWidth + margins.left() + margins.right(), height);
    // The client can need moving although the window keeps its size: margins going from 4 left and
    // 4 right to 6 and 2 leave the width alone but shift the client by 2.
    LayoutClient();
}

void TForm::SetClientFolded(bool folded)
{
    if (folded == m_folded)
        return;
    if (folded) {
        // Must come before m_folded is set, because ClientHeight() then returns this very field.
        m_foldedClientHeight = ClientHeight();
        m_folded = true;
        // The minimum height is lowered first; otherwise the window could not shrink to its frame.
        ApplyMinimumSize();
        m_client->hide();
        SetHeight(m_frameMargins.top() + m_frameMargins.bottom());
    } else {
        m_folded = false;
        ApplyMinimumSize();
        SetHeight(m_foldedClientHeight + m_frameMargins.top() + m_frameMargins.bottom());
        m_client->show();
        // LayoutClient skips a folded form, so changes of width made meanwhile reach the client
        // here.
        LayoutClient();
    }
}

void TForm::SetBorderIcons(TBorderIcons icons)
{
    if (icons == m_borderIcons)
        return;
    m_borderIcons = icons;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags()
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_borderIcons & biSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_borderIcons & biMinimize)
        flags |= Qt::WindowMinimizeButtonHint;
    if (m_borderIcons & biMaximize)
        flags |= Qt::WindowMaximizeButtonHint;
    if (m_borderIcons & biHelp)
        flags |= Qt::WindowContextHelpButtonHint;
    // A frame of the form's own drawing replaces the window system's.
    if (m_ownFrame)
        flags |= Qt::FramelessWindowHint;
    // Qt hides a window when its flags are changed, so its visibility is read beforehand and
    // show() repeated afterwards, once the bounds are applied again.
    const bool visible = Widget()->isVisible();
    Widget()->setWindowFlags(flags);
    ApplyBounds();
    if (visible)
        Widget()->show();
}

void TForm::SetOwnFrame(bool ownFrame)
{
    if (ownFrame == m_ownFrame)
        return;
    m_ownFrame = ownFrame;
    ApplyWindowFlags();
}

void TForm::SetActiveControl(TWinControl* control)
{
    if (control == m_activeControl)
        return;
    if (m_activeControl)
        m_activeControl->RemoveFreeNotification(*this);
    m_activeControl = control;
    if (m_activeControl)
        m_activeControl->FreeNotification(*this);
    // Before the first showing the control is just recorded, and FocusFirst gives it the focus
    // later.
    if (m_activeControl && m_shown && Widget()->isVisible() && !m_activeControl->Focused())
        m_activeControl->SetFocus();
}

// Follows a focus that has already moved, so it repeats the bookkeeping of SetActiveControl
// without calling SetFocus. The free notification moves along with the pointer, which Notification
// clears when the control goes.
void TForm::FocusedControlChanged(TWinControl& control)
{
    if (&control == m_activeControl || control.ParentForm() != this)
        return;
    if (m_activeControl)
        m_activeControl->RemoveFreeNotification(*this);
    m_activeControl = &control;
    m_activeControl->FreeNotification(*this);
}

void TForm::Notification(TComponent& component)
{
    TWinControl::Notification(component);
    if (&component == m_activeControl)
        m_activeControl = nullptr;
    if (&component == m_skin)
        m_skin = nullptr;
}

void TForm::UseSkin(TbsSkinData& skinData)
{
    if (m_skin)
        return;
    m_skin = &skinData;
    m_skin->FreeNotification(*this);
    Widget()->setStyleSheet(ToQString(skinData.Skin().StyleSheet()));
}

void TForm::ApplyBounds()
{
    QWidget& window = *Widget();
    const QRect bounds = BoundsRect();
    window.move(bounds.topLeft());
    window.resize(bounds.size());
    // Below the minimum size the window keeps the smallest it may have: the form takes that.
    if (window.size() != bounds.size())
        AdoptWidgetGeometry();
    // Qt holds back the resize event of a hidden window until it is shown, so the client is laid
    // out here directly.
    LayoutClient();
}

QRect TForm::WidgetBounds() const
{
    const QWidget& window = *Widget();
    // For a window, pos() counts the window system's frame and size() leaves it out, which matches
    // the move() and resize() calls in ApplyBounds.
    return QRect(window.pos(), window.size());
}

QRect TForm::AlignRect() const
{
    return QRect(0, 0, ClientWidth(), ClientHeight());
}

void TForm::LayoutClient()
{
    if (!m_client || m_folded)
        return;
    const QRect client(m_frameMargins.left(), m_frameMargins.top(), ClientWidth(), ClientHeight());
    if (m_client->geometry() != client)
        m_client->setGeometry(client);
}

void TForm::CaptionChanged()
{
    Widget()->setWindowTitle(ToQString(Caption()));
}

void TForm::LoadDesign(const std::function<void()>& design)
{
    SetLoading(true);
    // Ends the loading state when the design throws. On success it is dismissed and the state
    // ended by hand, because that has to happen before NotifyLoaded.
    auto endLoading = qScopeGuard([this] { SetLoading(false); });
    design();
    endLoading.dismiss();
    SetLoading(false);
    NotifyLoaded();
    // Labels and controls are all in place now: the names that assistive technology reads follow.
    detail::NameForAccessibility(*this);
    if (OnCreate)
        Application().Dispatch([this] { OnCreate(*this); });
}

void TForm::FocusChainChanged()
{
    // Until the first showing a change only sets the flag, so a design with many controls has its
    // chain built once, in ShowWindow.
    m_focusChainDirty = true;
    if (m_shown)
        UpdateFocusChain();
}

void TForm::UpdateFocusChain()
{
    m_focusChainDirty = false;
    std::vector<QWidget*> chain;
    CollectFocusChain(chain);
    // Links neighbours pairwise: A, B, C gives (A, B) and (B, C). Starting at 1 also makes an
    // empty chain or a single widget a no-op.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm::FocusFirst()
{
    if (m_activeControl && m_activeControl->CanFocus()) {
        m_activeControl->SetFocus();
        return;
    }
    std::vector<QWidget*> chain;
    CollectFocusChain(chain);
    for (QWidget* widget : chain) {
        auto* control = dynamic_cast<TWinControl*>(TControl::FromWidget(widget));
        if (control && control->TabStop() && control->CanFocus()) {
            control->SetFocus();
            return;
        }
    }
}

void TForm::FitOnScreen()
{
    // The screen that holds the middle of the design's rectangle, else the one the window is on.
    const QRect bounds = BoundsRect();
    QScreen* screen = QGuiApplication::screenAt(bounds.center());
    if (!screen)
        screen = Widget()->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    if (available.isEmpty())
        return;
    // Shrunk to the screen, but never below the smallest size the form may have; then moved inside.
    const QSize minimum = Widget()->minimumSize();
    const int width = std::max(std::min(bounds.width(), available.width()), minimum.width());
    const int height = std::max(std::min(bounds.height(), available.height()), minimum.height());
    // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919 a window
    // 800 wide at 1500 moves to 1120. The outer max wins when the window is wider than the screen,
    // keeping its left edge visible.
    const int left = std::max(std::min(bounds.left(), available.right() + 1 - width), available.left());
    const int top = std::max(std::min(bounds.top(), available.bottom() + 1 - height), available.top());
    if (QRect(left, top, width, height) != bounds)
        SetBounds(left, top, width, height);
}

void TForm::ShowWindow()
{
    m_shown = true;
    if (m_focusChainDirty)
        UpdateFocusChain();
    FitOnScreen();
    TWinControl::SetVisible(true);
    QWidget& window = *Widget();
    window.show();
    window.activateWindow();
    FocusFirst();
}

void TForm::Show()
{
    ShowWindow();
}

void TForm::Hide()
{
    TWinControl::SetVisible(false);
    Widget()->hide();
}

void TForm::SetModalResult(TModalResult result)
{
    m_modalResult = result;
    if (m_modalLoop && result != mrNone) {
        // Tells ShowModal that the form ended the loop itself; without the mark it would take the
        // return of exec() for a quit of the application.
        m_exitRequested = true;
        m_modalLoop->exit(0);
    }
}

void TForm::Close()
{
    if (m_modalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(*this, action);
    // caFree takes the same path as caHide: nothing is deleted here.
    if (action == caMinimize)
        Widget()->showMinimized();
    else if (action != caNone)
        Hide();
}

void TForm::WindowCloseRequested(bool& accept)
{
    if (m_quitRequested) {
        accept = true;
        return;
    }
    accept = false;
    Application().Dispatch([this] { Close(); });
    // The close is accepted only when Close() has hidden the window outside a modal loop. In a
    // modal loop the window must stay until CloseModal has run OnClose, and a minimised window
    // still counts as visible, so its close is refused.
    if (!m_modalLoop && !Widget()->isVisible())
        accept = true;
}

void TForm::QuitRequested()
{
    m_quitRequested = true;
    if (m_modalLoop) {
        m_exitRequested = true;
        m_modalLoop->exit(0);
    }
}

// Returns whether the modal loop may end. Each refusal resets the result to mrNone, so that
// ShowModal waits for events again instead of calling OnClose over and over.
bool TForm::CloseModal()
{
    TCloseAction action = caHide;
    try {
        if (OnClose)
            OnClose(*this, action);
    } catch (const std::exception& error) {
        m_modalResult = mrNone;
        Application().HandleException(error);
        return false;
    } catch (...) {
        m_modalResult = mrNone;
        Application().HandleUnknownException();
        return false;
    }
    if (action == caNone) {
        m_modalResult = mrNone;
        return false;
    }
    return true;
}

TModalResult TForm::ShowModal()
{
    if (m_modalLoop || Widget()->isVisible())
        throw EInvalidOperation("Cannot make a visible window modal");

    // Windows can be destroyed while the loop runs; a QPointer then turns null and is skipped when
    // the state is restored.
    QPointer<QWidget> previous = QApplication::activeWindow();
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window == Widget() || type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
            continue;
        // Windows that are already disabled are not recorded, so a nested modal form leaves those
        // disabled by the outer one as they were.
        if (window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            disabled.emplace_back(window);
        }
    }

    QEventLoop loop;
    detail::QuitWatcher quitWatcher(*this);
    // Runs on return and on an exception alike, before the loop object is destroyed. Whether the
    // form was active is read before Hide() changes it, and the previous window is activated after
    // the disabled ones are enabled, since it may be one of them.
    auto restore = qScopeGuard([&] {
        m_modalLoop = nullptr;
        const bool wasActive = QApplication::activeWindow() == Widget();
        Hide();
        for (const auto& window : disabled) {
            if (window)
                window->setEnabled(true);
        }
        if (wasActive && previous)
            previous->activateWindow();
    });

    m_modalResult = mrNone;
    m_quitRequested = false;
    m_modalLoop = &loop;
    ShowWindow();
    for (;;) {
        // An ending can be recorded while ShowWindow runs, when exit() has no running loop to
        // stop. Testing the result before exec() sends such an ending, say mrOk, straight to
        // CloseModal instead of waiting for another one.
        if (!m_quitRequested && m_modalResult == mrNone) {
            m_exitRequested = false;
            loop.exec(QEventLoop::DialogExec);
            // A loop that nobody of ours ended was ended by QCoreApplication::exit(): a quit.
            if (!m_exitRequested)
                m_quitRequested = true;
        }
        // A quit overrides a result already recorded: even mrOk becomes mrCancel here, and OnClose
        // is not run.
        if (m_quitRequested) {
            m_modalResult = mrCancel;
            break;
        }
        if (m_modalResult != mrNone && CloseModal())
            break;
    }
    return m_modalResult;
}

} // namespace clientpick
