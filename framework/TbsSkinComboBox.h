#pragma once

#include "framework/TWinControl.h"

#include <string>
#include <vector>

namespace clientpick {

namespace detail {
class ComboBoxView;
class ComboBoxPopup;
} // namespace detail

// A selector with a fixed list (element "combobox"; its drop-down list uses "listbox"): the operator
// chooses one of its entries and cannot type. State: the entries (Items), the index of the selected
// entry (ItemIndex, -1 for none) and the shown text (Text), which is the design text until the first
// choice and then always the text of the chosen entry.
//
// Events: OnChange runs exactly when the shown text changes and never while the design loads.
// - Items.Clear() and Items.Add() raise nothing and leave the text as it is.
// - SetItemIndex(i) from code, for an entry i: selects it and, when its text differs from the shown
//   one, shows it and runs OnChange inside the call, before it returns (an error of the handler
//   passes to the caller). SetItemIndex(-1) selects nothing, keeps the text and raises nothing; an
//   index beyond the last entry (or below -1) changes nothing and raises nothing.
// - The operator chooses with the mouse in the drop-down list, with Enter on the highlighted entry of
//   the open list, with Up or Left (previous entry) and Down or Right (next entry; from no selection,
//   the first), nothing happening at either end, and with the mouse wheel while the list is closed.
//   Alt+Down opens the list, Esc (or Alt+Up, or a click elsewhere) closes it without a choice. Each
//   choice, each arrow step and each wheel step included, runs OnChange once when it changes the text;
//   an error of the handler goes to the exception display.
class TbsSkinComboBox : public TWinControl {
public:
    // The entries of the list.
    class TItems {
    public:
        // Removes every entry; the index becomes -1, the text stays, nothing is raised.
        void Clear();
        // Appends an entry at the end; nothing is raised.
        void Add(const std::string& text);
        // The number of entries.
        int Count() const { return static_cast<int>(m_entries.size()); }
        // The entry at index; EListError "List index out of bounds (%d)".
        const std::string& Strings(int index) const;
        // Same as Strings(index).
        const std::string& operator[](int index) const { return Strings(index); }

    private:
        friend class TbsSkinComboBox;
        explicit TItems(TbsSkinComboBox& owner)
            : m_owner(owner)
        {
        }
        TbsSkinComboBox& m_owner;
        std::vector<std::string> m_entries;
    };

    // An empty selector that is a tab stop, skinned from "combobox" once SkinData is set.
    TbsSkinComboBox();
    // Closes the drop-down list first.
    ~TbsSkinComboBox() override;

    // The entries.
    TItems& Items() { return m_items; }
    // The entries.
    const TItems& Items() const { return m_items; }
    // The index of the selected entry, or -1.
    int ItemIndex() const { return m_itemIndex; }
    // Selects an entry from code (see above for the event).
    void SetItemIndex(int index);
    // The shown text.
    const std::string& Text() const { return m_text; }
    // Puts a text in place of the shown one (the design text); OnChange runs when it changes.
    void SetText(const std::string& text);

    // How many entries the drop-down list shows at a time; 8 by default.
    int DropDownCount() const { return m_dropDownCount; }
    // Sets DropDownCount.
    void SetDropDownCount(int count) { m_dropDownCount = count < 1 ? 1 : count; }
    // Whether the drop-down list is open.
    bool DroppedDown() const;
    // Opens or closes the drop-down list (closing makes no choice).
    void SetDroppedDown(bool droppedDown);

    // Runs when the shown text changes (see above).
    TNotifyEvent OnChange;

    QWidget* FocusWidget() const override { return Widget(); }

protected:
    // Runs OnChange, except while the design loads.
    virtual void Change();
    void UpdateLook() override;

private:
    friend class detail::ComboBoxView;
    friend class detail::ComboBoxPopup;

    detail::ComboBoxView& View() const;
    void ShowText(const std::string& text);
    void Choose(int index);
    void Step(int delta);
    void ItemsCleared();

    TItems m_items { *this };
    int m_itemIndex = -1;
    std::string m_text;
    int m_dropDownCount = 8;
    detail::ComboBoxPopup* m_popup = nullptr; // owned by the view
};

} // namespace clientpick
