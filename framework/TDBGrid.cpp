/*
 * Gives the data grid two scroll bars as children of its widget and divides the widget's area
 * between them and the view. Both bars start hidden. ShowBar toggles one of them and then lays the
 * parts out again, and a hidden bar takes no room there.
 */
#include "framework/TDBGrid.h"

#include "framework/TCustomDBGrid_p.h"

#include <QFontMetrics>
#include <QScrollBar>

namespace clientpick {

TDBGrid::TDBGrid()
    : m_vertical(new QScrollBar(Qt::Vertical, Widget()))
    , m_horizontal(new QScrollBar(Qt::Horizontal, Widget()))
{
    m_vertical->setObjectName(QStringLiteral("vertical"));
    m_horizontal->setObjectName(QStringLiteral("horizontal"));
    for (QScrollBar* bar : { m_vertical, m_horizontal }) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
    }
    // While the base constructor runs, virtual calls don't reach this class and the bars don't
    // exist yet, so both steps are done here.
    BarsChanged();
    UpdateLook();
}

TDBGrid::~TDBGrid()
{
    BeginDestroy();
}

void TDBGrid::ShowBar(Qt::Orientation orientation, bool shown)
{
    QScrollBar* bar = orientation == Qt::Vertical ? m_vertical : m_horizontal;
    // isHidden() is the bar's own state; isVisible() would also be false while the grid's window
    // is not on screen.
    if (bar->isHidden() == !shown)
        return;
    bar->setVisible(shown);
    LayOutParts();
}

void TDBGrid::LayOutParts()
{
    const QRect area = Widget()->rect();
    const int barWidth = m_vertical->isHidden() ? 0 : m_vertical->sizeHint().width();
    const int barHeight = m_horizontal->isHidden() ? 0 : m_horizontal->sizeHint().height();
    // With an area of 300 by 200 and only a vertical bar 16 wide, the view gets 284 by 200 and the
    // bar starts at x = 284.
    View().setGeometry(0, 0, area.width() - barWidth, area.height() - barHeight);
    m_vertical->setGeometry(area.width() - barWidth, 0, barWidth, area.height() - barHeight);
    m_horizontal->setGeometry(0, area.height() - barHeight, area.width() - barWidth, barHeight);
}

void TDBGrid::UpdateLook()
{
    TCustomDBGrid::UpdateLook();
    // A plain grid's rows take the height of its font's text and a small margin.
    SetDefaultRowHeight(QFontMetrics(LookFont().ToQFont()).height() + 4);
}

} // namespace clientpick
