#pragma once

#include "framework/TControl.h"

namespace clientpick {

class TbsSkinPopupMenu;

// A speed button that opens a popup menu (element "toolmenubutton"). Pressing the left mouse button
// on it holds it down and opens the menu at once, under the button; when the menu closes the button
// is released. It raises no click event of its own and never takes the focus, so the menu cannot be
// reached with the keyboard.
class TbsSkinMenuSpeedButton : public TControl {
public:
    // A button without a menu, skinned from "toolmenubutton" once SkinData is set.
    TbsSkinMenuSpeedButton();
    ~TbsSkinMenuSpeedButton() override;

    // The menu that the button opens, or null.
    TbsSkinPopupMenu* SkinPopupMenu() const { return m_popupMenu; }
    // Sets the menu.
    void SetSkinPopupMenu(TbsSkinPopupMenu* popupMenu);
    // Whether the button is held down now (while its menu is open).
    bool Down() const;

protected:
    void CaptionChanged() override;
    void Notification(TComponent& component) override;

private:
    TbsSkinPopupMenu* m_popupMenu = nullptr;
};

} // namespace clientpick
