#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/dialog/DialogFixture.h"
#include "tests/hardening/ServerUnderTest.h"

namespace clientpick::testing {

// The dialog against a real clientpick-server process on the test's own demo database, with the
// server's limits small enough for a test to reach: 1000 rows, a statement time of 1 second.
class RemoteDialogTest : public DialogTest {
public:
    // The read timeout of the dialog's connection, in seconds.
    static constexpr int kReadTimeoutSeconds = 3;

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static ServerUnderTest& server() { return *s_server; }

    // A fingerprint of the customer table and of the database's objects, read on an attachment of the
    // test's own: equal fingerprints mean nothing was written. The embedded engine opens a database
    // for one process at a time, so this reads while the server is stopped.
    static std::vector<std::int64_t> fingerprint();
    // The fingerprint as read before the server started.
    static const std::vector<std::int64_t>& fingerprintBefore() { return s_before; }
    // Every customer with every column, as the dialog's free query reads them through the server.
    static std::string customersThroughServer(TFormClientPick& dialog);

    // Puts text into the free-query memo and presses "查詢" as the operator would (the dialog must be
    // shown); returns what the exception display showed meanwhile.
    static std::vector<std::string> runFreeQuery(TFormClientPick& dialog, const std::string& text);

private:
    static ServerUnderTest* s_server;
    static std::vector<std::int64_t> s_before;
};

} // namespace clientpick::testing
