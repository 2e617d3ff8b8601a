#include "framework/TbsSkinMenuSpeedButton.h"

#include "framework/TApplication.h"
#include "framework/TWinControl.h"
#include "framework/TbsSkinPopupMenu.h"
#include "framework/TextConv.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace clientpick {

namespace {

QToolButton& Button(const TControl& control)
{
    return static_cast<QToolButton&>(*control.Widget());
}

// Watches the key presses of the controls that open the button's menu.
class MenuKeys : public QObject {
public:
    MenuKeys(QObject* parent, std::function<void()> open)
        : QObject(parent)
        , m_open(std::move(open))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Down && modifiers == Qt::AltModifier)
                || (key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)) {
                m_open();
                return true;
            }
        }
        // The menu key stands for this menu here, not for the edit's own context menu.
        if (event->type() == QEvent::ContextMenu
            && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return true;
        return false;
    }

private:
    std::function<void()> m_open;
};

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

void TbsSkinMenuSpeedButton::DropDown(bool firstChosen)
{
    QToolButton& button = Button(*this);
    QMenu* menu = button.menu();
    if (!menu || !button.isVisible() || !button.isEnabled())
        return;
    if (firstChosen) {
        // Chosen once the menu is up: Qt clears the active item while it opens a menu.
        const QPointer<QMenu> shown(menu);
        QTimer::singleShot(0, menu, [shown] {
            if (shown && shown->isVisible() && !shown->activeAction() && !shown->actions().isEmpty())
                shown->setActiveAction(shown->actions().first());
        });
    }
    // Held down while the menu is open, as under the mouse.
    const QPointer<QToolButton> held(&button);
    button.setDown(true);
    button.showMenu();
    if (held)
        held->setDown(false);
}

void TbsSkinMenuSpeedButton::AddMenuKeyControl(TWinControl& control)
{
    if (!m_keys)
        m_keys = new MenuKeys(Widget(), [this] { Application().Dispatch([this] { DropDown(true); }); });
    for (QWidget* widget : { control.Widget(), control.FocusWidget() }) {
        if (widget)
            widget->installEventFilter(m_keys);
    }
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
