#pragma once

#include "framework/TControl.h"

#include <functional>

namespace clientpick {

// The direction of a scroll bar.
enum TScrollBarKind : unsigned char { sbHorizontal, sbVertical };

// What the operator did to a scroll bar.
enum TScrollCode : unsigned char {
    scLineUp, // the arrow towards the start
    scLineDown, // the arrow towards the end
    scPageUp, // a click on the track before the thumb
    scPageDown, // a click on the track after the thumb
    scPosition, // the thumb let go
    scTrack, // the thumb dragged
    scTop, // moved to the start
    scBottom, // moved to the end
};

// The scroll event: the sender, the operator's action and the position the bar is about to take,
// which the handler may change.
using TScrollEvent = std::function<void(TObject& sender, TScrollCode code, int& position)>;

// A scroll bar (elements "hscrollbar", "vscrollbar"). It never takes the focus and is no tab stop. A
// grid that it is attached to drives it; the range and position set by a design have no effect then.
class TbsSkinScrollBar : public TControl {
public:
    // A horizontal bar, skinned from "hscrollbar" once SkinData is set.
    TbsSkinScrollBar();
    ~TbsSkinScrollBar() override;

    // The direction.
    TScrollBarKind Kind() const { return m_kind; }
    // Sets the direction; the element name follows ("hscrollbar" or "vscrollbar").
    void SetKind(TScrollBarKind kind);

    // The smallest position.
    int Min() const;
    // The largest position.
    int Max() const;
    // The current position.
    int Position() const;
    // The size of one page (the thumb's share of the range).
    int PageSize() const;
    // Sets range, page size and position at once; raises nothing.
    void SetParams(int position, int min, int max, int pageSize);
    // Moves the thumb; raises nothing.
    void SetPosition(int position);

    // Runs for every action of the operator, before the bar takes the position.
    TScrollEvent OnScroll;
    // Runs after the operator moved the bar.
    TNotifyEvent OnChange;

private:
    void Scrolled(int action);

    TScrollBarKind m_kind = sbHorizontal;
};

} // namespace clientpick
