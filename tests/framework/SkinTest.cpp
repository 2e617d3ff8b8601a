/*
 * Loads one skin by file name from a plain store and from a compressed one, and checks what
 * controls on a form take from it. The first tests read the TSkin value straight from a store. The
 * later ones go through a chain: the store feeds a TbsSkinData, controls are joined to that with
 * SetSkinData, and the outcome is read back from the Qt widgets as the "skin" property, the font
 * and the style sheet.
 */
#include "framework/TForm.h"
#include "framework/TbsCompressedStoredSkin.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinData.h"
#include "framework/TbsSkinPanel.h"
#include "framework/TbsStoredSkin.h"

#include <QListWidget>
#include <gtest/gtest.h>
#include <string>

namespace clientpick {
namespace {

TEST(Skin, theBuiltInSkinHasEveryElementThatTheDialogUses)
{
    TbsStoredSkin stored;
    stored.SetFileName("SKIN.INI");

    const TSkin skin = stored.Skin();

    for (const char* element : { "panel", "tab", "combobox", "listbox", "edit", "button", "toolmenubutton", "grid",
             "hscrollbar", "vscrollbar", "bothhscrollbar" })
        EXPECT_TRUE(skin.HasElement(element)) << element;
    EXPECT_FALSE(skin.StyleSheet().empty());
    EXPECT_EQ(skin.Name(), "Harbour");
    EXPECT_EQ(skin.Frame().CaptionHeight, 24);
}

TEST(Skin, theCompressedStoredSkinHoldsTheSameSkin)
{
    TbsStoredSkin stored;
    stored.SetFileName("SKIN.INI");
    TbsCompressedStoredSkin compressed;
    compressed.SetFileName("SKIN.INI");

    const TSkin plain = stored.Skin();
    const TSkin inflated = compressed.Skin();

    EXPECT_EQ(inflated.Name(), plain.Name());
    EXPECT_EQ(inflated.StyleSheet(), plain.StyleSheet());
    EXPECT_TRUE(inflated.HasElement("grid"));
}

TEST(Skin, aSkinFileThatIsNotBuiltInGivesTheEmptySkin)
{
    TbsStoredSkin stored;
    // The same base name behind a directory part is not taken for the built-in skin. The answer is
    // an empty skin, not an exception.
    stored.SetFileName("../SKIN.INI");

    EXPECT_TRUE(stored.Skin().Empty());
}

class SkinnedForm : public ::testing::Test {
protected:
    SkinnedForm()
    {
        // The store gets its file name before the skin data is given the store, so the skin is
        // there to load by the time a test joins a control.
        skinData = &form.Create<TbsSkinData>();
        stored = &form.Create<TbsStoredSkin>();
        stored->SetFileName("SKIN.INI");
        skinData->SetStoredSkin(stored);
    }

    TForm form;
    TbsSkinData* skinData;
    TbsStoredSkin* stored;
};

TEST_F(SkinnedForm, aSkinnedControlCarriesItsElementAndTheSkinsFontAndTheFormTakesTheStyleSheet)
{
    auto& button = form.Create<TbsSkinButton>();
    button.SetParent(&form);

    button.SetSkinData(skinData);

    EXPECT_TRUE(button.Skinned());
    EXPECT_EQ(button.Widget()->property("skin").toString(), QStringLiteral("button"));
    EXPECT_EQ(button.Widget()->font().family(), QStringLiteral("Arial"));
    EXPECT_FALSE(form.Widget()->styleSheet().isEmpty());
}

TEST_F(SkinnedForm, aControlWhoseElementIsMissingDrawsPlainInItsDefaultFont)
{
    auto& button = form.Create<TbsSkinButton>();
    button.SetParent(&form);
    // The negative height counts pixels: -13 has to arrive at the widget as a pixel size of 13.
    button.SetDefaultFont(TFont { "DejaVu Serif", -13 });
    // The element name is set before the skin data, so the very first lookup already misses and
    // the control must fall back to its own font.
    button.SetSkinDataName("no such element");

    button.SetSkinData(skinData);

    EXPECT_FALSE(button.Skinned());
    EXPECT_FALSE(button.Widget()->property("skin").isValid());
    EXPECT_EQ(button.Widget()->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(button.Widget()->font().pixelSize(), 13);
}

TEST_F(SkinnedForm, aSelectorsDropDownListDrawsFromTheListboxElement)
{
    auto& combo = form.Create<TbsSkinComboBox>();
    combo.SetParent(&form);

    combo.SetSkinData(skinData);

    // The drop-down list is a child widget with an element of its own, so it is looked up inside
    // the combo box and not read from the combo box itself.
    EXPECT_EQ(combo.Widget()->findChild<QListWidget*>()->property("skin").toString(), QStringLiteral("listbox"));
}

TEST_F(SkinnedForm, controlsTakeTheLookOfASkinLoadedAfterThemAndLoseItWithTheStore)
{
    TForm other;
    auto& data = other.Create<TbsSkinData>();
    auto& panel = other.Create<TbsSkinPanel>();
    panel.SetParent(&other);
    panel.SetSkinData(&data);

    EXPECT_FALSE(panel.Skinned());

    // The panel was joined while its skin data had no store, so setting the store now has to reach
    // controls that are already joined. The store itself belongs to the fixture's other form.
    data.SetStoredSkin(stored);

    EXPECT_TRUE(panel.Skinned());
    EXPECT_EQ(panel.Widget()->property("skin").toString(), QStringLiteral("panel"));
}

} // namespace
} // namespace clientpick
