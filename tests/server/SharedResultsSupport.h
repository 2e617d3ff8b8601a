#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "server/ProviderServer.h"

namespace clientpick::testing {

// The member statement of the Taipei customers by CUST_ID, which the shared results' tests keep.
inline constexpr const char* kTaipeiMember = "SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,2) = 'TP' ORDER BY CUST_ID";

// The update that renames the first of them.
inline std::string renameStatement(const std::string& name)
{
    return "UPDATE CUSTOMER SET CUST_NAME = '" + name
        + "' WHERE CUST_ID = (SELECT MIN(CUST_ID) FROM CUSTOMER WHERE CUST_ID STARTING WITH 'TP')";
}

// The packet of text on provider, every row.
inline std::string open(
    server::ProviderServer& server, const std::string& text, const char* provider = "DataSetProvider1")
{
    std::int32_t rows = 0;
    return *server.records(provider, -1, rows, 1, text);
}

// Polls until done() holds, at most 20 s; the events and the listener's heartbeat are asynchronous.
template <class Done> bool eventually(Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace clientpick::testing
