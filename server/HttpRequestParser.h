#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clientpick::server {

// One HTTP/1.x request as the server takes it: the method, the path (percent-decoded, without the
// query), the header fields in arrival order and the whole body, chunked or not.
struct HttpRequest {
    std::string method;
    std::string path;
    int minorVersion = 1; // HTTP/1.minorVersion, 1 for a later minor version
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool keepAlive = true; // the client lets the connection stay open after the answer

    // The value of the first field of that name (compared without regard to case); empty when none.
    std::string header(std::string_view name) const;
};

// Takes a request from the bytes of a connection as they come, without ever holding more than the
// head limit plus the body limit, and refuses what it will not read before reading it. The framing is
// Boost.Beast's strict parser (CRLF line ends, no obsolete line folding, no control characters in a
// field); on top of it the head is judged as a server on the open network must, before any of the
// body is taken:
// - 400: a bad request line or field, a missing or second Host on HTTP/1.1 (a second one on 1.0),
//   Transfer-Encoding on HTTP/1.0 or beside Content-Length (an empty one too), chunked not last or
//   twice, two Content-Length values that disagree, a chunk size that is not bare hex digits;
// - 413 a body larger than maxBody, announced or chunked; 415 any Content-Encoding but identity,
//   every field of that name taken together; 431 a head over kMaxHeadBytes or kMaxHeaderFields;
// - 501 a transfer coding other than chunked; 505 a major version other than 1.
// A later HTTP/1.x is read as HTTP/1.1, and an absolute-form target ("http://host/path") for its
// path. Once it has refused, the connection must be closed after the answer: what follows is not a
// request boundary that can be trusted.
class HttpRequestParser {
public:
    // The largest request head (request line and header fields).
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    // The most header fields of one request.
    static constexpr std::size_t kMaxHeaderFields = 100;

    enum class State {
        Idle, // nothing of a request yet
        Head, // part of the head
        Body, // the head is complete, the body is on its way
        Complete, // a whole request: take it with take()
        Failed, // refused: errorStatus() and errorMessage() say why
    };

    explicit HttpRequestParser(std::size_t maxBody);
    ~HttpRequestParser();
    HttpRequestParser(HttpRequestParser&&) noexcept;
    HttpRequestParser& operator=(HttpRequestParser&&) noexcept;

    // Feeds bytes; returns how many it used. It stops at the end of a complete request (the rest
    // belongs to the next one) and after a failure.
    std::size_t feed(std::string_view bytes);

    State state() const { return m_state; }
    // True once the head is complete and the client waits for "100 Continue" before the body.
    bool expectsContinue() const { return m_expectContinue; }
    // Marks the "100 Continue" as sent.
    void continueSent() { m_expectContinue = false; }

    // The request as far as it has come: its head once the state is Body.
    const HttpRequest& peek() const { return m_request; }

    // The complete request; the parser then waits for the next one.
    HttpRequest take();

    int errorStatus() const { return m_errorStatus; }
    const std::string& errorMessage() const { return m_errorMessage; }

private:
    struct Framing;

    void fail(int status, std::string message);
    void run();
    bool checkRequestLine();
    void judgeHead();

    std::size_t m_maxBody;
    State m_state = State::Idle;
    std::unique_ptr<Framing> m_framing;
    // Bytes taken and not yet used by the framing: an incomplete head, or a chunk line.
    std::string m_buffer;
    bool m_lineChecked = false;
    HttpRequest m_request;
    bool m_expectContinue = false;
    int m_errorStatus = 0;
    std::string m_errorMessage;
};

} // namespace clientpick::server
