#include "Gallery.h"

#include <QColor>
#include <gtest/gtest.h>

namespace clientpick {
namespace {

TEST(Gallery, everyControlKindRendersInTheSkinnedFrame)
{
    const QImage picture = testing::RenderGallery();

    EXPECT_EQ(picture.size(), QSize(640 + 8, 470 + 24 + 8));
    // The caption bar is drawn in the skin's slate-blue frame colours, not left blank.
    const QColor caption = picture.pixelColor(450, 6);
    EXPECT_GT(caption.blue(), caption.red() + 30);
}

} // namespace
} // namespace clientpick
