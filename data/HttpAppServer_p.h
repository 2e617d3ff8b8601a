#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "protocol/IAppServer.h"

namespace httplib {
class Client;
}

namespace clientpick::detail {

// Where and how to reach a remote application server, from the class registration.
struct RemoteServerSettings {
    std::string address; // RemoteServer: http://host[:port][/prefix] or https://...
    std::optional<std::string> tokenFile; // TokenFile: a file holding the bearer token
    double timeoutSeconds = 30; // Timeout: how long the whole answer may take, from the request on
    double connectTimeoutSeconds = 10; // ConnectTimeout: how long to wait for the connection
    // Compression: the codings offered in Accept-Encoding, the server's pick among them; empty offers
    // none (Compression=0), and every answer comes as it is.
    std::string acceptEncoding = "zstd, gzip";
    // Whether they are offered to a server on this machine too (loopback: 127.0.0.0/8, ::1,
    // localhost). By default they are not: over loopback the bytes cost less to copy than to
    // compress and decode, and a large answer would come later (docs/performance.md).
    bool compressOnLoopback = false;
    // The largest answer taken, as it comes and as it decodes.
    std::size_t maxAnswerBytes = std::size_t(1) << 30;
};

// The remote server: clientpick-server over HTTP (docs/protocol.md). Every call is one POST that
// blocks until the answer, bounded by the timeouts: Timeout is a deadline for the whole answer, kept
// by a timer thread that shuts the connection down when it passes, so a server that trickles its
// answer byte by byte cannot hold the dialog longer. A peer that closes while a request goes out
// never raises SIGPIPE in the host: the signal is held back on the calling thread during a call. The token is read
// once, sent only in the Authorization header and never written anywhere else. A compressed answer
// (Content-Encoding zstd or gzip) is decoded as it arrives, never beyond maxAnswerBytes.
class HttpAppServer : public IAppServer {
public:
    // Reads the token and checks that the server answers (GET /healthz). Throws EServerError for an
    // address that is not http:// or https://, an unreadable token file, or a server that cannot
    // be reached ("Cannot reach the application server at <address>: <why>").
    explicit HttpAppServer(const RemoteServerSettings& settings);
    ~HttpAppServer() override;

    // POST /v1/providers/{name}/records. A status other than 2xx raises EServerError with the
    // server's text unchanged; a page of markup in its place (a balancer's or proxy's own error page)
    // raises "Cannot reach the application server at <address>: the application server is
    // unavailable (<status>)".
    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override;
    // Closes the connection of the call that runs; the next call connects again.
    void cancelCalls() override;

private:
    struct Answer;
    Answer send(const std::string& method, const std::string& path, const std::string& body);
    // The timer: shuts the client's connection down once the armed deadline passes.
    void arm(std::chrono::steady_clock::time_point deadline);
    // Ends the armed deadline; true when it had passed and the connection was shut down.
    bool disarm();
    void keepTime();
    void stopTimer();

    std::string m_address;
    std::string m_prefix;
    std::string m_host;
    std::string m_port;
    std::string m_token;
    double m_timeoutSeconds;
    double m_connectTimeoutSeconds;
    std::string m_acceptEncoding;
    std::size_t m_maxAnswerBytes;
    std::unique_ptr<httplib::Client> m_client;
    std::mutex m_timerMutex;
    std::condition_variable m_timerWake;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_expired = false;
    bool m_quit = false;
    std::thread m_timer;
};

} // namespace clientpick::detail
