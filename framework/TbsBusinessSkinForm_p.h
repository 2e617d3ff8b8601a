#pragma once

#include "framework/TSkin.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <vector>

class QMenu;

namespace clientpick {
class TbsBusinessSkinForm;
}

namespace clientpick::detail {

// One button of the caption bar.
enum class FrameButton { SystemMenu, RollUp, Minimize, Maximize, Close };

// The caption bar of a skinned frame: caption text and buttons, drawn in the skin's frame colours.
// Buttons are child widgets, so that tests and accessibility find them by name.
class CaptionBar : public QWidget {
public:
    explicit CaptionBar(TbsBusinessSkinForm& frame, QWidget* window);

    // Re-creates the buttons for the frame's BorderIcons.
    void UpdateButtons();
    // The frame's colours.
    const TSkinFrame& Colours() const;
    // Whether the window is active (the caption draws brighter).
    bool Active() const;
    // The frame that the bar belongs to.
    TbsBusinessSkinForm& Frame() const { return m_frame; }
    // Runs a button's action, showing an error instead of passing it on.
    void Run(FrameButton action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOutButtons();

    TbsBusinessSkinForm& m_frame;
    std::vector<QWidget*> m_buttons;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

// A caption-bar button: draws its glyph and runs its action on a click.
class CaptionButton : public QWidget {
public:
    CaptionButton(CaptionBar& bar, FrameButton kind);

    // Which button this is.
    FrameButton Kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CaptionBar& m_bar;
    FrameButton m_kind;
    bool m_hover = false;
    bool m_down = false;
};

// Paints the border of the form's window, sizes it from the border, places the caption bar and
// follows the window's activation and title.
class FrameHandler : public QObject {
public:
    explicit FrameHandler(TbsBusinessSkinForm& frame);

    // Runs the action of a caption-bar button or window-menu item.
    void Run(FrameButton action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Edges EdgesAt(const QPoint& position) const;

    TbsBusinessSkinForm& m_frame;
    Qt::Edges m_sizing;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
};

} // namespace clientpick::detail
