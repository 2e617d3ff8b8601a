#pragma once

#include "framework/TWinControl.h"

namespace clientpick {

namespace detail {
class ButtonWidget;
}

// A push button (element "button"). A mouse click (which first gives the button the focus), or Enter
// or Space while it has the focus, runs OnClick. It is never a default or cancel button: Enter or Esc
// in another control presses nothing.
class TbsSkinButton : public TWinControl {
public:
    // A button that is a tab stop, skinned from "button" once SkinData is set.
    TbsSkinButton();

    // Runs when the operator presses the button.
    TNotifyEvent OnClick;
    // Runs OnClick as a press of the operator would.
    void Click();

    QWidget* FocusWidget() const override { return Widget(); }

protected:
    void CaptionChanged() override;
};

} // namespace clientpick
