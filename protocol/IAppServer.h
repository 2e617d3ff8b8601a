#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clientpick {

// The provider interface of an application server. The client datasets call only AS_GetRecords.
// Implementations throw EServerError with the server's own message when they refuse a request.
class IAppServer {
public:
    virtual ~IAppServer() = default;

    // Runs CommandText on the provider ProviderName and returns the result as one data packet
    // (docs/packet.md). Count -1 asks for all rows; Options kOptionFieldDescriptions asks for the
    // field descriptions, kOptionReset resets the provider (the result is then unused and may be
    // empty). Params are the parameter markers found in the text, without values. RecsOut receives
    // the number of rows sent. OwnerData travels both ways unchanged by the client.
    virtual std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData)
        = 0;

    // Makes the calls that run on other threads end soon, with an error, and lets the server give up
    // their work where it can (a remote server sees its connection closed and cancels the statement).
    // Safe from any thread, also while no call runs. The default does nothing: a call then runs to
    // its end.
    virtual void cancelCalls() { }
};

} // namespace clientpick
