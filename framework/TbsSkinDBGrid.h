#pragma once

#include "framework/TCustomDBGrid.h"

namespace clientpick {

class TbsSkinScrollBar;

// The skinned data grid (element "grid"): a TCustomDBGrid that drives two scroll bars placed beside
// it instead of bars of its own. Attaching a bar hides it at once; each bar then shows only while the
// content does not fit in its direction, and moving it scrolls the grid (the vertical one moving the
// dataset). The mouse wheel moves nothing unless MouseWheelSupport is on. Rows are DefaultCellHeight
// pixels high (20).
class TbsSkinDBGrid : public TCustomDBGrid {
public:
    // A grid with the default options, skinned from "grid" once SkinData is set.
    TbsSkinDBGrid();
    ~TbsSkinDBGrid() override;

    // The attached horizontal bar, or null.
    TbsSkinScrollBar* HScrollBar() const { return m_hBar; }
    // Attaches a horizontal bar (and hides it).
    void SetHScrollBar(TbsSkinScrollBar* bar);
    // The attached vertical bar, or null.
    TbsSkinScrollBar* VScrollBar() const { return m_vBar; }
    // Attaches a vertical bar (and hides it).
    void SetVScrollBar(TbsSkinScrollBar* bar);

    // Whether the mouse wheel moves the dataset. Off by default.
    bool MouseWheelSupport() const { return m_mouseWheelSupport; }
    // Sets MouseWheelSupport.
    void SetMouseWheelSupport(bool support) { m_mouseWheelSupport = support; }
    // The row height in pixels; 20 by default.
    int DefaultCellHeight() const { return DefaultRowHeight(); }
    // Sets the row height.
    void SetDefaultCellHeight(int height) { SetDefaultRowHeight(height); }
    // The font of the title row. Arial, cell height 14, clBtnText.
    const TFont& TitleFont() const { return m_titleFont; }
    // Sets the title row's font.
    void SetTitleFont(const TFont& font);

protected:
    QScrollBar* VerticalBar() const override;
    QScrollBar* HorizontalBar() const override;
    void ShowBar(Qt::Orientation orientation, bool shown) override;
    bool WheelMoves() const override { return m_mouseWheelSupport; }
    void Notification(TComponent& component) override;
    void UpdateLook() override;

private:
    void Attach(TbsSkinScrollBar*& slot, TbsSkinScrollBar* bar);

    TbsSkinScrollBar* m_hBar = nullptr;
    TbsSkinScrollBar* m_vBar = nullptr;
    bool m_mouseWheelSupport = false;
    TFont m_titleFont { "Arial", 14, clBtnText };
};

} // namespace clientpick
