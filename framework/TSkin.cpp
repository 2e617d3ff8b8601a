/*
 * Turns the ini-style text of a skin description into a TSkin and answers lookups of its elements.
 * FromDescription reads the name, then the listed elements with their optional fonts, then the
 * frame's sizes, colours and caption font. A missing or unreadable number or colour leaves the
 * default already in place, so a partial description still gives a complete skin. The style sheet
 * is stored as given, without being parsed.
 */
#include "framework/TSkin.h"

#include "framework/IniFile_p.h"
#include "framework/TextConv.h"

#include <charconv>

namespace clientpick {

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

class DescriptionReader {
public:
    explicit DescriptionReader(std::string_view description)
        : m_document(description)
    {
    }

    std::optional<std::string> Text(std::string_view section, std::string_view key) const
    {
        return m_document.Value(section, key);
    }

    // Writes to target only when the whole value is a decimal integer that fits an int: "24" is
    // taken, while "24px" or an overflowing number leaves the caller's preset value.
    void Number(std::string_view section, std::string_view key, int& target) const
    {
        const auto text = m_document.Value(section, key);
        if (!text)
            return;
        int value = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (error == std::errc() && end == text->data() + text->size())
            target = value;
    }

    void Colour(std::string_view section, std::string_view key, QColor& target) const
    {
        const auto text = m_document.Value(section, key);
        if (!text)
            return;
        const QColor colour(ToQString(*text));
        if (colour.isValid())
            target = colour;
    }

private:
    detail::IniDocument m_document;
};

// Puts red in the lowest byte and drops alpha: #FF8000 gives 0xFF | 0x80 << 8 | 0, which is
// 0x0080FF.
TColor ToTColor(const QColor& colour)
{
    return TColor(colour.red()) | (TColor(colour.green()) << 8) | (TColor(colour.blue()) << 16);
}

} // namespace

TSkin TSkin::FromDescription(std::string_view description, std::string styleSheet)
{
    const DescriptionReader reader(description);
    TSkin skin;
    skin.m_name = reader.Text("Skin", "Name").value_or("");
    skin.m_styleSheet = std::move(styleSheet);

    std::string_view list;
    // list and name are views into this string, so it has to stay alive until the loop ends.
    const std::string listText = reader.Text("Elements", "List").value_or("");
    list = listText;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view name = Trim(list.substr(0, comma));
        // The last entry has no comma, so it takes the rest of the text and empties the list,
        // which ends the loop. "a, ,b" yields "a", an empty name that is skipped, and "b".
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (name.empty())
            continue;
        std::optional<TFont> font;
        // FontName decides whether the element has a font at all; without it, FontHeight and
        // FontColor are not read and the element is stored with an empty font.
        if (auto family = reader.Text(name, "FontName")) {
            TFont elementFont { *family, 14, clWindowText };
            reader.Number(name, "FontHeight", elementFont.Height);
            QColor colour = ToQColor(clWindowText);
            reader.Colour(name, "FontColor", colour);
            elementFont.Color = ToTColor(colour);
            font = elementFont;
        }
        skin.m_elements.emplace(std::string(name), font);
    }

    TSkinFrame& frame = skin.m_frame;
    reader.Number("Frame", "CaptionHeight", frame.CaptionHeight);
    reader.Number("Frame", "BorderWidth", frame.BorderWidth);
    reader.Colour("Frame", "ActiveCaptionTop", frame.ActiveCaptionTop);
    reader.Colour("Frame", "ActiveCaptionBottom", frame.ActiveCaptionBottom);
    reader.Colour("Frame", "ActiveCaptionText", frame.ActiveCaptionText);
    reader.Colour("Frame", "InactiveCaptionTop", frame.InactiveCaptionTop);
    reader.Colour("Frame", "InactiveCaptionBottom", frame.InactiveCaptionBottom);
    reader.Colour("Frame", "InactiveCaptionText", frame.InactiveCaptionText);
    reader.Colour("Frame", "ActiveBorder", frame.ActiveBorder);
    reader.Colour("Frame", "InactiveBorder", frame.InactiveBorder);
    reader.Colour("Frame", "ButtonHover", frame.ButtonHover);
    reader.Colour("Frame", "ButtonDown", frame.ButtonDown);
    reader.Colour("Frame", "ButtonGlyph", frame.ButtonGlyph);
    if (auto family = reader.Text("Frame", "CaptionFontName"))
        frame.CaptionFont.Name = *family;
    reader.Number("Frame", "CaptionFontHeight", frame.CaptionFont.Height);
    // Has to follow the reading of ActiveCaptionText, or the font would keep that colour's
    // default.
    frame.CaptionFont.Color = ToTColor(frame.ActiveCaptionText);
    return skin;
}

bool TSkin::HasElement(std::string_view element) const
{
    return m_elements.find(element) != m_elements.end();
}

// An empty result means either an unknown element or a listed one without a font; HasElement tells
// the two apart.
std::optional<TFont> TSkin::ElementFont(std::string_view element) const
{
    const auto found = m_elements.find(element);
    return found == m_elements.end() ? std::nullopt : found->second;
}

} // namespace clientpick
