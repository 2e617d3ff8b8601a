#pragma once

#include <QLineEdit>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QWidget>

namespace clientpick {
class TdxSpinEdit;
}

namespace clientpick::detail {

// The text part of a spin edit: it filters what is typed and steps with Up and Down.
class SpinLineEdit : public QLineEdit {
public:
    SpinLineEdit(TdxSpinEdit& control, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TdxSpinEdit& m_control;
};

// A spin edit's widget: a frame with the text part and the two spin buttons, drawn by the style. A
// press on a button steps once and then again while it is held; the wheel steps once per notch.
class SpinEditView : public QWidget {
public:
    explicit SpinEditView(TdxSpinEdit& control);

    // The text part.
    SpinLineEdit& LineEdit() const { return *m_lineEdit; }
    // Where the up (+1) or down (-1) button is drawn, in the widget's coordinates.
    QRect ButtonRect(int direction) const;
    // Steps as one click on the up (+1) or down (-1) button does (assistive technology's press).
    void PressButton(int direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void InitOption(QStyleOptionSpinBox& option) const;
    void Repeat();

    TdxSpinEdit& m_control;
    SpinLineEdit* m_lineEdit;
    QTimer m_repeat;
    int m_pressed = 0; // +1 up button held, -1 down button held
    int m_wheelDelta = 0;
};

} // namespace clientpick::detail
