/*
 * Wraps a Qt menu around items that are owned elsewhere. Add puts an item in the list and its
 * action in the menu, and registers to hear of the item's end, upon which Notification drops it
 * from the list. The menu can be placed under another widget to take on its style sheet.
 */
#include "framework/TbsSkinPopupMenu.h"

#include "framework/TApplication.h"
#include "framework/TMenuItem.h"
#include "framework/TextConv.h"

#include "protocol/Errors.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

namespace clientpick {

TbsSkinPopupMenu::TbsSkinPopupMenu()
{
    // Qt cannot create a widget such as QMenu before the application object exists.
    Application().EnsureQtApplication();
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("popupmenu"));
}

TbsSkinPopupMenu::~TbsSkinPopupMenu()
{
    NotifyFree();
    // A menu that sits under a widget of the form would be freed by Qt with it: take it back first.
    if (m_menu)
        m_menu->setParent(nullptr);
}

void TbsSkinPopupMenu::SetName(const std::string& name)
{
    TComponent::SetName(name);
    m_menu->setObjectName(ToQString(Name()));
}

void TbsSkinPopupMenu::Add(TMenuItem& item)
{
    // An item that is already present keeps its place and is not registered twice.
    if (std::find(m_items.begin(), m_items.end(), &item) != m_items.end())
        return;
    m_items.push_back(&item);
    item.FreeNotification(*this);
    m_menu->addAction(&item.Action());
}

TMenuItem* TbsSkinPopupMenu::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_items[static_cast<size_t>(index)];
}

void TbsSkinPopupMenu::SetLookParent(QWidget* parent)
{
    // The one-argument setParent would clear the window type and embed the menu in the parent;
    // passing the current flags keeps it a popup window.
    if (m_menu->parentWidget() != parent)
        m_menu->setParent(parent, m_menu->windowFlags());
}

void TbsSkinPopupMenu::Popup(const QPoint& position, QWidget* lookParent)
{
    if (lookParent)
        SetLookParent(lookParent);
    m_menu->exec(position);
}

void TbsSkinPopupMenu::Notification(TComponent& component)
{
    const auto found = std::find(m_items.begin(), m_items.end(), &component);
    if (found == m_items.end())
        return;
    m_items.erase(found);
}

} // namespace clientpick
