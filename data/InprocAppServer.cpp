/*
 * Runs an application server that lives in a shared library inside this process and is reached
 * through a table of C function pointers. Construction loads the library, checks the table and has
 * it create a server object; each record request then passes C views of its arguments and copies
 * the answers out of buffers the module filled. Those buffers and the server object go back to the
 * module before it is unloaded, since releasing them runs module code.
 */
#include "data/InprocAppServer_p.h"

#include <dlfcn.h>

#include "protocol/Errors.h"

namespace clientpick::detail {

namespace {

// A buffer that the module filled, given back to it when this goes.
class ModuleBuffer {
public:
    explicit ModuleBuffer(const ClientPickProviderApi* api)
        : m_api(api)
    {
    }
    ~ModuleBuffer()
    {
        if (m_buffer.data)
            m_api->release_buffer(&m_buffer);
    }
    ModuleBuffer(const ModuleBuffer&) = delete;
    ModuleBuffer& operator=(const ModuleBuffer&) = delete;

    ClientPickBuffer* get() { return &m_buffer; }
    std::string text() const { return m_buffer.data ? std::string(m_buffer.data, m_buffer.size) : std::string(); }

private:
    const ClientPickProviderApi* m_api;
    ClientPickBuffer m_buffer { nullptr, 0 };
};

} // namespace

InprocAppServer::InprocAppServer(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings)
    : m_path(path)
{
    // RTLD_NOW resolves undefined symbols here, so a module that lacks a function fails to load
    // instead of failing at its first call; RTLD_LOCAL keeps its symbols out of later lookups by
    // other libraries.
    m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        const char* why = dlerror();
        throw EServerError("Cannot load the provider module " + path + ": " + (why ? why : "unknown error"));
    }
    auto getApi = reinterpret_cast<ClientPickProviderGetApiFn>(dlsym(m_module, CLIENTPICK_PROVIDER_ENTRY_POINT));
    if (!getApi)
        fail(path + " is not a provider module: it exports no " CLIENTPICK_PROVIDER_ENTRY_POINT);
    m_api = getApi();
    if (!m_api)
        fail("The provider module " + path + " offers no interface");
    // Checked before any function pointer in the table is read, because another version may lay
    // the table out differently.
    if (m_api->abi_version != CLIENTPICK_PROVIDER_ABI_VERSION)
        fail("The provider module " + path + " speaks interface version " + std::to_string(m_api->abi_version)
            + "; this library needs version " + std::to_string(CLIENTPICK_PROVIDER_ABI_VERSION));
    // cancel is left out of this test: it is optional, and cancelCalls() does nothing without it.
    if (!m_api->create || !m_api->get_records || !m_api->release_buffer || !m_api->destroy)
        fail("The provider module " + path + " offers an incomplete interface");

    // The entries borrow the strings of settings, which outlive the create call.
    std::vector<ClientPickSetting> table;
    table.reserve(settings.size());
    for (const auto& [key, value] : settings)
        table.push_back(ClientPickSetting { key.c_str(), value.c_str() });
    std::string why;
    {
        ModuleBuffer error(m_api); // given back before a failure unloads the module
        m_server = m_api->create(table.data(), table.size(), error.get());
        why = error.text();
    }
    if (!m_server)
        fail(why.empty() ? "The provider module " + path + " could not create a server" : why);
}

InprocAppServer::~InprocAppServer()
{
    // The server goes first: destroy is code inside the module, which dlclose may unmap.
    if (m_server)
        m_api->destroy(m_server);
    if (m_module)
        dlclose(m_module);
}

void InprocAppServer::cancelCalls()
{
    if (m_api->cancel)
        m_api->cancel(m_server);
}

void InprocAppServer::fail(const std::string& message)
{
    // A constructor that throws gets no destructor call, so the module has to be unloaded here.
    dlclose(m_module);
    m_module = nullptr;
    throw EServerError(message);
}

std::string InprocAppServer::AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
    std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
    std::string& OwnerData)
{
    std::vector<const char*> names;
    names.reserve(Params.size());
    for (const std::string& p : Params)
        names.push_back(p.c_str());
    ModuleBuffer packet(m_api);
    ModuleBuffer ownerDataOut(m_api);
    ModuleBuffer error(m_api);
    std::int32_t recsOut = -1;
    const int rc = m_api->get_records(m_server, ProviderName.c_str(), Count, Options, CommandText.data(),
        CommandText.size(), names.data(), names.size(), OwnerData.data(), OwnerData.size(), &recsOut, packet.get(),
        ownerDataOut.get(), error.get());
    // RecsOut and OwnerData are written only after success, so a refused request leaves the
    // caller's values as they were.
    if (rc != 0) {
        const std::string why = error.text();
        throw EServerError(why.empty() ? "The provider module " + m_path + " refused the request" : why);
    }
    RecsOut = recsOut;
    OwnerData = ownerDataOut.text();
    return packet.text();
}

} // namespace clientpick::detail
