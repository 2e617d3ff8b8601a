#pragma once

#include "framework/TControl.h"

#include <vector>

namespace clientpick {

// A control that can hold other controls and take the keyboard focus.
//
// Children are laid out by their alignment (see TAlign) inside AlignRect() whenever the control's
// size, a child's alignment, size or visibility changes. The Tab key visits focusable controls in
// the form's focus chain: parents before their children, siblings by TabOrder; controls whose TabStop
// is off are skipped by Tab but still take the focus from a click.
class TWinControl : public TControl {
public:
    // Children that are still in place (owned elsewhere) leave the screen with this control.
    ~TWinControl() override;

    // How many controls sit directly in this one.
    int ControlCount() const { return static_cast<int>(m_controls.size()); }
    // The child at index, in the order they joined; EListError "List index out of bounds (%d)".
    TControl* Controls(int index) const;

    // The position among the siblings in the Tab order, counted from 0; -1 without a parent.
    int TabOrder() const;
    // Moves the control to that position among its siblings; the others keep their relative order.
    // A number beyond the last position makes it the last.
    void SetTabOrder(int tabOrder);
    // Whether the Tab key stops at the control.
    bool TabStop() const { return m_tabStop; }
    // Sets TabStop.
    void SetTabStop(bool tabStop);

    // True when the control can take the focus now: a kind that takes focus, visible and enabled
    // together with all its parents.
    bool CanFocus() const;
    // Gives the control the keyboard focus; EInvalidOperation "Cannot focus a disabled or invisible
    // window" when it cannot take it.
    void SetFocus();
    // True while the control has the keyboard focus.
    bool Focused() const;

    // Runs when the focus comes into the control from another control of the form.
    TNotifyEvent OnEnter;
    // Runs when the focus leaves the control for another control of the form.
    TNotifyEvent OnExit;

    // Lays out the aligned children again.
    void Realign();
    // The widget that holds the children's widgets.
    QWidget* ClientWidget() const { return m_clientWidget ? m_clientWidget : Widget(); }

    // The widget that takes the keyboard focus for the control, or null for kinds that take none.
    virtual QWidget* FocusWidget() const { return nullptr; }

protected:
    // Children's widgets go into clientWidget, or into the widget itself when it is null.
    explicit TWinControl(std::unique_ptr<QWidget> widget, QWidget* clientWidget = nullptr);

    // Runs after a control joined this one (its widget is already in the client widget).
    virtual void ControlInserted(TControl& control) { (void)control; }
    // Runs after a control left this one.
    virtual void ControlRemoved(TControl& control) { (void)control; }
    // Makes another widget (inside the control's widget) hold the children; before any child joins.
    void SetClientWidget(QWidget* clientWidget) { m_clientWidget = clientWidget; }
    // The rectangle that aligned children share, in client-widget coordinates.
    virtual QRect AlignRect() const;
    // Runs when the focus comes in; the default runs OnEnter.
    virtual void DoEnter();
    // Runs when the focus goes out; the default runs OnExit.
    virtual void DoExit();
    // Applies the focus policy (FocusWidget gets Tab and click focus, or click focus only with TabStop
    // off) and starts watching focus moves; focusable kinds call it once they have their widget.
    void UpdateFocusPolicy();
    // Places the children in the client widget and re-applies their look after the parent changed.
    void BoundsChanged() override;
    // Re-applies the look to the children too, since theirs may come from this one.
    void UpdateLook() override;

private:
    friend class TControl;
    friend class TForm;
    friend class detail::ControlEvents;

    void InsertControl(TControl& control);
    void RemoveControl(TControl& control);
    void AlignControls();
    void AlignOnce();
    void CollectFocusChain(std::vector<QWidget*>& chain) const;

    QWidget* m_clientWidget = nullptr; // owned by the widget
    std::vector<TControl*> m_controls;
    std::vector<TWinControl*> m_tabList;
    bool m_tabStop = false;
    bool m_aligning = false;
    bool m_alignAgain = false;
};

} // namespace clientpick
