#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <string>

namespace clientpick {

// A colour as designs give it: an RGB value (0x00BBGGRR), or one of the system colours below, which
// follow the palette of the running desktop.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnText = 0x80000012;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clHighlightText = 0x8000000E;

// The Qt colour of a design colour, system colours taken from the application palette.
QColor ToQColor(TColor color);

// A font as designs give it. Height follows the desktop's convention: a negative height is the
// character height in pixels (-11 is 8 points at 96 pixels per inch), a positive one the cell height
// in pixels (character height plus internal leading).
struct TFont {
    // Family name; a family the system lacks is substituted by the system's font matching.
    std::string Name = "MS Sans Serif";
    // Height in pixels at 96 pixels per inch, as explained above.
    int Height = -11;
    // Text colour.
    TColor Color = clWindowText;
    // Bold weight.
    bool Bold = false;
    // Italic style.
    bool Italic = false;

    // Equal when every property is equal.
    bool operator==(const TFont&) const = default;

    // The Qt font of this design font.
    QFont ToQFont() const;
};

} // namespace clientpick
