/*
 * Translates design colours and fonts into Qt ones: a colour by unpacking its bytes or asking the
 * application palette, a font by working out a pixel size from its height.
 */
#include "framework/TFont.h"

#include "framework/TextConv.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace clientpick {

QColor ToQColor(TColor color)
{
    // A zero top byte marks a plain colour with red lowest: 0x00FF8000 gives red 0, green 128,
    // blue 255.
    if ((color & 0xFF000000u) == 0)
        return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
    const QPalette palette = QGuiApplication::palette();
    switch (color) {
    case clWindowText:
        return palette.color(QPalette::WindowText);
    case clWindow:
        return palette.color(QPalette::Base);
    case clBtnFace:
        return palette.color(QPalette::Button);
    case clBtnText:
        return palette.color(QPalette::ButtonText);
    case clHighlight:
        return palette.color(QPalette::Highlight);
    case clHighlightText:
        return palette.color(QPalette::HighlightedText);
    default:
        return palette.color(QPalette::WindowText);
    }
}

QFont TFont::ToQFont() const
{
    QFont font(ToQString(Name));
    font.setBold(Bold);
    font.setItalic(Italic);
    // A height of 0 matches neither branch and leaves QFont's default size.
    if (Height < 0) {
        font.setPixelSize(-Height);
    } else if (Height > 0) {
        // A cell height: measure the family once to find the character height that gives it.
        font.setPixelSize(100);
        const QFontMetricsF metrics(font);
        const qreal cell = metrics.ascent() + metrics.descent();
        // The cell grows in proportion to the pixel size: if it measures 125 at 100 pixels, a
        // height of 20 gives 20 * 100 / 125 = 16. Qt needs a size above 0, hence the lower bound
        // of 1.
        const int pixels = cell > 0 ? int(std::lround(Height * 100.0 / cell)) : Height;
        font.setPixelSize(std::max(1, pixels));
    }
    return font;
}

} // namespace clientpick
