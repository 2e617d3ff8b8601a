#pragma once

#include "framework/TComponent.h"
#include "framework/TSkin.h"

#include <QByteArray>
#include <string>

namespace clientpick {

// The same built-in skin as TbsStoredSkin, kept as one zlib-compressed block (style sheet, then the
// description) that is inflated when the skin is loaded.
class TbsCompressedStoredSkin : public TComponent {
public:
    TbsCompressedStoredSkin() = default;

    // The name of the built-in skin description.
    const std::string& FileName() const { return m_fileName; }
    // Chooses the built-in skin and compresses it into the block.
    void SetFileName(const std::string& fileName);

    // The skin, inflated from the block; the empty skin when the block is empty or damaged.
    TSkin Skin() const;

private:
    std::string m_fileName;
    QByteArray m_block;
};

} // namespace clientpick
