#pragma once

#include "framework/TWinControl.h"

namespace clientpick {

class TbsSkinTabSheet;

namespace detail {
class PageControlWidget;
}

// A page control (element "tab"): a row of tabs over a framed page area that shows one of its tab
// sheets at a time. Clicking a tab shows its sheet; switching pages, by the operator or by code, runs
// no event. The page control itself takes no focus.
class TbsSkinPageControl : public TWinControl {
public:
    // A page control without pages, skinned from "tab" once SkinData is set.
    TbsSkinPageControl();

    // The height of the row of tabs in pixels; 20 by default.
    int TabHeight() const { return m_tabHeight; }
    // Sets the height of the row of tabs.
    void SetTabHeight(int height);

    // The number of tab sheets.
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    // The sheet at index, in the order they joined; EListError "List index out of bounds (%d)".
    TbsSkinTabSheet* Pages(int index) const;
    // The sheet in front, or null without sheets.
    TbsSkinTabSheet* ActivePage() const { return m_activePage; }
    // Brings a sheet of this control to the front; other sheets and null are ignored.
    void SetActivePage(TbsSkinTabSheet* page);

protected:
    QRect AlignRect() const override;
    QWidget* TextWidget() const override;
    void BoundsChanged() override;
    void ControlInserted(TControl& control) override;
    void ControlRemoved(TControl& control) override;

private:
    friend class TbsSkinTabSheet;
    friend class detail::PageControlWidget;

    detail::PageControlWidget& View() const;
    void PageCaptionChanged(TbsSkinTabSheet& page);
    void ShowActivePage();

    std::vector<TbsSkinTabSheet*> m_pages;
    TbsSkinTabSheet* m_activePage = nullptr;
    int m_tabHeight = 20;
};

} // namespace clientpick
