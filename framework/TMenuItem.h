#pragma once

#include "framework/TComponent.h"

#include <memory>
#include <string>

class QAction;

namespace clientpick {

// An entry of a popup menu: choosing it runs OnClick.
class TMenuItem : public TComponent {
public:
    // An item with an empty caption.
    TMenuItem();
    ~TMenuItem() override;
    // Sets the component name, which the item's action carries as its objectName.
    void SetName(const std::string& name) override;

    // The text of the entry.
    const std::string& Caption() const { return m_caption; }
    // Sets the text.
    void SetCaption(const std::string& caption);
    // Whether the entry can be chosen. On by default.
    bool Enabled() const { return m_enabled; }
    // Sets Enabled.
    void SetEnabled(bool enabled);

    // Runs when the operator chooses the entry.
    TNotifyEvent OnClick;
    // Runs OnClick as a choice of the operator would.
    void Click();

    // The Qt action that stands for the entry in a menu.
    QAction& Action() const { return *m_action; }

private:
    std::string m_caption;
    bool m_enabled = true;
    std::unique_ptr<QAction> m_action;
};

} // namespace clientpick
