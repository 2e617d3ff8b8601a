/*
 * Keeps a menu entry's name, caption and enabled state in step with the QAction that shows it.
 * When Qt triggers the action, the call goes through the application's Dispatch to Click, which
 * runs the handler if one is set.
 */
#include "framework/TMenuItem.h"

#include "framework/TApplication.h"
#include "framework/TextConv.h"

#include <QAction>

namespace clientpick {

TMenuItem::TMenuItem()
    : m_action(std::make_unique<QAction>())
{
    Application().EnsureQtApplication();
    QObject::connect(
        m_action.get(), &QAction::triggered, m_action.get(), [this] { Application().Dispatch([this] { Click(); }); });
}

TMenuItem::~TMenuItem()
{
    // The action goes first, so that a menu that still lists it no longer reaches this item.
    m_action.reset();
}

void TMenuItem::SetName(const std::string& name)
{
    TComponent::SetName(name);
    // Name() is read back instead of using the argument, so the objectName follows the name the
    // base class kept.
    m_action->setObjectName(ToQString(Name()));
}

void TMenuItem::SetCaption(const std::string& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_action->setText(ToQString(caption));
}

void TMenuItem::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_action->setEnabled(enabled);
}

void TMenuItem::Click()
{
    if (OnClick)
        OnClick(*this);
}

} // namespace clientpick
