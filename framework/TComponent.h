#pragma once

#include "framework/TObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clientpick {

// A named part of a design. A component may own others: they are created through Create() and freed
// with their owner, the last created first, so children always go before the parents they sit in.
class TComponent : public TObject {
public:
    TComponent() = default;
    // Frees the owned components, the last created first.
    ~TComponent() override;

    // The component name ("bsSkinComboBox1"); the empty name until the design gives one.
    const std::string& Name() const { return m_name; }
    // Sets the component name; controls pass it on as the objectName of their widget.
    virtual void SetName(const std::string& name);

    // The component that frees this one, or null for a free-standing component.
    TComponent* Owner() const { return m_owner; }
    // How many components this one owns.
    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    // The owned component at index, in creation order; EListError "List index out of bounds (%d)".
    TComponent* Components(int index) const;
    // The owned component of that name (compared without regard to ASCII case), or null.
    TComponent* FindComponent(std::string_view name) const;

    // Creates a component of kind T owned by this one and returns it; it lives until this one is freed.
    template <class T, class... Args> T& Create(Args&&... args)
    {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& result = *component;
        InsertComponent(std::move(component));
        return result;
    }

    // True while the design of this component (or of its owner) is being loaded; events that a
    // design must not raise check it.
    bool Loading() const;

    // Asks for watcher.Notification(*this) when this component is freed, so that the watcher can drop
    // its reference (a control's skin store, a grid's scroll bars). Freeing the watcher first cancels it.
    void FreeNotification(TComponent& watcher);
    // Cancels an earlier FreeNotification(watcher).
    void RemoveFreeNotification(TComponent& watcher);

protected:
    // Runs on a watcher when a component that it watches is being freed (see FreeNotification); only
    // the address of `component` may be used, its own destructor is already running.
    virtual void Notification(TComponent& component) { (void)component; }
    // Tells the watchers that this component goes, and stops watching others; idempotent. A class whose
    // destructor tears down what its watchers may look at calls this first.
    void NotifyFree();
    // Runs once on every owned component, owner last, when the loading of the design has ended.
    virtual void Loaded() { }
    // Starts or ends the loading state of this component and of everything it owns.
    void SetLoading(bool loading) { m_loading = loading; }
    // Runs Loaded() on everything owned (depth first, in creation order), then on this one.
    void NotifyLoaded();
    // Frees the owned components now, the last created first. A class whose own members must outlive
    // its owned components calls this first in its destructor.
    void DestroyComponents();

private:
    void InsertComponent(std::unique_ptr<TComponent> component);

    std::string m_name;
    TComponent* m_owner = nullptr;
    std::vector<std::unique_ptr<TComponent>> m_components;
    std::vector<TComponent*> m_watchers; // told when this one goes
    std::vector<TComponent*> m_watched; // this one is among their watchers
    bool m_loading = false;
};

} // namespace clientpick
