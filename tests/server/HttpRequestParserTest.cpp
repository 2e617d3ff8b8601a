// The server's HTTP request parser on the bytes of one connection, fed at once and byte by byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/HttpRequestParser.h"

using clientpick::server::HttpRequest;
using clientpick::server::HttpRequestParser;

namespace {

struct Outcome {
    // In the order they were completed. Requests finished before a refusal stay in the list.
    std::vector<HttpRequest> requests;
    int refusal = 0; // the status of a refusal, 0 when none
    HttpRequestParser::State last = HttpRequestParser::State::Idle;
};

// Feeds the bytes in pieces of at most step and collects what comes out. A refusal ends the run; a
// complete request is taken out and the same parser goes on with the next one.
Outcome parse(const std::string& bytes, std::size_t step)
{
    // The body limit in bytes. The cases are built round it: an announced length of 101 is just
    // too much.
    HttpRequestParser parser(100);
    Outcome outcome;
    for (std::size_t offset = 0; offset < bytes.size();) {
        // feed returns how many bytes it used, which can be fewer than it was given when a request
        // ends inside the piece. The rest is offered again in the next round, after take() has
        // made room for the next request. Without that, the second of two requests in one write
        // would be lost.
        offset += parser.feed(std::string_view(bytes).substr(offset, std::min(step, bytes.size() - offset)));
        if (parser.state() == HttpRequestParser::State::Failed) {
            outcome.refusal = parser.errorStatus();
            break;
        }
        if (parser.state() == HttpRequestParser::State::Complete)
            outcome.requests.push_back(parser.take());
    }
    // Shows where the parser stands when the bytes run out, for instance still waiting for a body.
    outcome.last = parser.state();
    return outcome;
}

} // namespace

TEST(HttpRequestParser, takesTheSameRequestsAndRefusalsWhetherBytesComeAtOnceOrOneByOne)
{
    struct Case {
        const char* what;
        std::string bytes;
        // A GET has an empty body, so { "" } means one complete request and {} means none.
        std::vector<std::string> bodies; // of each complete request
        int refusal;
    };
    // Stops after the Host line without the empty line, so each case can add its own headers and
    // then end the head itself.
    const std::string head = "POST /v1/providers/P/records HTTP/1.1\r\nHost: h\r\n";
    // Chunk sizes are hexadecimal: in the case over the limit, two chunks of 40 announce 64 bytes
    // each, 128 against 100. The input ends with the second size line, so the refusal must come
    // from the announced size, before any data of that chunk.
    const Case cases[] = {
        { "two requests in one write", head + "Content-Length: 3\r\n\r\nabc" + head + "Content-Length: 1\r\n\r\nd",
            { "abc", "d" }, 0 },
        { "chunked with an extension and a trailer",
            head + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\n", { "abcde" }, 0 },
        // A line end is CRLF: a bare LF is one of the ways two readers of one request disagree.
        { "bare LF line ends", "POST / HTTP/1.1\nHost: h\nContent-Length: 2\n\nhi", {}, 400 },
        { "empty lines before the request line", "\r\n\r\nGET /healthz HTTP/1.1\r\nHost: h\r\n\r\n", { "" }, 0 },
        { "the same length twice", head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab", { "ab" }, 0 },
        { "a length list of one value", head + "Content-Length: 2, 2\r\n\r\nab", { "ab" }, 0 },
        { "two lengths that disagree", head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", {}, 400 },
        { "a length that is no number", head + "Content-Length: 2x\r\n\r\nab", {}, 400 },
        { "a negative length", head + "Content-Length: -1\r\n\r\n", {}, 400 },
        { "length beside chunked", head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", {}, 400 },
        { "an unknown transfer coding", head + "Transfer-Encoding: gzip\r\n\r\n", {}, 501 },
        { "gzip before its body", head + "Content-Encoding: gzip\r\nContent-Length: 50\r\n\r\n", {}, 415 },
        { "a body over the limit announced", head + "Content-Length: 101\r\n\r\n", {}, 413 },
        { "chunks over the limit",
            head + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'x') + "\r\n40\r\n", {}, 413 },
        { "a chunk size that is no number", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", {}, 400 },
        { "a chunk longer than its size", head + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", {}, 400 },
        { "a head over 64 KiB", head + "X: " + std::string(70000, 'a') + "\r\n\r\n", {}, 431 },
        { "a folded header line", head + " folded\r\n\r\n", {}, 400 },
        { "white space before the colon", head + "Content-Length : 1\r\n\r\nx", {}, 400 },
        { "HTTP/2 request line", "PRI * HTTP/2.0\r\n\r\n", {}, 505 },
        { "a later minor version, read as 1.1", "GET / HTTP/1.2\r\nHost: h\r\n\r\n", { "" }, 0 },
        { "another major version", "GET / HTTP/3.0\r\nHost: h\r\n\r\n", {}, 505 },
        { "a broken escape in the path", "GET /a%4 HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400 },
    };
    for (const Case& c : cases) {
        // First everything in one piece, then single bytes, which splits each CRLF, number and
        // header name. Both must give the same bodies and the same status.
        for (const std::size_t step : { c.bytes.size(), std::size_t(1) }) {
            const Outcome outcome = parse(c.bytes, step);

            std::vector<std::string> bodies;
            for (const HttpRequest& r : outcome.requests)
                bodies.push_back(r.body);
            EXPECT_EQ(bodies, c.bodies) << c.what << ", in pieces of " << step;
            EXPECT_EQ(outcome.refusal, c.refusal) << c.what << ", in pieces of " << step;
        }
    }
}

TEST(HttpRequestParser, readsThePathTheHeadersAndWhetherTheConnectionStays)
{
    // The step of 1000 is larger than the input, so all three requests are offered at once.
    // HTTP/1.0 closes unless told to keep the connection and HTTP/1.1 keeps it unless told to
    // close, so the first two requests each ask for the opposite of their default.
    const Outcome outcome = parse("GET /v1/providers/A%2FB/records?x=1 HTTP/1.0\r\nConnection: keep-alive\r\n"
                                  "X-One:  spaced  \r\n\r\n"
                                  "GET /healthz HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"
                                  "POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n",
        1000);

    // The third request announces one body byte that never comes, so only two are complete and the
    // parser is left in Body.
    ASSERT_EQ(outcome.requests.size(), 2u);
    // The escape %2F has become a slash and the query behind the question mark is gone from the
    // path.
    EXPECT_EQ(outcome.requests[0].path, "/v1/providers/A/B/records");
    EXPECT_EQ(outcome.requests[0].minorVersion, 0);
    EXPECT_TRUE(outcome.requests[0].keepAlive);
    EXPECT_EQ(outcome.requests[0].header("x-one"), "spaced");
    EXPECT_FALSE(outcome.requests[1].keepAlive);
    EXPECT_EQ(outcome.last, HttpRequestParser::State::Body);
    // parse() keeps its parser to itself, so a new one is fed the same head. With the head read
    // and the body still due, the parser must report that the client waits for a 100 Continue.
    HttpRequestParser parser(10);
    parser.feed("POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n");
    EXPECT_TRUE(parser.expectsContinue());
}
