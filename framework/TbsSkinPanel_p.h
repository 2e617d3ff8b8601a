#pragma once

#include <QWidget>

namespace clientpick::detail {

// Draws a panel: from the skin's style sheet when the widget carries an element, else as a plain
// panel in the window colour with a raised or lowered 1-pixel bevel.
class PanelWidget : public QWidget {
public:
    PanelWidget();

    // 0: none, 1: lowered, 2: raised (TBevelCut).
    void SetBevel(int bevel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_bevel = 2;
};

} // namespace clientpick::detail
