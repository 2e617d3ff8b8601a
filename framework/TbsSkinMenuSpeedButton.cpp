#include "framework/TbsSkinMenuSpeedButton.h"

#include "framework/TbsSkinPopupMenu.h"
#include "framework/TextConv.h"

#include <QMenu>
#include <QToolButton>

namespace clientpick {

namespace {

QToolButton& Button(const TControl& control)
{
    return static_cast<QToolButton&>(*control.Widget());
}

} // namespace

TbsSkinMenuSpeedButton::TbsSkinMenuSpeedButton()
    : TControl(std::make_unique<QToolButton>())
{
    QToolButton& button = Button(*this);
    button.setFocusPolicy(Qt::NoFocus);
    button.setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Qt's instant popup is exactly this button's behaviour: the press opens the menu under the button
    // and holds the button down until the menu closes; no click is emitted.
    button.setPopupMode(QToolButton::InstantPopup);
    MakeSkinnable("toolmenubutton");
    SetBounds(0, 0, 67, 25);
}

TbsSkinMenuSpeedButton::~TbsSkinMenuSpeedButton()
{
    SetSkinPopupMenu(nullptr);
}

void TbsSkinMenuSpeedButton::SetSkinPopupMenu(TbsSkinPopupMenu* popupMenu)
{
    if (popupMenu == m_popupMenu)
        return;
    if (m_popupMenu) {
        m_popupMenu->RemoveFreeNotification(*this);
        m_popupMenu->SetLookParent(nullptr);
    }
    m_popupMenu = popupMenu;
    if (m_popupMenu) {
        m_popupMenu->FreeNotification(*this);
        // Under the button the menu takes the look of the button's form.
        m_popupMenu->SetLookParent(Widget());
    }
    Button(*this).setMenu(m_popupMenu ? &m_popupMenu->Menu() : nullptr);
}

bool TbsSkinMenuSpeedButton::Down() const
{
    return Button(*this).isDown();
}

void TbsSkinMenuSpeedButton::CaptionChanged()
{
    Button(*this).setText(ToQString(Caption()));
}

void TbsSkinMenuSpeedButton::Notification(TComponent& component)
{
    TControl::Notification(component);
    if (&component == m_popupMenu) {
        m_popupMenu = nullptr;
        Button(*this).setMenu(nullptr);
    }
}

} // namespace clientpick
