#pragma once

#include "framework/TWinControl.h"

#include <memory>

namespace clientpick {

class TbsSkinTabSheet;

namespace detail {
class PageControlWidget;
class PageKeys;
} // namespace detail

// A page control (element "tab"): a row of tabs over a framed page area that shows one of its tab
// sheets at a time. Clicking a tab shows its sheet; from anywhere in its window Ctrl+Tab and Ctrl+PgDn
// show the next sheet and Ctrl+Shift+Tab and Ctrl+PgUp the previous one, round the end, and a focus
// that was on the page that goes moves to the first tab stop of the page that comes. Switching pages,
// by the operator or by code, runs no event. The page control itself takes no focus.
class TbsSkinPageControl : public TWinControl {
public:
    // A page control without pages, skinned from "tab" once SkinData is set.
    TbsSkinPageControl();
    ~TbsSkinPageControl() override;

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
    // Brings the next sheet (or the previous one) to the front, round the end, as the keys do.
    void SelectNextPage(bool goForward);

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
    // Shows the active page and hides the others; with focusIn, moves a focus that was on another
    // page to the active page's first tab stop before that page hides.
    void ShowActivePage(bool focusIn = false);

    std::vector<TbsSkinTabSheet*> m_pages;
    TbsSkinTabSheet* m_activePage = nullptr;
    int m_tabHeight = 20;
    std::unique_ptr<detail::PageKeys> m_keys;
};

} // namespace clientpick
