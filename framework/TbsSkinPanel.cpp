/*
 * Paints a bordered panel and keeps its children inside the border. SetBorderStyle hands the style
 * to the widget for painting, then realigns the children within the rectangle from AlignRect.
 */
#include "framework/TbsSkinPanel.h"

#include "framework/TbsSkinPanel_p.h"

#include <QPainter>
#include <QStyleOption>
#include <qdrawutil.h>

namespace clientpick {

namespace detail {

PanelWidget::PanelWidget() = default;

void PanelWidget::SetBevel(int bevel)
{
    m_bevel = bevel;
    update();
}

void PanelWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The skinned branch returns early, so m_bevel affects only the plain look.
    if (property("skin").isValid()) {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        return;
    }
    painter.fillRect(rect(), palette().color(QPalette::Button));
    if (m_bevel != 0)
        qDrawShadePanel(&painter, rect(), palette(), m_bevel == 1, 1);
}

} // namespace detail

TbsSkinPanel::TbsSkinPanel()
    : TWinControl(std::make_unique<detail::PanelWidget>())
{
    MakeSkinnable("panel");
    SetBounds(0, 0, 185, 41);
}

void TbsSkinPanel::SetBorderStyle(TBevelCut borderStyle)
{
    if (borderStyle == m_borderStyle)
        return;
    m_borderStyle = borderStyle;
    static_cast<detail::PanelWidget*>(Widget())->SetBevel(borderStyle);
    Realign();
}

QRect TbsSkinPanel::AlignRect() const
{
    // Both border styles take one pixel per side: 185 by 41 leaves 183 by 39 at (1, 1), while
    // bvNone leaves the full area.
    const int border = m_borderStyle == bvNone ? 0 : 1;
    return QRect(border, border, Width() - 2 * border, Height() - 2 * border);
}

} // namespace clientpick
