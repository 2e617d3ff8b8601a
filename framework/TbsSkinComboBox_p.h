#pragma once

#include <QFrame>
#include <QListWidget>
#include <QWidget>

namespace clientpick {
class TbsSkinComboBox;
}

namespace clientpick::detail {

// Draws a fixed-list selector: its shown text and a drop-down button, in the style (and so in the
// skin's style sheet when the widget carries an element). Keys, wheel and clicks go to the control.
class ComboBoxView : public QWidget {
public:
    explicit ComboBoxView(TbsSkinComboBox& control);

    // The text to show.
    void SetText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TbsSkinComboBox& m_control;
    QString m_text;
    int m_wheelDelta = 0;
};

// The list inside the drop-down: Enter chooses the highlighted entry, Esc closes without a choice.
class ComboBoxList : public QListWidget {
public:
    explicit ComboBoxList(QWidget* parent);

    // Runs for Enter and for a click on an entry, with the entry's row.
    std::function<void(int row)> chosen;
    // Runs for Esc and Alt+Up/Alt+Down.
    std::function<void()> dismissed;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// The drop-down window under a selector.
class ComboBoxPopup : public QFrame {
public:
    ComboBoxPopup(TbsSkinComboBox& control, QWidget* parent);

    // Fills the list from the control, highlights its entry and opens under the selector.
    void Open();
    // The list.
    ComboBoxList& List() const { return *m_list; }

private:
    TbsSkinComboBox& m_control;
    ComboBoxList* m_list;
};

} // namespace clientpick::detail
