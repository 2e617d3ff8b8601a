#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
// and the start-up's two group statements do. The recent results of a run of calls are kept, not
// only the last: each call answered renews the window of every kept result, up to kReuseWindows
// windows after it was complete, so that the start-up's second group statement, which follows the
// first group's member statements, still finds the first group's result. The newest result is kept
// whatever its size; of the older ones, from the newest down, each that fits beside those kept stays,
// within kOlderKeptBytes and kKeptResults in all.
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

    // Results kept at most, the newest included.
    static constexpr std::size_t kKeptResults = 8;
    // Bytes that the kept results other than the newest hold at most: the small results of a dialog
    // (its groups, its sample) stay while a member packet of tens of megabytes replaces the last one.
    static constexpr std::uint64_t kOlderKeptBytes = 16ull * 1024 * 1024;
    // How many windows after it was complete a result is given at most, however its window is renewed.
    static constexpr int kReuseWindows = 5;

    // Where the last answer of this server came from, for the statement log.
    enum class AnswerSource { Database, Reused, Shared };
    AnswerSource lastAnswerSource() const { return m_lastSource.load(); }
    // The statement log's word for a source: "database", "reuse", "shared".
    static const char* sourceName(AnswerSource source);

    // When the first of the kept results' windows ends; nullopt when none is kept.
    std::optional<std::chrono::steady_clock::time_point> keptResultUntil();
    // Lets the kept results go once their window has ended, so that their memory does not wait for the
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

    // The recent results, while they may be reused; the newest last.
    struct KeptResult {
        std::string provider;
        std::string key; // statementKey() of the text
        std::int32_t count = 0;
        std::shared_ptr<const std::string> packet;
        std::int32_t rows = 0;
        std::chrono::steady_clock::time_point until; // renewed by every call answered
        std::chrono::steady_clock::time_point last; // the latest until may become
    };
    std::vector<KeptResult> m_kept;
    std::atomic<AnswerSource> m_lastSource { AnswerSource::Database };

    // Lets every result whose window has ended go; under m_mutex.
    void dropExpiredLocked(std::chrono::steady_clock::time_point now);
    // Renews the window of every kept result: a call has just been answered. Under m_mutex.
    void renewKeptLocked(std::chrono::steady_clock::time_point now);
    // Keeps a result that is complete now, and lets older ones go beyond the bounds. Under m_mutex.
    void keepLocked(KeptResult result);
    // Lets results go so that the older ones (all but the newest `newest` of them) hold at most
    // kOlderKeptBytes, from the newest down each that no longer fits going, and kKeptResults stay
    // in all. Under m_mutex.
    void trimLocked(std::size_t newest);
    // The earliest end of a kept result's window; under m_mutex.
    std::optional<std::chrono::steady_clock::time_point> earliestUntilLocked() const;

    // releaseKeptResultsOnTime(): woken when a result is kept, ended by the destructor.
    std::condition_variable m_keptChanged;
    bool m_ending = false;
    std::thread m_releaser;
};

} // namespace clientpick::server
