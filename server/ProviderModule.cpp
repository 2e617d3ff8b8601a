// The provider module's one exported entry point: a C table around ProviderServer, so that nothing
// but plain C crosses the module boundary and no C++ exception unwinds into the loader.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/ProviderModuleApi.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"

namespace {

using clientpick::server::ProviderServer;

void fill(ClientPickBuffer* buffer, const std::string& bytes)
{
    if (!buffer)
        return;
    buffer->data = nullptr;
    buffer->size = 0;
    if (bytes.empty())
        return;
    buffer->data = static_cast<char*>(std::malloc(bytes.size()));
    if (!buffer->data)
        return;
    std::memcpy(buffer->data, bytes.data(), bytes.size());
    buffer->size = bytes.size();
}

// Packets are handed out without a copy: the buffer points into the packet's own string, which stays
// here until release_buffer gives it back. A packet can be hundreds of megabytes.
class HandedOutPackets {
public:
    void handOut(ClientPickBuffer* buffer, std::string bytes)
    {
        auto owned = std::make_unique<std::string>(std::move(bytes));
        buffer->data = owned->data();
        buffer->size = owned->size();
        std::lock_guard lock(m_mutex);
        m_packets.emplace(buffer->data, std::move(owned));
    }

    // Frees the packet that data points into; false when data is no packet of ours.
    bool release(char* data)
    {
        std::unique_ptr<std::string> packet;
        std::lock_guard lock(m_mutex);
        auto it = m_packets.find(data);
        if (it == m_packets.end())
            return false;
        packet = std::move(it->second);
        m_packets.erase(it);
        return true;
    }

    // Whether every packet has been given back.
    bool empty()
    {
        std::lock_guard lock(m_mutex);
        return m_packets.empty();
    }

private:
    std::mutex m_mutex;
    std::unordered_map<char*, std::unique_ptr<std::string>> m_packets;
};

// Not a static object: a host may give buffers back while its own statics are destroyed, after ours.
HandedOutPackets* g_packets = nullptr;

HandedOutPackets& handedOutPackets()
{
    static HandedOutPackets* packets = g_packets = new HandedOutPackets;
    return *packets;
}

// Runs when the module is unloaded (by the host, or at exit after every static destructor): nothing
// can give a buffer back after that, so the table goes unless a buffer is still out. A host that loads
// and unloads the module for every dialog would otherwise lose the table each time.
__attribute__((destructor)) void freeHandedOutPackets()
{
    if (g_packets && g_packets->empty()) {
        delete g_packets;
        g_packets = nullptr;
    }
}

void clear(ClientPickBuffer* buffer)
{
    if (buffer) {
        buffer->data = nullptr;
        buffer->size = 0;
    }
}

// The message of whatever the call threw.
std::string currentMessage()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error in the provider module";
    }
}

void* create(const ClientPickSetting* settings, size_t settingCount, ClientPickBuffer* error)
{
    clear(error);
    try {
        clientpick::server::SettingList keys;
        for (size_t i = 0; i < settingCount; ++i) {
            if (settings[i].key)
                keys.emplace_back(settings[i].key, settings[i].value ? settings[i].value : "");
        }
        auto server = std::make_unique<ProviderServer>(clientpick::server::settingsFromKeys(keys));
        // No loop of the host's watches the kept result's window; the server lets it go itself.
        server->releaseKeptResultsOnTime();
        server->connect();
        return server.release();
    } catch (...) {
        fill(error, currentMessage());
        return nullptr;
    }
}

int getRecords(void* server, const char* providerName, int32_t count, int32_t options, const char* commandText,
    size_t commandTextSize, const char* const* paramNames, size_t paramCount, const char* ownerData,
    size_t ownerDataSize, int32_t* recsOut, ClientPickBuffer* packet, ClientPickBuffer* ownerDataOut,
    ClientPickBuffer* error)
{
    clear(packet);
    clear(ownerDataOut);
    clear(error);
    try {
        if (!server || !providerName)
            throw clientpick::EServerError("The provider module was called without a server or provider name");
        std::vector<std::string> params;
        for (size_t i = 0; i < paramCount; ++i)
            params.emplace_back(paramNames && paramNames[i] ? paramNames[i] : "");
        std::string owner(ownerData ? ownerData : "", ownerData ? ownerDataSize : 0);
        std::int32_t rows = 0;
        std::string bytes = static_cast<ProviderServer*>(server)->AS_GetRecords(providerName, count, rows, options,
            std::string(commandText ? commandText : "", commandText ? commandTextSize : 0), params, owner);
        fill(ownerDataOut, owner);
        if (packet && !bytes.empty())
            handedOutPackets().handOut(packet, std::move(bytes));
        if (recsOut)
            *recsOut = rows;
        return 0;
    } catch (...) {
        if (ownerDataOut) {
            std::free(ownerDataOut->data);
            clear(ownerDataOut);
        }
        fill(error, currentMessage());
        return 1;
    }
}

void releaseBuffer(ClientPickBuffer* buffer)
{
    if (!buffer)
        return;
    if (buffer->data && !handedOutPackets().release(buffer->data))
        std::free(buffer->data);
    clear(buffer);
}

void destroy(void* server)
{
    delete static_cast<ProviderServer*>(server);
}

// The dialog gave the call up (its wait was ended): the statement is cancelled in the engine.
void cancel(void* server)
{
    static_cast<ProviderServer*>(server)->cancelForClient();
}

const ClientPickProviderApi kApi { CLIENTPICK_PROVIDER_ABI_VERSION, create, getRecords, releaseBuffer, destroy,
    cancel };

} // namespace

extern "C" __attribute__((visibility("default"))) const ClientPickProviderApi* ClientPickProvider_GetApi(void)
{
    return &kApi;
}
