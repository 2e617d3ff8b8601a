#pragma once

#include "framework/TComponent.h"
#include "framework/TSkin.h"

#include <string>

namespace clientpick {

// A skin kept inside the program: its description (FileName names it among the skins built into the
// framework, "SKIN.INI" for the framework's own skin) and the style sheet that the description names.
class TbsStoredSkin : public TComponent {
public:
    TbsStoredSkin() = default;

    // The name of the built-in skin description.
    const std::string& FileName() const { return m_fileName; }
    // Chooses the built-in skin description.
    void SetFileName(const std::string& fileName) { m_fileName = fileName; }

    // The skin, read from the built-in description; the empty skin when there is none of that name.
    TSkin Skin() const;

    // The description text and style sheet of a built-in skin, or empty texts.
    static bool ReadBuiltIn(const std::string& fileName, std::string& description, std::string& styleSheet);

private:
    std::string m_fileName;
};

} // namespace clientpick
