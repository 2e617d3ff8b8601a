#pragma once

#include <cstddef>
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
    int minorVersion = 1; // HTTP/1.minorVersion
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool keepAlive = true; // the client lets the connection stay open after the answer

    // The value of the first field of that name (compared without regard to case); empty when none.
    std::string header(std::string_view name) const;
};

// Takes a request from the bytes of a connection as they come, without ever holding more than the
// head limit plus the body limit, and refuses what it will not read before reading it: a body larger
// than maxBody (413), announced or chunked; a Content-Encoding other than identity (415), whose body
// could inflate without bound; two Content-Length fields that disagree, Content-Length beside
// Transfer-Encoding, a transfer coding other than chunked (400). Once it has refused, the connection
// must be closed after the answer: what follows is not a request boundary that can be trusted.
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
    void fail(int status, std::string message);
    void parseHead();
    std::size_t feedChunked(std::string_view bytes);

    std::size_t m_maxBody;
    State m_state = State::Idle;
    std::string m_head;
    HttpRequest m_request;
    bool m_chunked = false;
    std::size_t m_contentLength = 0;
    bool m_expectContinue = false;
    // Chunked bodies: the line being read (a size line or a trailer) and the bytes left in a chunk.
    enum class ChunkPart { Size, Data, DataEnd, Trailer };
    ChunkPart m_chunkPart = ChunkPart::Size;
    std::string m_chunkLine;
    std::size_t m_chunkLeft = 0;
    std::size_t m_trailerFields = 0;
    int m_errorStatus = 0;
    std::string m_errorMessage;
};

} // namespace clientpick::server
