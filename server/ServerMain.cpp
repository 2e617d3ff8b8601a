// clientpick-server: the customer providers behind HTTP.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/Errors.h"
#include "server/ChangeEvents.h"
#include "server/FirebirdClient.h"
#include "server/HttpServer.h"
#include "server/IndexReport.h"
#include "server/ProviderServer.h"
#include "server/ServerCheck.h"
#include "server/ServerErrors.h"
#include "server/ServerHealth.h"
#include "server/ServerOptions.h"
#include "server/SharedResults.h"
#include "server/StatementLog.h"

using namespace clientpick;

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    server::ServerOptions options;
    server::ServerSettings settings;
    std::string token;
    std::unique_ptr<server::StatementLog> log;
    try {
        options = server::parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(server::serverUsage().c_str(), stdout);
            return 0;
        }
        settings = options.providerSettings();
        if (options.check)
            return server::printConfigurationCheck(settings);
        if (options.reportIndexes)
            return server::printIndexReport(settings, options.indexWish);
        if (options.reportChangeEvents)
            return server::printChangeEventReport(settings);
        if (!options.tokenFile.empty()) {
            token = server::readSecretFile(options.tokenFile);
            if (token.empty())
                throw server::ESettingsError("The token file " + options.tokenFile + " is empty");
            // Served all the same (refusing would be a guess at the administrator's intent), but said.
            struct stat status { };
            if (::stat(options.tokenFile.c_str(), &status) == 0 && (status.st_mode & S_IROTH))
                std::fprintf(stderr,
                    "clientpick-server: the token file %s can be read by every user of this machine; "
                    "chmod o-r it\n",
                    options.tokenFile.c_str());
        }
        if (!options.statementLog.empty())
            log = std::make_unique<server::StatementLog>(options.statementLog);
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s\n", e.what());
        return 2;
    }

    // Every thread started from here on leaves SIGTERM, SIGINT and SIGHUP to the one that waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        // A name without a slash may be an alias of the engine's databases.conf: the engine says then.
        if (!server::isRemoteDatabase(settings.database) && settings.database.find('/') != std::string::npos
            && ::access(settings.database.c_str(), F_OK) != 0 && errno == ENOENT)
            throw server::ESettingsError("The database file " + settings.database + " does not exist");
        // Say now, not at the first request, when the database cannot be used. The health watch keeps
        // this attachment for the server's life: an embedded database file stays this process's.
        server::ServerHealth health(settings);
        std::string firstFailure;
        try {
            health.attachNow();
        } catch (const server::EDatabaseUnavailable& e) {
            if (!server::ServerHealth::waitable(e.code()))
                throw server::EDatabaseUnavailable(
                    server::ServerHealth::explainAttachFailure(settings, e.what(), e.code()));
            firstFailure = e.what();
            std::fprintf(stderr, "clientpick-server: %s; waiting for the database%s\n", e.what(),
                options.waitForDatabase ? (" for up to " + std::to_string(options.waitForDatabase) + " s").c_str()
                                        : "");
        }
        // The shared results, kept right by the database's change events; off until they are heard.
        std::unique_ptr<server::ChangeListener> listener;
        if (options.resultCacheBytes > 0) {
            settings.sharedResults = std::make_shared<server::SharedResults>(options.resultCacheBytes);
            listener = std::make_unique<server::ChangeListener>(settings, settings.sharedResults);
            // The first attempt decides whether the first requests can be kept; it never fails the start.
            listener->waitForFirstAttempt(std::chrono::seconds(5));
        }
        server::StatementLog* statementLog = log.get();
        server::HttpServer http(options, settings, std::move(token), std::move(log), health);
        const int port = http.bind();
        const bool v6 = options.host.find(':') != std::string::npos;
        std::printf("http://%s%s%s:%d\n", v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "", port);
        std::fflush(stdout);

        std::atomic<bool> gaveUp { false };
        std::string gaveUpReason;
        std::mutex gaveUpMutex;
        health.startWatch(firstFailure, std::chrono::seconds(options.waitForDatabase), [&](const std::string& reason) {
            {
                std::lock_guard lock(gaveUpMutex);
                gaveUpReason = reason;
            }
            gaveUp = true;
            http.stop();
        });

        std::atomic<bool> ending { false };
        std::thread waiter([&] {
            for (;;) {
                int received = 0;
                sigwait(&signals, &received);
                if (ending)
                    return;
                if (received == SIGHUP) {
                    if (statementLog && !statementLog->reopen())
                        std::fprintf(stderr, "clientpick-server: %s\n", statementLog->lastError().c_str());
                    continue;
                }
                http.stop();
                return;
            }
        });
        try {
            http.run();
        } catch (...) {
            health.stopWatch();
            ending = true;
            pthread_kill(waiter.native_handle(), SIGTERM);
            waiter.join();
            throw;
        }
        // The watch may call http.stop() until it has ended; http goes before health does.
        health.stopWatch();
        // run() also ends when the database never came; wake the waiter then.
        ending = true;
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        if (gaveUp) {
            std::lock_guard lock(gaveUpMutex);
            std::fprintf(stderr, "clientpick-server: gave up waiting for the database after %u s: %s\n",
                options.waitForDatabase, gaveUpReason.c_str());
            return 1;
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
