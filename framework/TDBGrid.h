#pragma once

#include "framework/TCustomDBGrid.h"

namespace clientpick {

// The plain data grid: a TCustomDBGrid with scroll bars of its own, drawn plain, and a mouse wheel
// that moves the dataset one row per notch. Its rows are as high as its font needs.
class TDBGrid : public TCustomDBGrid {
public:
    // A grid with the default options, bound to no data source.
    TDBGrid();
    ~TDBGrid() override;

protected:
    QScrollBar* VerticalBar() const override { return m_vertical; }
    QScrollBar* HorizontalBar() const override { return m_horizontal; }
    void ShowBar(Qt::Orientation orientation, bool shown) override;
    bool WheelMoves() const override { return true; }
    void LayOutParts() override;
    void UpdateLook() override;

private:
    QScrollBar* m_vertical; // owned by the grid's widget
    QScrollBar* m_horizontal; // owned by the grid's widget
};

} // namespace clientpick
