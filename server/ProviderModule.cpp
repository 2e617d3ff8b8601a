// The provider module's one exported entry point: a C table around ProviderServer, so that nothing
// but plain C crosses the module boundary and no C++ exception unwinds into the loader.

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <dlfcn.h>
#include <link.h>

#include "protocol/ProviderModuleApi.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"

extern "C" __attribute__((visibility("default"))) const ClientPickProviderApi* ClientPickProvider_GetApi(void);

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

// Packets are handed out without a copy: the buffer points into the packet's own string, shared with
// the server's kept result if it is one, and held here until release_buffer gives it back. A packet
// can be hundreds of megabytes.
class HandedOutPackets {
public:
    void handOut(ClientPickBuffer* buffer, std::shared_ptr<const std::string> owned)
    {
        // The caller only reads the bytes; nothing here or in the server writes a packet once made.
        buffer->data = const_cast<char*>(owned->data());
        buffer->size = owned->size();
        std::lock_guard lock(m_mutex);
        m_packets.emplace(buffer->data, std::move(owned));
    }

    // Frees the packet that data points into; false when data is no packet of ours.
    bool release(char* data)
    {
        std::shared_ptr<const std::string> packet;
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
    std::unordered_map<char*, std::shared_ptr<const std::string>> m_packets;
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

// The host's own dispositions of SIGINT and SIGTERM, put back when this goes. The Firebird client
// takes both signals for itself on its first call into the engine (once per process, with no
// setting to leave them alone): it then answers a SIGTERM by shutting the engine down, and the host,
// which never asked for that, keeps running with a dead connection and never ends as it would. The
// module hands the signals back at once; the engine never looks at them again.
class HostSignals {
public:
    HostSignals()
    {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], nullptr, &m_saved[i]);
    }
    ~HostSignals()
    {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &m_saved[i], nullptr);
    }
    HostSignals(const HostSignals&) = delete;
    HostSignals& operator=(const HostSignals&) = delete;

private:
    static constexpr std::array<int, 2> kSignals { SIGINT, SIGTERM };
    std::array<struct sigaction, 2> m_saved {};
};

// The shared objects loaded in the process, by path.
std::set<std::string> loadedObjects()
{
    std::set<std::string> paths;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

// Keeps a loaded object in the process for good (a later dlclose leaves it mapped).
void keepLoaded(const std::string& path)
{
    if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        ::dlclose(handle); // the reference just taken; the object stays all the same
}

// Keeps this module, the Firebird client it links and every library that the engine loaded for a
// connection (the engine itself, its plugins) in the process until it ends. The engine leaves
// threads of its own running after the last detach and runs its shutdown at exit; unloading the
// code under them, as a host's dlclose of the library or a failed first connection would, crashes
// the host later at an address in no loaded library.
class KeptLoaded {
public:
    KeptLoaded()
        : m_before(loadedObjects())
    {
        Dl_info self {};
        if (::dladdr(reinterpret_cast<const void*>(&ClientPickProvider_GetApi), &self) && self.dli_fname)
            keepLoaded(self.dli_fname);
    }
    ~KeptLoaded()
    {
        for (const std::string& path : loadedObjects())
            if (!m_before.contains(path))
                keepLoaded(path);
    }
    KeptLoaded(const KeptLoaded&) = delete;
    KeptLoaded& operator=(const KeptLoaded&) = delete;

private:
    std::set<std::string> m_before;
};

void* create(const ClientPickSetting* settings, size_t settingCount, ClientPickBuffer* error)
{
    clear(error);
    // Both come back on every path, a failed connection's too (the engine was reached all the same).
    const KeptLoaded keptLoaded;
    const HostSignals hostSignals;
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
        // The providers take no parameters and give owner data back as it came (ProviderServer.h);
        // the packet is shared with the server's kept result rather than copied.
        (void)paramNames;
        (void)paramCount;
        std::int32_t rows = 0;
        std::shared_ptr<const std::string> bytes = static_cast<ProviderServer*>(server)->records(providerName, count,
            rows, options, std::string(commandText ? commandText : "", commandText ? commandTextSize : 0));
        fill(ownerDataOut, std::string(ownerData ? ownerData : "", ownerData ? ownerDataSize : 0));
        if (packet && !bytes->empty())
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
