/*
 * Runs the ownership tree of components and the watches between them. An owner holds its
 * components in creation order and frees them from the back. A watch is recorded on both sides, in
 * m_watchers and m_watched, so whichever component goes first can erase itself from the other.
 */
#include "framework/TComponent.h"

#include "protocol/Errors.h"

#include <algorithm>
#include <utility>

namespace clientpick {

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    // Folds only A to Z, by adding 32 ('B', 66, becomes 'b', 98); other bytes compare as they are,
    // whatever the locale.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
        return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
    });
}

} // namespace

TComponent::~TComponent()
{
    DestroyComponents();
    NotifyFree();
}

void TComponent::SetName(const std::string& name)
{
    m_name = name;
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_components[static_cast<size_t>(index)].get();
}

TComponent* TComponent::FindComponent(std::string_view name) const
{
    // Unnamed components hold the empty name, so without this test an empty search would return
    // the first of them.
    if (name.empty())
        return nullptr;
    for (const auto& component : m_components) {
        if (SameName(component->Name(), name))
            return component.get();
    }
    return nullptr;
}

bool TComponent::Loading() const
{
    return m_loading || (m_owner && m_owner->Loading());
}

void TComponent::FreeNotification(TComponent& watcher)
{
    if (&watcher == this || std::find(m_watchers.begin(), m_watchers.end(), &watcher) != m_watchers.end())
        return;
    m_watchers.push_back(&watcher);
    watcher.m_watched.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent& watcher)
{
    std::erase(m_watchers, &watcher);
    std::erase(watcher.m_watched, this);
}

void TComponent::NotifyFree()
{
    for (TComponent* watched : std::exchange(m_watched, {}))
        std::erase(watched->m_watchers, this);
    // The watcher leaves both lists before it is called, and the loop tests the list afresh, so
    // Notification() may itself cancel watches.
    while (!m_watchers.empty()) {
        TComponent* watcher = m_watchers.back();
        m_watchers.pop_back();
        std::erase(watcher->m_watched, this);
        watcher->Notification(*this);
    }
}

void TComponent::NotifyLoaded()
{
    for (const auto& component : m_components)
        component->NotifyLoaded();
    Loaded();
}

void TComponent::DestroyComponents()
{
    // One at a time from the back: a component's destructor may still look at its earlier siblings.
    while (!m_components.empty()) {
        std::unique_ptr<TComponent> last = std::move(m_components.back());
        m_components.pop_back();
        last.reset();
    }
}

void TComponent::InsertComponent(std::unique_ptr<TComponent> component)
{
    component->m_owner = this;
    m_components.push_back(std::move(component));
}

} // namespace clientpick
