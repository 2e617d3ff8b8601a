#pragma once

#include <string>
#include <utility>
#include <vector>

#include "protocol/IAppServer.h"
#include "protocol/ProviderModuleApi.h"

namespace clientpick::testing {

// The provider module loaded with dlopen and called through ClientPickProvider_GetApi, as the
// connection of the data layer calls it. Errors come back as EServerError with the module's message.
class ModuleServer final : public IAppServer {
public:
    // Loads build/lib/libClientPickProvider.so and creates a server from settings; throws
    // EServerError with the module's message when create fails.
    explicit ModuleServer(const std::vector<std::pair<std::string, std::string>>& settings);
    ~ModuleServer() override;
    ModuleServer(const ModuleServer&) = delete;
    ModuleServer& operator=(const ModuleServer&) = delete;

    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override;

    // Opens a dataset's statement: Count -1, Options 1, no parameters.
    std::string open(const std::string& provider, const std::string& commandText);

private:
    void* m_library = nullptr;
    const ClientPickProviderApi* m_api = nullptr;
    void* m_server = nullptr;
};

} // namespace clientpick::testing
