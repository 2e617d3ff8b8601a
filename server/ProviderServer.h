#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/IAppServer.h"
#include "server/ServerSettings.h"

namespace clientpick::server {

class FirebirdConnection;

// The application server's providers over one Firebird attachment:
//   "DataSetProvider1"  any SELECT text: the sample, member statements and free queries;
//   "DataSetProvider2"  the group statements.
// Both run the command text as it stands, one statement per text, in its own read-only transaction,
// and only when it is a plain SELECT. The attachment is made at connect() or at the first call,
// reused by every later call, and made anew once when a call finds its connection lost. Calls are
// serialised: one server object runs one statement at a time. A result is kept for the settings'
// ResultReuse (at most 1 s) from the moment it is complete: the same text (words in any case, any
// white space between them: statementKey()), provider and count within that time get it again
// without running the statement, as the dialog's two identical member statements of one opening
// and the start-up's two group statements do.
class ProviderServer final : public IAppServer {
public:
    explicit ProviderServer(ServerSettings settings);
    ~ProviderServer() override;

    // Attaches the database now, so that a server without a database says so when it is created.
    // Throws EDatabaseUnavailable.
    void connect();

    // Checks that the database can be used: attaches when no attachment is held, else asks the
    // engine whether the attachment still works, and attaches anew once when it does not. Throws
    // EDatabaseUnavailable with the engine's message and code.
    void checkDatabase();

    // When the kept result's window ends; nullopt when none is kept.
    std::optional<std::chrono::steady_clock::time_point> keptResultUntil();
    // Lets the kept result go once its window has ended, so that its memory does not wait for the
    // next call. Returns at once when a call is running (the call lets it go itself).
    void releaseExpiredResult();

    // Starts a thread of this server's own that lets each kept result go when its window ends, for
    // a host that calls no releaseExpiredResult() itself (the in-process module): without it the
    // memory waits for the next call.
    void releaseKeptResultsOnTime();

    // True when this server runs SUBSTR(a, b, c) as the built-in SUBSTRING: SubstrAsBuiltin is on
    // and the database's SUBSTR is the one that clientpick-demo-db creates. Attaches when needed.
    // Throws EDatabaseUnavailable or EFirebirdError.
    bool substrRunsAsBuiltin();

    // Runs CommandText on the named provider. The reset call (Options with kOptionReset) is accepted
    // and does nothing: it returns an empty result with RecsOut 0. OwnerData is left unchanged.
    // Throws EProviderNotFound, EStatementRefused (and its EFirebirdError) or EDatabaseUnavailable.
    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override;

    // AS_GetRecords with the packet shared rather than copied: the kept result and the caller hold
    // the same bytes, which nobody changes. Throws as AS_GetRecords does.
    std::shared_ptr<const std::string> records(const std::string& ProviderName, std::int32_t Count,
        std::int32_t& RecsOut, std::int32_t Options, const std::string& CommandText);

    // Cancels the statement that runs now because its client went away (from another thread): the
    // call then throws EStatementCancelled. Does nothing while no statement runs.
    void cancelForClient();

    // True for the names of the providers that this server publishes.
    static bool hasProvider(std::string_view name);

    // The settings that the server runs with.
    const ServerSettings& settings() const { return m_settings; }

private:
    // The packet of one call; the only owner unless it is kept.
    std::shared_ptr<std::string> run(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText);

    ServerSettings m_settings;
    std::unique_ptr<FirebirdConnection> m_connection;
    std::mutex m_mutex;
    // The shared results' metadataGeneration() when the connection last judged the metadata.
    std::uint64_t m_metadataGeneration = 0;

    // The last result, while it may be reused.
    struct KeptResult {
        std::string provider;
        std::string key; // statementKey() of the text
        std::int32_t count = 0;
        std::shared_ptr<const std::string> packet;
        std::int32_t rows = 0;
        std::chrono::steady_clock::time_point until;
    };
    std::unique_ptr<KeptResult> m_kept;

    // releaseKeptResultsOnTime(): woken when a result is kept, ended by the destructor.
    std::condition_variable m_keptChanged;
    bool m_ending = false;
    std::thread m_releaser;
};

} // namespace clientpick::server
