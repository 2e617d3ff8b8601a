#pragma once

#include "framework/TControl.h"

namespace clientpick {

class TbsSkinPopupMenu;
class TWinControl;

// A speed button that opens a popup menu (element "toolmenubutton"). Pressing the left mouse button
// on it holds it down and opens the menu at once, under the button; when the menu closes the button
// is released. It raises no click event of its own and never takes the focus; the keyboard reaches the
// menu from the controls given to AddMenuKeyControl instead, where Alt+Down and the menu key open it
// with its first item chosen, for the arrow keys and Enter.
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
    // Opens the menu under the button, held down, as a press of the mouse does; returns once the menu
    // closed. With firstChosen the menu's first item is chosen at once, as for a key.
    void DropDown(bool firstChosen);
    // Makes Alt+Down and the menu key, pressed in control, open the menu with its first item chosen.
    void AddMenuKeyControl(TWinControl& control);

protected:
    void CaptionChanged() override;
    void Notification(TComponent& component) override;

private:
    TbsSkinPopupMenu* m_popupMenu = nullptr;
    QObject* m_keys = nullptr;
};

} // namespace clientpick
