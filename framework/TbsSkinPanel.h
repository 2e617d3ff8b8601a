#pragma once

#include "framework/TWinControl.h"

namespace clientpick {

// The border of a panel.
enum TBevelCut : unsigned char { bvNone, bvLowered, bvRaised };

// A panel (element "panel"): a container with a 1-pixel border, no caption and no text. Its children
// are aligned inside the border. Disabling the panel disables its children.
class TbsSkinPanel : public TWinControl {
public:
    // A raised panel, skinned from "panel" once SkinData is set.
    TbsSkinPanel();

    // The panel's border; bvRaised by default.
    TBevelCut BorderStyle() const { return m_borderStyle; }
    // Sets the border; the children realign.
    void SetBorderStyle(TBevelCut borderStyle);

protected:
    QRect AlignRect() const override;
    QWidget* TextWidget() const override { return nullptr; }

private:
    TBevelCut m_borderStyle = bvRaised;
};

} // namespace clientpick
