/*
 * Shows a caption in a Qt label and, with AutoSize on, fits the control to it. Caption changes,
 * look changes and a switch of AutoSize all end in AdjustSize, which measures the text and resizes
 * the label without moving its top left corner.
 */
#include "framework/TbsSkinStdLabel.h"

#include "framework/TextConv.h"

#include <QFontMetrics>
#include <QLabel>

namespace clientpick {

TbsSkinStdLabel::TbsSkinStdLabel()
    : TControl(std::make_unique<QLabel>())
{
    auto* label = static_cast<QLabel*>(Widget());
    label->setFocusPolicy(Qt::NoFocus);
    // Plain text shows a caption that contains tags literally instead of as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetDefaultFont(TFont { "MS Sans Serif", -11, clWindowText });
    MakeSkinnable("stdlabel");
}

void TbsSkinStdLabel::SetAutoSize(bool autoSize)
{
    if (autoSize == m_autoSize)
        return;
    m_autoSize = autoSize;
    AdjustSize();
}

void TbsSkinStdLabel::CaptionChanged()
{
    static_cast<QLabel*>(Widget())->setText(ToQString(Caption()));
    AdjustSize();
}

void TbsSkinStdLabel::UpdateLook()
{
    TControl::UpdateLook();
    // A new look can bring another font, and with it another text size.
    AdjustSize();
}

void TbsSkinStdLabel::AdjustSize()
{
    if (!m_autoSize || !Widget())
        return;
    const QFontMetrics metrics(LookFont().ToQFont());
    const QSize size = metrics.size(Qt::TextSingleLine, ToQString(Caption()));
    SetBounds(Left(), Top(), size.width(), size.height());
}

} // namespace clientpick
