#pragma once

#include <QTabBar>
#include <QWidget>
#include <functional>

namespace clientpick::detail {

// The page control's widget: a tab bar over a framed pane that holds the pages.
class PageControlWidget : public QWidget {
public:
    PageControlWidget();

    // The row of tabs.
    QTabBar& TabBar() const { return *m_tabBar; }
    // The framed area that holds the pages.
    QWidget& Pane() const { return *m_pane; }
    // Places the tab bar and the pane for the control's size.
    void LayOut(int width, int height, int tabHeight);

private:
    QTabBar* m_tabBar;
    QWidget* m_pane;
};

// The page control's keys, from any widget of its window: Ctrl+Tab and Ctrl+PgDn bring the next
// page to the front, Ctrl+Shift+Tab and Ctrl+PgUp the previous one. Watches the application's key
// presses, since the focus is always in some other control of the window.
class PageKeys : public QObject {
public:
    // step(+1) or step(-1) runs for each such key while the page control is visible.
    PageKeys(QWidget& pageControl, std::function<void(int)> step);
    ~PageKeys() override;

    // The step a key press asks for: +1, -1, or 0 for a key that is not a page key.
    static int StepOf(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_pageControl;
    std::function<void(int)> m_step;
};

// The frame around the pages: the skin's style sheet or a plain raised bevel.
class PaneWidget : public QWidget {
public:
    explicit PaneWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace clientpick::detail
