#pragma once

#include <memory>
#include <string>

#include "server/ServerOptions.h"

namespace httplib {
class Server;
}

namespace clientpick::server {

class StatementLog;

// clientpick-server's HTTP side: the routes of the application-server conversation over a pool of
// worker threads, each with a provider server (and so an attachment) of its own. Every failure
// reaches one exception handler, which answers the status for its kind with the message as text:
// 400 malformed body or headers, 401 missing or wrong token, 404 unknown provider or path, 413 body
// too large, 422 refused statement, 503 database unreachable, 500 anything else.
class HttpServer {
public:
    // token empty: no Authorization needed. log may be null.
    HttpServer(ServerOptions options, ServerSettings settings, std::string token, std::unique_ptr<StatementLog> log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket and returns its port (the one picked, for port 0). Throws Error.
    int bind();
    // Serves until stop(); returns once the requests in progress are answered.
    void run();
    // Ends run(). Safe to call from any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace clientpick::server
