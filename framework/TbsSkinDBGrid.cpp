/*
 * Connects the grid base class to as many as two external scroll bars, which the grid points to
 * but does not own. Attach puts a bar into a slot or takes it out, and Notification empties the
 * slot of a bar that is going away; both call BarsChanged afterwards if a signal context exists.
 * The title font is kept apart from the base class's look and applied to the header.
 */
#include "framework/TbsSkinDBGrid.h"

#include "framework/TControl_p.h"
#include "framework/TCustomDBGrid_p.h"
#include "framework/TbsSkinScrollBar.h"

#include <QHeaderView>
#include <QScrollBar>

namespace clientpick {

TbsSkinDBGrid::TbsSkinDBGrid()
{
    MakeSkinnable("grid");
    SetDefaultRowHeight(20);
}

TbsSkinDBGrid::~TbsSkinDBGrid()
{
    BeginDestroy();
    Attach(m_hBar, nullptr);
    Attach(m_vBar, nullptr);
}

void TbsSkinDBGrid::SetHScrollBar(TbsSkinScrollBar* bar)
{
    Attach(m_hBar, bar);
}

void TbsSkinDBGrid::SetVScrollBar(TbsSkinScrollBar* bar)
{
    Attach(m_vBar, bar);
}

void TbsSkinDBGrid::Attach(TbsSkinScrollBar*& slot, TbsSkinScrollBar* bar)
{
    // Attaching the same bar again stops here, so a bar that ShowBar has made visible is not
    // hidden.
    if (bar == slot)
        return;
    if (slot)
        slot->RemoveFreeNotification(*this);
    slot = bar;
    if (slot) {
        slot->FreeNotification(*this);
        slot->Hide();
    }
    if (SignalContext())
        BarsChanged();
}

QScrollBar* TbsSkinDBGrid::VerticalBar() const
{
    return m_vBar ? static_cast<QScrollBar*>(m_vBar->Widget()) : nullptr;
}

QScrollBar* TbsSkinDBGrid::HorizontalBar() const
{
    return m_hBar ? static_cast<QScrollBar*>(m_hBar->Widget()) : nullptr;
}

void TbsSkinDBGrid::ShowBar(Qt::Orientation orientation, bool shown)
{
    if (TbsSkinScrollBar* bar = orientation == Qt::Vertical ? m_vBar : m_hBar)
        bar->SetVisible(shown);
}

void TbsSkinDBGrid::Notification(TComponent& component)
{
    TCustomDBGrid::Notification(component);
    if (&component == m_hBar)
        m_hBar = nullptr;
    if (&component == m_vBar)
        m_vBar = nullptr;
    if (SignalContext())
        BarsChanged();
}

void TbsSkinDBGrid::SetTitleFont(const TFont& font)
{
    if (font == m_titleFont)
        return;
    m_titleFont = font;
    UpdateLook();
}

void TbsSkinDBGrid::UpdateLook()
{
    TCustomDBGrid::UpdateLook();
    // Must follow the base call, so that the title font has the last word on the header.
    detail::ApplyFont(*View().horizontalHeader(), m_titleFont);
}

} // namespace clientpick
