#pragma once

#include "framework/TWinControl.h"

namespace clientpick {

class TbsSkinPageControl;

// One page of a page control: its caption is the tab's text, and it fills the page area (it is
// aligned to the client of the page control). Set its parent to the page control to add it.
class TbsSkinTabSheet : public TWinControl {
public:
    // A page that is in no page control yet.
    TbsSkinTabSheet();

    // The page control whose page this is, or null.
    TbsSkinPageControl* PageControl() const;
    // Makes this a page of that page control (same as SetParent).
    void SetPageControl(TbsSkinPageControl* pageControl);
    // The position among the page control's pages, or -1.
    int PageIndex() const;

protected:
    void CaptionChanged() override;
};

} // namespace clientpick
