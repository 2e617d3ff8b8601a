#pragma once

#include "framework/TControl.h"

namespace clientpick {

// A text label. It takes no focus and has no tab order; with AutoSize on (the default) it is sized to
// its caption in the font it draws with.
class TbsSkinStdLabel : public TControl {
public:
    // An empty label, skinned from "stdlabel" once SkinData is set.
    TbsSkinStdLabel();

    // Whether the label is sized to its text.
    bool AutoSize() const { return m_autoSize; }
    // Sets AutoSize; turning it on sizes the label at once.
    void SetAutoSize(bool autoSize);

protected:
    void CaptionChanged() override;
    void UpdateLook() override;

private:
    void AdjustSize();

    bool m_autoSize = true;
};

} // namespace clientpick
