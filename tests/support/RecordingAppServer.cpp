/*
 * Forwards application server calls to the wrapped server and notes each in one process-wide list,
 * which tests read back whole or filtered to statements.
 */
#include "tests/support/RecordingAppServer.h"

#include "protocol/DataPacket.h"

namespace clientpick::testing {

std::vector<RecordedCall>& recordedCalls()
{
    // Built on first use and handed out by reference, so a caller can also clear it between tests.
    static std::vector<RecordedCall> calls;
    return calls;
}

std::vector<std::string> recordedStatements()
{
    std::vector<std::string> statements;
    for (const RecordedCall& call : recordedCalls())
        if (call.options & packet::kOptionFieldDescriptions)
            statements.push_back(call.provider + ": " + call.commandText);
    return statements;
}

std::string RecordingAppServer::AS_GetRecords(const std::string& ProviderName, std::int32_t Count,
    std::int32_t& RecsOut, std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
    std::string& OwnerData)
{
    // Noted before forwarding, so a call that throws is still listed.
    recordedCalls().push_back({ ProviderName, Count, Options, CommandText });
    return m_inner->AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData);
}

} // namespace clientpick::testing
