#pragma once

#include <QPushButton>

namespace clientpick::detail {

// A push button that Enter presses as well as Space, and that is never a dialog's default button.
class ButtonWidget : public QPushButton {
public:
    ButtonWidget();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace clientpick::detail
