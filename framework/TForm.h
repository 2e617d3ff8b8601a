#pragma once

#include "framework/TWinControl.h"

#include <QMargins>
#include <QPointer>
#include <functional>

class QEventLoop;

namespace clientpick {

namespace detail {
class FormWindow;
class QuitWatcher;
} // namespace detail

// What happens to a form whose closing its OnClose handler has seen.
enum TCloseAction : unsigned char {
    caNone, // the form stays open
    caHide, // the form is hidden (the default)
    caFree, // the form is hidden; its owner frees it
    caMinimize, // the form is minimised
};

// The result with which a modal form ended; mrNone while it runs.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;

// The buttons of a window's caption bar, as a set of bits.
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = unsigned;

// The close event: runs with the form and the close action, which it may change.
using TCloseEvent = std::function<void(TObject& sender, TCloseAction& action)>;

// A top-level window holding controls in its client area.
//
// Naming: a form's component name is unique among the live forms of the process; a form given the name
// of another live form becomes Name_1 (then _2, ...), and its window's objectName follows.
//
// Modal loop (ShowModal): the other visible, enabled windows of the thread are disabled while the
// form is shown. Setting ModalResult or calling Close() only records the ending; once the event that
// did so has returned, the loop runs OnClose. When OnClose completes with an action other than caNone
// the form is hidden and ShowModal returns the result; when it raises an error, the ending is
// withdrawn (ModalResult back to mrNone), the exception display shows the message and the form stays
// open until a later ending completes. A quit request (QCoreApplication::quit(), or a QEvent::Quit
// sent to the application) ends the form at once with mrCancel and without OnClose. Afterwards the
// disabled windows are enabled again and, when the form was the active window, the window that was
// active before it is activated again.
//
// Qt's quit-on-last-window-closed is held off while any form lives, so a host without windows of its
// own is not quit by the closing of a dialog.
class TForm : public TWinControl {
public:
    // A hidden form with an empty client area.
    TForm();
    // Frees the controls and components first, then the window.
    ~TForm() override;

    // Sets the component name, made unique among live forms (see above).
    void SetName(const std::string& name) override;

    // Width of the client area (the window without the frame).
    int ClientWidth() const;
    // Height of the client area.
    int ClientHeight() const;
    // Sets the client area's width; the window grows by the frame.
    void SetClientWidth(int width);
    // Sets the client area's height.
    void SetClientHeight(int height);
    // The smallest client area that the window can be sized to, by the operator or by code; 0 x 0 (the
    // default) for no limit beyond the window system's.
    QSize MinClientSize() const { return m_minClientSize; }
    // Sets MinClientSize; a larger window keeps its size, a smaller one grows to it.
    void SetMinClientSize(const QSize& size);

    // The caption-bar buttons that the window system's frame shows (empty: none).
    TBorderIcons BorderIcons() const { return m_borderIcons; }
    // Sets BorderIcons.
    void SetBorderIcons(TBorderIcons icons);

    // The control that has the focus, or that takes it first when the form shows.
    TWinControl* ActiveControl() const { return m_activeControl; }
    // Sets the control that takes the focus; a shown form gives it the focus at once.
    void SetActiveControl(TWinControl* control);

    // The recorded ending of the modal loop; mrNone while none is recorded.
    TModalResult ModalResult() const { return m_modalResult; }
    // Records an ending (anything but mrNone ends a running modal loop, see above).
    void SetModalResult(TModalResult result);
    // Closes the form: in the modal loop it records mrCancel; otherwise it runs OnClose and hides.
    void Close();
    // Shows the form and runs its modal loop until it ends; returns the result. EInvalidOperation
    // "Cannot make a visible window modal" when the form is already shown.
    TModalResult ShowModal();
    // True while ShowModal runs.
    bool InModalLoop() const { return m_modalLoop != nullptr; }
    // Shows the form without a modal loop.
    void Show();
    // Hides the form.
    void Hide();
    // True once the form has been shown (it stays true after hiding).
    bool HasBeenShown() const { return m_shown; }

    // Loads the form's design: runs `design` (which creates the components and sets their properties)
    // with the form in the loading state, then runs Loaded() on every component and then OnCreate.
    // An error in `design` passes to the caller; an error in OnCreate goes to the exception display
    // and the form is created all the same.
    void LoadDesign(const std::function<void()>& design);

    // Runs once, after the design is loaded.
    TNotifyEvent OnCreate;
    // Runs when an ending of the form is about to complete (see above).
    TCloseEvent OnClose;

    // Whether the form draws its own frame instead of the window system's (the window is frameless).
    bool OwnFrame() const { return m_ownFrame; }
    // Sets OwnFrame.
    void SetOwnFrame(bool ownFrame);
    // Space taken by a frame of the form's own drawing (caption bar and borders) around the client.
    QMargins FrameMargins() const { return m_frameMargins; }
    // Sets FrameMargins; the client area keeps its size and the window changes.
    void SetFrameMargins(const QMargins& margins);
    // Folds the window to its frame (client hidden) or unfolds it to the client's former height.
    void SetClientFolded(bool folded);
    // True while folded.
    bool ClientFolded() const { return m_folded; }

    // Gives the window the skin store's style sheet (the first skin bound in the form wins).
    void UseSkin(TbsSkinData& skinData);
    // The focus chain must be rebuilt before the next Tab press.
    void FocusChainChanged();
    // A control of the form took the focus.
    void FocusedControlChanged(TWinControl& control);

protected:
    void ApplyBounds() override;
    QRect WidgetBounds() const override;
    QRect AlignRect() const override;
    void CaptionChanged() override;
    void Notification(TComponent& component) override;

private:
    friend class detail::FormWindow;
    friend class detail::QuitWatcher;

    detail::FormWindow& Window() const;
    void ApplyWindowFlags();
    void LayoutClient();
    void ApplyMinimumSize();
    void UpdateFocusChain();
    void FocusFirst();
    void ShowWindow();
    // Keeps the window inside the available area of its screen at any display scale: shrunk to it,
    // down to the smallest size the form may have, and moved inside it.
    void FitOnScreen();
    bool CloseModal();
    void QuitRequested();
    void WindowCloseRequested(bool& accept);

    QWidget* m_client = nullptr; // owned by the window
    QMargins m_frameMargins;
    int m_foldedClientHeight = 0;
    QSize m_minClientSize { 0, 0 };
    bool m_folded = false;
    bool m_ownFrame = false;
    TBorderIcons m_borderIcons = biSystemMenu | biMinimize | biMaximize;
    TWinControl* m_activeControl = nullptr;
    TModalResult m_modalResult = mrNone;
    QEventLoop* m_modalLoop = nullptr;
    bool m_exitRequested = false;
    bool m_quitRequested = false;
    bool m_shown = false;
    bool m_focusChainDirty = true;
    TbsSkinData* m_skin = nullptr;
};

} // namespace clientpick
