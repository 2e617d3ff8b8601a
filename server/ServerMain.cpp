// clientpick-server: the customer providers behind HTTP.

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "protocol/Errors.h"
#include "server/HttpServer.h"
#include "server/IndexReport.h"
#include "server/ProviderServer.h"
#include "server/ServerCheck.h"
#include "server/ServerErrors.h"
#include "server/ServerOptions.h"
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
        if (!options.tokenFile.empty()) {
            token = server::readSecretFile(options.tokenFile);
            if (token.empty())
                throw server::ESettingsError("The token file " + options.tokenFile + " is empty");
        }
        if (!options.statementLog.empty())
            log = std::make_unique<server::StatementLog>(options.statementLog);
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s\n", e.what());
        return 2;
    }

    // Every thread started from here on leaves SIGTERM and SIGINT to the one that waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Say now, not at the first request, when the database cannot be reached.
        server::ProviderServer(settings).connect();
        server::HttpServer http(options, settings, std::move(token), std::move(log));
        const int port = http.bind();
        const bool v6 = options.host.find(':') != std::string::npos;
        std::printf("http://%s%s%s:%d\n", v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "", port);
        std::fflush(stdout);

        std::thread waiter([&http, &stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            http.stop();
        });
        http.run();
        // run() also ends when the listening socket fails; wake the waiter then.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    } catch (const Error& e) {
        std::fprintf(stderr, "clientpick-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
