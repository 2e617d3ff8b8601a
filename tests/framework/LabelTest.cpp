/*
 * Setting a caption must shrink or grow a label to its text, unless automatic sizing is off, in
 * which case the given bounds stay.
 */
#include "framework/TForm.h"
#include "framework/TbsSkinStdLabel.h"

#include <QFontMetrics>
#include <QLabel>
#include <gtest/gtest.h>

namespace clientpick {
namespace {

TEST(Label, aLabelIsSizedToItsCaptionInItsDefaultFont)
{
    TForm form;
    auto& label = form.Create<TbsSkinStdLabel>();
    label.SetParent(&form);
    label.SetBounds(56, 11, 56, 13);

    label.SetCaption("查詢欄位");

    // The expected size is measured with the same font, because text width depends on the fonts
    // installed. The position (56, 11) must hold while the 56 by 13 size gives way.
    const QSize text = QFontMetrics(TFont { "MS Sans Serif", -11 }.ToQFont()).size(Qt::TextSingleLine, "查詢欄位");
    EXPECT_EQ(label.BoundsRect(), QRect(QPoint(56, 11), text));
    EXPECT_EQ(static_cast<QLabel*>(label.Widget())->text(), QStringLiteral("查詢欄位"));
    EXPECT_EQ(label.Widget()->focusPolicy(), Qt::NoFocus);
}

TEST(Label, withoutAutoSizeTheDesignedSizeStays)
{
    TForm form;
    auto& label = form.Create<TbsSkinStdLabel>();
    label.SetAutoSize(false);
    label.SetBounds(8, 11, 56, 13);

    label.SetCaption("a much longer caption than fits");

    EXPECT_EQ(label.BoundsRect(), QRect(8, 11, 56, 13));
}

} // namespace
} // namespace clientpick
