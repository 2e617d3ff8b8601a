#pragma once

#include "framework/TComponent.h"

#include <memory>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

namespace clientpick {

class TMenuItem;

// A popup menu: its items in order. It has no skin of its own and takes the look of the form it opens
// in. Choosing an item runs that item's OnClick; dismissing the menu runs nothing.
class TbsSkinPopupMenu : public TComponent {
public:
    // An empty menu.
    TbsSkinPopupMenu();
    ~TbsSkinPopupMenu() override;
    // Sets the component name, which the menu's widget carries as its objectName.
    void SetName(const std::string& name) override;

    // Appends an item (owned elsewhere, usually by the form).
    void Add(TMenuItem& item);
    // The number of items.
    int Count() const { return static_cast<int>(m_items.size()); }
    // The item at index; EListError "List index out of bounds (%d)".
    TMenuItem* Items(int index) const;

    // Opens the menu at a screen position, under the given widget's look, and returns when it closed.
    void Popup(const QPoint& position, QWidget* lookParent = nullptr);
    // The Qt menu.
    QMenu& Menu() const { return *m_menu; }
    // Makes the menu open in the look of that widget's form (its style sheet).
    void SetLookParent(QWidget* parent);

protected:
    void Notification(TComponent& component) override;

private:
    std::unique_ptr<QMenu> m_menu;
    std::vector<TMenuItem*> m_items;
};

} // namespace clientpick
