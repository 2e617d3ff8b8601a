#pragma once

#include <QTabBar>
#include <QWidget>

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

// The frame around the pages: the skin's style sheet or a plain raised bevel.
class PaneWidget : public QWidget {
public:
    explicit PaneWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace clientpick::detail
