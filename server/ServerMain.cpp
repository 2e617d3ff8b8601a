// clientpick-server: the customer providers behind HTTP.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/Errors.h"
#include "server/AccessTokens.h"
#include "server/ChangeEvents.h"
#include "server/FirebirdClient.h"
#include "server/HttpServer.h"
#include "server/IndexReport.h"
#include "server/ProviderServer.h"
#include "server/ResultBudget.h"
#include "server/ServerCheck.h"
#include "server/ServerErrors.h"
#include "server/ServerHealth.h"
#include "server/ServerOptions.h"
#include "server/SharedResults.h"
#include "server/StatementLog.h"

using namespace clientpick;

namespace {

// What the server starts with: its options, its providers' settings, the tokens that requests must
// carry (null: none) and the statement log.
struct Startup {
    server::ServerOptions options;
    server::ServerSettings settings;
    std::shared_ptr<server::AccessTokens> tokens;
    std::unique_ptr<server::StatementLog> log;
};

// A token file that every user of the machine can read is served all the same (refusing would be a
// guess at the administrator's intent), but said, at the start and at every reload.
void warnIfReadableByAll(const std::string& file)
{
    struct stat status { };
    if (::stat(file.c_str(), &status) == 0 && (status.st_mode & S_IROTH))
        std::fprintf(stderr,
            "clientpick-server: the token file %s can be read by every user of this machine; "
            "chmod o-r it\n",
            file.c_str());
}

// The tokens of --token-file.
std::shared_ptr<server::AccessTokens> readTokens(const std::string& file)
{
    auto tokens = std::make_shared<server::AccessTokens>(file);
    warnIfReadableByAll(file);
    return tokens;
}

// SIGHUP: the token file again. A file that cannot be read or holds no token leaves the tokens as they
// were, so a slip while editing it never locks every desk out. Only counts are told, never a token.
void reloadTokens(server::AccessTokens& tokens)
{
    try {
        const std::size_t count = tokens.reload();
        std::fprintf(stderr, "clientpick-server: read the token file %s again: %zu token%s\n", tokens.file().c_str(),
            count, count == 1 ? "" : "s");
        warnIfReadableByAll(tokens.file());
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s; kept the %zu token%s read before\n", e.what(), tokens.size(),
            tokens.size() == 1 ? "" : "s");
    }
}

// Reads the command line and the secrets it names. --help, --check and the reports run here instead
// of serving: their exit code comes back then.
std::optional<int> readStartup(int argc, char** argv, Startup& startup)
{
    startup.options = server::parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    const server::ServerOptions& options = startup.options;
    if (options.help) {
        std::fputs(server::serverUsage().c_str(), stdout);
        return 0;
    }
    startup.settings = options.providerSettings();
    if (options.check)
        return server::printConfigurationCheck(startup.settings, options.resultCacheBytes);
    if (options.reportIndexes)
        return server::printIndexReport(startup.settings, options.indexWish);
    if (options.reportChangeEvents)
        return server::printChangeEventReport(startup.settings);
    if (!options.tokenFile.empty())
        startup.tokens = readTokens(options.tokenFile);
    if (!options.statementLog.empty())
        startup.log = std::make_unique<server::StatementLog>(options.statementLog);
    return std::nullopt;
}

// Every thread started from here on leaves SIGTERM, SIGINT and SIGHUP to the one that waits for them.
sigset_t blockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void checkDatabaseFileExists(const server::ServerSettings& settings)
{
    // A name without a slash may be an alias of the engine's databases.conf: the engine says then.
    if (!server::isRemoteDatabase(settings.database) && settings.database.find('/') != std::string::npos
        && ::access(settings.database.c_str(), F_OK) != 0 && errno == ENOENT)
        throw server::ESettingsError("The database file " + settings.database + " does not exist");
}

// Says now, not at the first request, when the database cannot be used: a fault that waiting cannot
// mend ends the start; otherwise the server says that it waits. The first failure comes back, empty
// when the database was attached.
std::string attachFirst(server::ServerHealth& health, const Startup& startup)
{
    try {
        health.attachNow();
    } catch (const server::EDatabaseUnavailable& e) {
        if (!server::ServerHealth::waitable(e.code()))
            throw server::EDatabaseUnavailable(
                server::ServerHealth::explainAttachFailure(startup.settings, e.what(), e.code()));
        const unsigned waitFor = startup.options.waitForDatabase;
        std::fprintf(stderr, "clientpick-server: %s; waiting for the database%s\n", e.what(),
            waitFor ? (" for up to " + std::to_string(waitFor) + " s").c_str() : "");
        return e.what();
    }
    return {};
}

