#pragma once

#include "framework/TFont.h"

#include <QColor>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace clientpick {

// The colours and sizes with which a skin draws a window's frame and caption bar.
struct TSkinFrame {
    // Height of the caption bar in pixels.
    int CaptionHeight = 24;
    // Width of the sizing border around the window in pixels.
    int BorderWidth = 4;
    // Caption gradient of the active window, top and bottom, and its text.
    QColor ActiveCaptionTop { 0x3d, 0x61, 0x89 };
    QColor ActiveCaptionBottom { 0x2b, 0x47, 0x68 };
    QColor ActiveCaptionText { Qt::white };
    // The same for an inactive window.
    QColor InactiveCaptionTop { 0x8a, 0x9b, 0xb0 };
    QColor InactiveCaptionBottom { 0x74, 0x86, 0x9c };
    QColor InactiveCaptionText { 0xe8, 0xed, 0xf2 };
    // Border of the active and of an inactive window.
    QColor ActiveBorder { 0x2b, 0x47, 0x68 };
    QColor InactiveBorder { 0x74, 0x86, 0x9c };
    // Caption buttons: background under the mouse, while pressed, and the glyph.
    QColor ButtonHover { 0x5a, 0x7f, 0xa8 };
    QColor ButtonDown { 0x1e, 0x34, 0x50 };
    QColor ButtonGlyph { Qt::white };
    // Font of the caption text.
    TFont CaptionFont { "Arial", 15, clWhite, true };
};

// One skin: its named control elements (each with an optional font), the style sheet that draws them
// and the frame's colours. Widgets carry their element in the dynamic property "skin", which the style
// sheet's selectors match ([skin="combobox"]); an element the skin does not list is not carried, so the
// control draws plain.
//
// A description is INI text: section [Skin] with Name; section [Elements] with List, the element names
// separated by commas; one optional section per element with FontName, FontHeight and FontColor
// (#rrggbb); section [Frame] with the keys of TSkinFrame (colours as #rrggbb).
class TSkin {
public:
    // The empty skin: no elements, no style sheet.
    TSkin() = default;
    // Reads a description (malformed parts fall back to the defaults) and takes its style sheet.
    static TSkin FromDescription(std::string_view description, std::string styleSheet);

    // The skin's name.
    const std::string& Name() const { return m_name; }
    // True when the skin has no elements.
    bool Empty() const { return m_elements.empty(); }
    // True when the skin lists the element.
    bool HasElement(std::string_view element) const;
    // The element's font, when the skin gives one.
    std::optional<TFont> ElementFont(std::string_view element) const;
    // The style sheet that draws the elements.
    const std::string& StyleSheet() const { return m_styleSheet; }
    // The frame's colours and sizes.
    const TSkinFrame& Frame() const { return m_frame; }

private:
    std::string m_name;
    std::map<std::string, std::optional<TFont>, std::less<>> m_elements;
    std::string m_styleSheet;
    TSkinFrame m_frame;
};

} // namespace clientpick
