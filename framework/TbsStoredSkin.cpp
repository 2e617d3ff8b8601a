/*
 * Reads skin descriptions and style sheets from resources compiled into the program. Skin passes
 * its file name to ReadBuiltIn, which loads the description, looks up the style sheet it names and
 * loads that too.
 */
#include "framework/TbsStoredSkin.h"

#include "framework/IniFile_p.h"
#include "framework/TextConv.h"

#include <QFile>

// The framework's resources live in a static library, whose initialiser the linker would drop.
static void InitFrameworkResources()
{
    // Q_INIT_RESOURCE has to be used outside any namespace, hence this global function.
    Q_INIT_RESOURCE(framework);
}

namespace clientpick {

namespace {

std::string ReadResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

} // namespace

bool TbsStoredSkin::ReadBuiltIn(const std::string& fileName, std::string& description, std::string& styleSheet)
{
    // A static local runs its initialiser once, before the first resource is opened.
    static const bool initialised = (InitFrameworkResources(), true);
    (void)initialised;
    description.clear();
    styleSheet.clear();
    if (fileName.empty() || fileName.find('/') != std::string::npos)
        return false;
    description = ReadResource(QStringLiteral(":/clientpick/skins/") + ToQString(fileName));
    // A missing resource and an empty one both count as no skin.
    if (description.empty())
        return false;
    const detail::IniDocument document(description);
    const std::string sheet = document.Value("Skin", "StyleSheet").value_or("");
    // A description without a usable sheet name still succeeds, with an empty styleSheet.
    if (!sheet.empty() && sheet.find('/') == std::string::npos)
        styleSheet = ReadResource(QStringLiteral(":/clientpick/skins/") + ToQString(sheet));
    return true;
}

TSkin TbsStoredSkin::Skin() const
{
    std::string description;
    std::string styleSheet;
    if (!ReadBuiltIn(m_fileName, description, styleSheet))
        return {};
    return TSkin::FromDescription(description, std::move(styleSheet));
}

} // namespace clientpick
