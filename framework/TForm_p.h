#pragma once

#include <QObject>
#include <QWidget>

namespace clientpick {
class TForm;
}

namespace clientpick::detail {

// The top-level window of a form: it holds the client area (and a frame of the form's own drawing)
// and turns the window system's close requests into the form's close.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm& form);

    // The widget that holds the form's controls.
    QWidget& Client() const { return *m_client; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TForm& m_form;
    QWidget* m_client;
};

// Watches the application for a quit request while a modal loop runs.
class QuitWatcher : public QObject {
public:
    explicit QuitWatcher(TForm& form);
    ~QuitWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TForm& m_form;
};

} // namespace clientpick::detail
