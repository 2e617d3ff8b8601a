#pragma once

#include "framework/TComponent.h"
#include "framework/TSkin.h"

#include <functional>
#include <vector>

namespace clientpick {

class TbsStoredSkin;
class TbsCompressedStoredSkin;

// The skin store of a form: it holds the one skin that the form's skinned controls and its frame draw
// from. Assigning a stored skin loads that skin at once; every control bound to the store then takes
// the new look.
class TbsSkinData : public TComponent {
public:
    TbsSkinData() = default;
    // Leaves the controls bound to it with the plain look.
    ~TbsSkinData() override;

    // The loaded skin; the empty skin until one is assigned.
    const TSkin& Skin() const { return m_skin; }
    // Replaces the skin and re-applies it to every bound control.
    void LoadSkin(TSkin skin);

    // The stored skin assigned last, or null.
    TbsStoredSkin* StoredSkin() const { return m_storedSkin; }
    // Assigns a stored skin and loads it.
    void SetStoredSkin(TbsStoredSkin* storedSkin);
    // The compressed stored skin assigned last, or null.
    TbsCompressedStoredSkin* CompressedStoredSkin() const { return m_compressedStoredSkin; }
    // Assigns a compressed stored skin and loads it.
    void SetCompressedStoredSkin(TbsCompressedStoredSkin* storedSkin);

    // A component starts drawing from this store: skinChanged runs whenever another skin is loaded.
    void AddClient(TComponent& client, std::function<void()> skinChanged);
    // A component stops drawing from this store.
    void RemoveClient(TComponent& client);

protected:
    void Notification(TComponent& component) override;

private:
    TSkin m_skin;
    TbsStoredSkin* m_storedSkin = nullptr;
    TbsCompressedStoredSkin* m_compressedStoredSkin = nullptr;
    struct Client {
        TComponent* component;
        std::function<void()> skinChanged;
    };
    std::vector<Client> m_clients;
};

} // namespace clientpick