// The shared results, kept right by the database's change events; off until they are heard.
std::unique_ptr<server::ChangeListener> startSharedResults(Startup& startup)
{
    if (startup.options.resultCacheBytes == 0)
        return nullptr;
    std::uint64_t budget = 0;
    if (startup.options.resultCacheBytes) {
        budget = *startup.options.resultCacheBytes;
    } else {
        server::ProviderServer probe(startup.settings);
        budget = server::sizeResultBudget(probe).bytes;
    }
    startup.settings.sharedResults
        = std::make_shared<server::SharedResults>(budget, std::chrono::seconds(startup.options.resultCacheAge));
    auto listener = std::make_unique<server::ChangeListener>(startup.settings, startup.settings.sharedResults);
    // The first attempt decides whether the first requests can be kept; it never fails the start.
    listener->waitForFirstAttempt(std::chrono::seconds(5));
    return listener;
}

// The first line of output: where the server listens.
void printAddress(const std::string& host, int port)
{
    const bool v6 = host.find(':') != std::string::npos;
    std::printf("http://%s%s%s:%d\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "", port);
    std::fflush(stdout);
}

// Why the health watch gave up waiting for the database, once it has.
class GiveUp {
public:
    void happened(const std::string& reason)
    {
        std::lock_guard lock(m_mutex);
        m_reason = reason;
    }
    std::optional<std::string> reason() const
    {
        std::lock_guard lock(m_mutex);
        return m_reason;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_reason;
};

// The thread that waits for the blocked signals while the server runs: SIGTERM and SIGINT stop the
// listener, SIGHUP opens the statement log again and reads the token file again. It ends when it is
// destroyed.
class SignalWaiter {
public:
    SignalWaiter(const sigset_t& signals, server::HttpServer& http, server::StatementLog* statementLog,
        server::AccessTokens* tokens)
        : m_signals(signals)
        , m_thread([this, &http, statementLog, tokens] { wait(http, statementLog, tokens); })
    {
    }
    ~SignalWaiter()
    {
        m_ending = true;
        pthread_kill(m_thread.native_handle(), SIGTERM);
        m_thread.join();
    }
    SignalWaiter(const SignalWaiter&) = delete;
    SignalWaiter& operator=(const SignalWaiter&) = delete;

private:
    void wait(server::HttpServer& http, server::StatementLog* statementLog, server::AccessTokens* tokens)
    {
        for (;;) {
            int received = 0;
            sigwait(&m_signals, &received);
            if (m_ending)
                return;
            if (received == SIGHUP) {
                if (statementLog && !statementLog->reopen())
                    std::fprintf(stderr, "clientpick-server: %s\n", statementLog->lastError().c_str());
                if (tokens)
                    reloadTokens(*tokens);
                continue;
            }
            http.stop();
            return;
        }
    }

    const sigset_t m_signals;
    std::atomic<bool> m_ending { false };
    std::thread m_thread;
};

// Ends the health watch when the server stops running: the watch may call http.stop() until it has
// ended, so it ends before the signal waiter and the listener go.
struct WatchEnd {
    server::ServerHealth& health;
    ~WatchEnd() { health.stopWatch(); }
};

// Serves until a signal stops the listener or the health watch gives up waiting for the database.
int serve(Startup& startup, const sigset_t& signals)
{
    checkDatabaseFileExists(startup.settings);
    // The health watch keeps its attachment for the server's life: an embedded database file stays
    // this process's.
    server::ServerHealth health(startup.settings);
    const std::string firstFailure = attachFirst(health, startup);
    const std::unique_ptr<server::ChangeListener> listener = startSharedResults(startup);
    server::StatementLog* statementLog = startup.log.get();
    const std::shared_ptr<server::AccessTokens> tokens = startup.tokens;
    server::HttpServer http(startup.options, startup.settings, tokens, std::move(startup.log), health);
    printAddress(startup.options.host, http.bind());

    GiveUp giveUp;
    health.startWatch(
        firstFailure, std::chrono::seconds(startup.options.waitForDatabase), [&](const std::string& reason) {
            giveUp.happened(reason);
            http.stop();
        });
    {
        const SignalWaiter waiter(signals, http, statementLog, tokens.get());
        const WatchEnd watchEnd { health };
        // run() also ends when the database never came; the waiter is woken then.
        http.run();
    }
    if (const std::optional<std::string> reason = giveUp.reason()) {
        std::fprintf(stderr, "clientpick-server: gave up waiting for the database after %u s: %s\n",
            startup.options.waitForDatabase, reason->c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    Startup startup;
    try {
        if (const std::optional<int> exitCode = readStartup(argc, argv, startup))
            return *exitCode;
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s\n", e.what());
        return 2;
    }
    const sigset_t signals = blockStopSignals();
    try {
        return serve(startup, signals);
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s\n", e.what());
        return 1;
    }
}
