/*
 * Ties a page to its page control through the parent link alone: membership and position are
 * worked out from the parent on each call.
 */
#include "framework/TbsSkinTabSheet.h"

#include "framework/TbsSkinPageControl.h"

#include <QWidget>
#include <algorithm>

namespace clientpick {

TbsSkinTabSheet::TbsSkinTabSheet()
    : TWinControl(std::make_unique<QWidget>())
{
    SetAlign(alClient);
}

TbsSkinPageControl* TbsSkinTabSheet::PageControl() const
{
    // The cast gives null both for no parent and for a parent of another kind.
    return dynamic_cast<TbsSkinPageControl*>(Parent());
}

void TbsSkinTabSheet::SetPageControl(TbsSkinPageControl* pageControl)
{
    SetParent(pageControl);
}

int TbsSkinTabSheet::PageIndex() const
{
    const TbsSkinPageControl* control = PageControl();
    if (!control)
        return -1;
    const auto& pages = control->m_pages;
    // Compares addresses, so equal captions don't matter.
    const auto found = std::find(pages.begin(), pages.end(), this);
    return found == pages.end() ? -1 : static_cast<int>(found - pages.begin());
}

void TbsSkinTabSheet::CaptionChanged()
{
    if (TbsSkinPageControl* control = PageControl())
        control->PageCaptionChanged(*this);
}

} // namespace clientpick
