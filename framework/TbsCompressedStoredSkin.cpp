/*
 * Packs a built-in skin's style sheet and description into one compressed block, and splits the
 * inflated block at its first zero byte on each call of Skin().
 */
#include "framework/TbsCompressedStoredSkin.h"

#include "framework/TbsStoredSkin.h"

namespace clientpick {

void TbsCompressedStoredSkin::SetFileName(const std::string& fileName)
{
    m_fileName = fileName;
    // Emptied before the read, so a name that cannot be read leaves no block of the previous skin
    // behind.
    m_block.clear();
    std::string description;
    std::string styleSheet;
    if (!TbsStoredSkin::ReadBuiltIn(fileName, description, styleSheet))
        return;
    // The style sheet first, a zero byte, then the description.
    QByteArray plain = QByteArray::fromStdString(styleSheet);
    plain.append('\0');
    plain.append(QByteArray::fromStdString(description));
    m_block = qCompress(plain, 9);
}

TSkin TbsCompressedStoredSkin::Skin() const
{
    if (m_block.isEmpty())
        return {};
    const QByteArray plain = qUncompress(m_block);
    // For "ab", zero, "cd" this gives 2, and the description starts at 3 with length 5 - 2 - 1 =
    // 2.
    const qsizetype zero = plain.indexOf('\0');
    if (zero < 0)
        return {};
    return TSkin::FromDescription(std::string_view(plain.constData() + zero + 1, size_t(plain.size() - zero - 1)),
        plain.left(zero).toStdString());
}

} // namespace clientpick
