#pragma once

#include <memory>
#include <string>

#include "server/ServerOptions.h"

namespace clientpick::server {

class AccessTokens;
class ServerHealth;
class StatementLog;

// clientpick-server's HTTP side: one thread that accepts connections and reads requests (epoll,
// non-blocking sockets), a pool of worker threads, each with a provider server (and so an
// attachment) of its own, that is handed only complete requests, and a few sending threads that
// write the large answers, so that no one thread's copying bounds how fast answers go out. A
// connection holds no worker while it is idle or while its request arrives, so slow and idle clients
// cannot take the workers that others need; a request's head and body must each arrive within a
// whole deadline, not one renewed by every byte; /healthz is answered by the connection thread
// itself, never queued behind statements. Slots are fair: connections from one address are limited
// (a balancer's exempt), and a new connection takes the slot of one without a request in work before
// it is refused. A worker never waits for a client: the answers on their way count against an output
// budget of the connection thread's, and a client that takes its answer below the minimum rate loses
// it. Every failure reaches one place, which answers the status for its kind with the message as
// text: 400 malformed body or headers, 401 missing or wrong token, 404 unknown provider or path, 413
// body too large, 415 a body in an encoding, 422 refused statement, 503 database unreachable or the
// server saturated, 500 anything else (the statuses of a request head: HttpRequestParser).
class HttpServer {
public:
    // tokens null: no Authorization needed; otherwise a request must carry one of them, as they are
    // at the time it comes (the caller may reload them). log may be null.
    HttpServer(ServerOptions options, ServerSettings settings, std::shared_ptr<const AccessTokens> tokens,
        std::unique_ptr<StatementLog> log, ServerHealth& health);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket and returns its port (the one picked, for port 0). Throws Error.
    int bind();
    // Serves until stop(): then accepts nothing more, lets idle connections go, gives a request that
    // is still arriving a short while, and returns once every request already received is answered
    // to its last byte.
    void run();
    // Ends run(). Safe to call from any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace clientpick::server
