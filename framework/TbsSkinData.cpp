/*
 * Keeps one current skin and a list of callbacks to run when it is replaced. Both stored-skin
 * setters remember their source, register to hear of its end and pass its skin to LoadSkin, so the
 * latest load decides the look, whichever way it came.
 */
#include "framework/TbsSkinData.h"

#include "framework/TbsCompressedStoredSkin.h"
#include "framework/TbsStoredSkin.h"

#include <algorithm>

namespace clientpick {

TbsSkinData::~TbsSkinData()
{
    NotifyFree();
}

void TbsSkinData::LoadSkin(TSkin skin)
{
    m_skin = std::move(skin);
    // Loops over a copy, because a callback that calls AddClient or RemoveClient would invalidate
    // iterators into m_clients.
    const std::vector<Client> clients = m_clients;
    for (const Client& client : clients)
        client.skinChanged();
}

void TbsSkinData::SetStoredSkin(TbsStoredSkin* storedSkin)
{
    if (m_storedSkin)
        m_storedSkin->RemoveFreeNotification(*this);
    m_storedSkin = storedSkin;
    if (!m_storedSkin)
        return;
    m_storedSkin->FreeNotification(*this);
    LoadSkin(m_storedSkin->Skin());
}

void TbsSkinData::SetCompressedStoredSkin(TbsCompressedStoredSkin* storedSkin)
{
    if (m_compressedStoredSkin)
        m_compressedStoredSkin->RemoveFreeNotification(*this);
    m_compressedStoredSkin = storedSkin;
    if (!m_compressedStoredSkin)
        return;
    m_compressedStoredSkin->FreeNotification(*this);
    LoadSkin(m_compressedStoredSkin->Skin());
}

void TbsSkinData::AddClient(TComponent& client, std::function<void()> skinChanged)
{
    // Removing first keeps one entry per component: a second call replaces the callback instead of
    // adding another.
    RemoveClient(client);
    m_clients.push_back(Client { &client, std::move(skinChanged) });
}

void TbsSkinData::RemoveClient(TComponent& client)
{
    std::erase_if(m_clients, [&](const Client& entry) { return entry.component == &client; });
}

void TbsSkinData::Notification(TComponent& component)
{
    // The skin stays loaded when the component that delivered it goes.
    if (&component == m_storedSkin)
        m_storedSkin = nullptr;
    if (&component == m_compressedStoredSkin)
        m_compressedStoredSkin = nullptr;
}

} // namespace clientpick
