#pragma once

#include <memory>
#include <string>
#include <vector>

#include "protocol/IAppServer.h"

namespace clientpick::testing {

// One call that reached the application server.
struct RecordedCall {
    std::string provider;
    std::int32_t count = 0;
    std::int32_t options = 0;
    std::string commandText;
};

// The calls recorded by every RecordingAppServer of this process, in order.
std::vector<RecordedCall>& recordedCalls();

// Only the statements (calls with field descriptions), as "provider: command text".
std::vector<std::string> recordedStatements();

// A decorator of the real application server that records every call before passing it on.
class RecordingAppServer : public IAppServer {
public:
    explicit RecordingAppServer(std::unique_ptr<IAppServer> inner)
        : m_inner(std::move(inner))
    {
    }

    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override;
    void cancelCalls() override { m_inner->cancelCalls(); }

private:
    std::unique_ptr<IAppServer> m_inner;
};

} // namespace clientpick::testing
