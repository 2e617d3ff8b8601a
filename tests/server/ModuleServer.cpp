#include "tests/server/ModuleServer.h"

#include <dlfcn.h>

#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "tests/server/TestDatabase.h"

namespace clientpick::testing {

namespace {

std::string take(const ClientPickProviderApi* api, ClientPickBuffer& buffer)
{
    std::string bytes(buffer.data ? buffer.data : "", buffer.size);
    api->release_buffer(&buffer);
    return bytes;
}

} // namespace

ModuleServer::ModuleServer(const std::vector<std::pair<std::string, std::string>>& settings)
{
    const std::string path = TestDatabase::artifact("lib/libClientPickProvider.so");
    m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library)
        throw EServerError(::dlerror());
    auto getApi = reinterpret_cast<ClientPickProviderGetApiFn>(::dlsym(m_library, CLIENTPICK_PROVIDER_ENTRY_POINT));
    if (!getApi)
        throw EServerError("no entry point");
    m_api = getApi();
    std::vector<ClientPickSetting> keys;
    for (const auto& [key, value] : settings)
        keys.push_back({ key.c_str(), value.c_str() });
    ClientPickBuffer error {};
    m_server = m_api->create(keys.data(), keys.size(), &error);
    if (!m_server) {
        const std::string message = take(m_api, error);
        ::dlclose(m_library);
        throw EServerError(message);
    }
}

ModuleServer::~ModuleServer()
{
    m_api->destroy(m_server);
    ::dlclose(m_library);
}

std::string ModuleServer::AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
    std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
    std::string& OwnerData)
{
    std::vector<const char*> names;
    for (const std::string& p : Params)
        names.push_back(p.c_str());
    ClientPickBuffer packet {}, owner {}, error {};
    const int rc
        = m_api->get_records(m_server, ProviderName.c_str(), Count, Options, CommandText.data(), CommandText.size(),
            names.data(), names.size(), OwnerData.data(), OwnerData.size(), &RecsOut, &packet, &owner, &error);
    if (rc != 0)
        throw EServerError(take(m_api, error));
    OwnerData = take(m_api, owner);
    return take(m_api, packet);
}

std::string ModuleServer::open(const std::string& provider, const std::string& commandText)
{
    std::int32_t recsOut = 0;
    std::string ownerData;
    return AS_GetRecords(provider, -1, recsOut, packet::kOptionFieldDescriptions, commandText, {}, ownerData);
}

} // namespace clientpick::testing
