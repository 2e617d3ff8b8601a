#pragma once

#include <string>
#include <utility>
#include <vector>

#include "protocol/IAppServer.h"
#include "protocol/ProviderModuleApi.h"

namespace clientpick::detail {

// The in-process server: a provider module loaded with dlopen and driven through its C table
// (protocol/ProviderModuleApi.h). The module stays loaded for the object's lifetime; the
// server object it created is destroyed and the module unloaded with it.
class InprocAppServer : public IAppServer {
public:
    // Loads the module at path and creates its server from settings (every key of the class
    // registration, in file order). Throws EServerError when the module cannot be loaded, exports no
    // entry point, speaks another interface version, or refuses to create a server.
    InprocAppServer(const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings);
    ~InprocAppServer() override;
    InprocAppServer(const InprocAppServer&) = delete;
    InprocAppServer& operator=(const InprocAppServer&) = delete;

    // Calls the module's get_records; its error message comes back unchanged as EServerError.
    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override;
    // Calls the module's cancel: the statement that runs is cancelled in the engine.
    void cancelCalls() override;

private:
    [[noreturn]] void fail(const std::string& message);

    std::string m_path;
    void* m_module = nullptr;
    const ClientPickProviderApi* m_api = nullptr;
    void* m_server = nullptr;
};

} // namespace clientpick::detail
