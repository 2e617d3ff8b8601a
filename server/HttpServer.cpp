#include "server/HttpServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "protocol/GetRecordsRequest.h"
#include "server/AccessTokens.h"
#include "server/AnswerCoding_p.h"
#include "server/HttpRequestParser.h"
#include "server/HttpServerSender_p.h"
#include "server/JsonRequest.h"
#include "server/PacketJson.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"
#include "server/ServerHealth.h"
#include "server/StatementLog.h"
#include "server/WorkerPool_p.h"

namespace clientpick::server {

namespace {

using Clock = std::chrono::steady_clock;

// A request's head must be complete this long after the connection opened or its last answer went.
constexpr auto kHeadTimeout = std::chrono::seconds(10);
// A kept-alive connection that starts no new request within this is closed.
constexpr auto kKeepAliveTimeout = std::chrono::seconds(2);
// The body must be complete this long after its head.
constexpr auto kBodyTimeout = std::chrono::seconds(30);
// An answer whose client takes none of its bytes for this long is given up.
constexpr auto kWriteStallTimeout = std::chrono::seconds(60);
// After a last answer, what the client still sends is taken for at most this long.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
// After stop(), a request that is still arriving gets at most this much longer.
constexpr auto kStopGrace = std::chrono::seconds(2);
// Reads of 64 KiB (or writes) on one connection before the connection thread turns to the others.
constexpr int kReadsPerTurn = 16;
// A connection is closed after this many answers, so that no client keeps one for ever.
constexpr unsigned kMaxRequestsPerConnection = 100;
// A worker's answer at least this large goes out from a sending thread, not the connection thread.
// Below it the connection thread's own write is quicker than handing the connection over and back
// (a 146 KB answer from memory took 0.9-1.0 ms written here against 1.4 ms handed over).
constexpr std::size_t kSendAsideBytes = 1024 * 1024;
// A large answer that finds the output budget full waits this long for room before it is refused:
// past one rate window, a reader too slow to keep its share has been given up.
constexpr auto kRoomWait = std::chrono::seconds(15);

// A request that cannot be read: 400.
class EBadRequest : public EServerError {
public:
    using EServerError::EServerError;
};

// A request without the right token: 401.
class EUnauthorized : public EServerError {
public:
    using EServerError::EServerError;
};

std::string mediaType(const std::string& header)
{
    std::string type = header.substr(0, header.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// The status and message for what a request threw.
std::pair<int, std::string> answerFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EBadRequest& e) {
        return { 400, e.what() };
    } catch (const EPacketError& e) {
        return { 400, e.what() };
    } catch (const EUnauthorized& e) {
        return { 401, e.what() };
    } catch (const EProviderNotFound& e) {
        return { 404, e.what() };
    } catch (const EStatementCancelled& e) {
        return { 499, e.what() };
    } catch (const EStatementRefused& e) {
        return { 422, e.what() };
    } catch (const EDatabaseUnavailable& e) {
        return { 503, e.what() };
    } catch (const std::bad_alloc&) {
        return { 500, "Out of memory" };
    } catch (const std::exception& e) {
        return { 500, e.what() };
    } catch (...) {
        return { 500, "Unknown error" };
    }
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 499:
        return "Client Closed Request";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Internal Server Error";
    }
}

// One client connection, as the connection thread sees it.
struct Connection {
    enum class Phase {
        Reading, // a request is awaited or arriving
        Working, // a complete request is with the workers
        Writing, // its answer is going out from the connection thread
        Sending, // its answer is going out from a sending thread, which has the connection meanwhile
        Draining, // the last answer is out; what the client still sends is read and dropped
    };

    Connection(int fd, std::uint64_t id, std::size_t maxBody, std::string peer, bool exempt)
        : fd(fd)
        , id(id)
        , peer(std::move(peer))
        , exempt(exempt)
        , parser(maxBody)
    {
    }

    int fd;
    std::uint64_t id;
    std::string peer; // the client's address
    bool exempt; // not counted against the limit of connections per address
    HttpRequestParser parser;
    Phase phase = Phase::Reading;
    Clock::time_point phaseStart = Clock::now(); // opened, last answer sent, or head complete
    std::string pending; // bytes read after a complete request: the start of the next one
    unsigned answered = 0;
    int lastWorker = -1;
    // The workers that answered this connection's recent statements, by statement key, the newest
    // last: a statement asked again goes to the worker that holds its kept result, also when the
    // connection's statements in between went elsewhere (to another lane, or past a busy worker).
    std::vector<std::pair<std::string, int>> statementWorkers;
    int workerFor(const std::string& key) const
    {
        for (auto it = statementWorkers.rbegin(); it != statementWorkers.rend(); ++it)
            if (it->first == key)
                return it->second;
        return lastWorker;
    }
    void answeredBy(const std::string& key, int worker)
    {
        lastWorker = worker;
        if (key.empty())
            return;
        std::erase_if(statementWorkers, [&key](const auto& entry) { return entry.first == key; });
        statementWorkers.emplace_back(key, worker);
        if (statementWorkers.size() > ProviderServer::kKeptResults)
            statementWorkers.erase(statementWorkers.begin());
    }
    bool closeAfter = false; // close once the answer is out
    bool http10 = false; // the last request was HTTP/1.0, which keeps a connection only when told
    OutgoingAnswer out; // the answer going out, while Writing (while Sending, the sender has it)
    std::size_t outBodyBytes = 0; // of a text answer, counted against the output budget until sent
    const std::string* outPacket = nullptr; // a packet answer's entry in packetsOut until sent
    // A worker's large answer waiting for room in the output budget, while Working.
    std::optional<HttpAnswer> waiting;
    bool waitingClose = false;
    Clock::time_point waitingUntil;
};

// How readily a connection gives up its slot for a new one: the lower the sooner; nullopt for one
// whose request is with the workers or whose answer is going out, which never does. One that has not
// sent a whole request yet goes before one kept alive after an answer: a crowd of heads that never
// end, opened again as fast as they are closed, cannot push out the operators' connections between
// two requests.
std::optional<int> evictionRank(const Connection& c)
{
    switch (c.phase) {
    case Connection::Phase::Draining:
        return 0;
    case Connection::Phase::Reading:
        switch (c.parser.state()) {
        case HttpRequestParser::State::Idle:
            return c.answered ? 2 : 1;
        case HttpRequestParser::State::Head:
            return 1;
        default:
            return 3; // its body is on its way
        }
    default:
        return std::nullopt;
    }
}

// The numeric address of a peer, an IPv4 one reached over IPv6 (::ffff:a.b.c.d) as IPv4.
std::string peerOf(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) ? text : "";
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            return ::inet_ntop(AF_INET, v6.sin6_addr.s6_addr + 12, text, sizeof text) ? text : "";
        return ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) ? text : "";
    }
    return {};
}

} // namespace

struct HttpServer::Impl {
    ServerOptions options;
    ServerSettings settings;
    std::shared_ptr<const AccessTokens> tokens;
    std::unique_ptr<StatementLog> log;
    ServerHealth* health = nullptr;

    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping { false };
    std::mutex doneMutex;
    std::vector<HttpJob> done;
    std::vector<std::pair<std::uint64_t, bool>> sent; // connections handed back by the senders, whole?
    std::vector<std::unique_ptr<HttpServerSender>> senders;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::uint64_t nextId = 1;
    std::size_t maxConnections = 0;
    std::unordered_map<std::string, unsigned> perPeer; // open connections by address, the exempt left out
    std::uint64_t outputBudget = 0;
    std::uint64_t outputBytes = 0; // of the workers' answers on their way to clients
    // The packets on their way, each with the answers that send it. One kept result sent to many
    // operators at once (the shared results, the one-second reuse) is held once, so it counts once;
    // the entry's own reference keeps the packet's address from being taken by another until the
    // last of its answers is out.
    struct PacketOut {
        std::shared_ptr<const std::string> packet;
        std::size_t answers = 0;
    };
    std::unordered_map<const std::string*, PacketOut> packetsOut;
    std::optional<Clock::time_point> lastBudgetRefusal; // when an answer last found the budget full
    std::deque<std::uint64_t> waitingForRoom; // connections whose answer waits, in arrival order
    std::unique_ptr<WorkerPool> workers;
    RequestCosts costs; // what each request is expected to cost, for the workers' lanes

    ~Impl()
    {
        workers.reset();
        senders.clear();
        for (auto& [id, c] : connections)
            ::close(c->fd);
        for (int fd : { listenFd, epollFd, wakeFd }) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    void logRequest(const std::string& provider, int status, long long rows, long long ms, const std::string& text,
        std::string_view source = "-")
    {
        if (!log)
            return;
        if (log->write(provider, status, rows, ms, text, source))
            health->statementLogWritten();
        else
            health->statementLogFailed(log->lastError());
    }

    std::optional<HttpAnswer> checkToken(const HttpRequest& request) const
    {
        if (!tokens)
            return std::nullopt;
        const std::string header = request.header("Authorization");
        constexpr std::string_view scheme = "Bearer ";
        if (header.size() < scheme.size()
            || !std::equal(scheme.begin(), scheme.end(), header.begin(),
                [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return HttpAnswer::plain(401, "This server requires Authorization: Bearer with its token");
        if (!tokens->accepts(std::string_view(header).substr(scheme.size())))
            return HttpAnswer::plain(401, "The token is wrong");
        return std::nullopt;
    }

    static packet::GetRecordsRequest decodeBody(const HttpRequest& request)
    {
        const std::string type = mediaType(request.header("Content-Type"));
        if (type == "application/x-msgpack" || type == "application/msgpack" || type == "application/vnd.msgpack")
            return packet::decodeRequest(request.body);
        if (type == "application/json")
            return decodeJsonRequest(request.body);
        throw EBadRequest("Unsupported Content-Type '" + type + "'; send application/x-msgpack or application/json");
    }

    // The provider name of a records path, or nullopt for another path.
    static std::optional<std::string> recordsProvider(const std::string& path)
    {
        constexpr std::string_view prefix = "/v1/providers/";
        constexpr std::string_view suffix = "/records";
        if (path.size() <= prefix.size() + suffix.size() || !path.starts_with(prefix) || !path.ends_with(suffix))
            return std::nullopt;
        std::string name = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
        if (name.find('/') != std::string::npos)
            return std::nullopt;
        return name;
    }

    // A records request, on a worker.
    HttpAnswer records(ProviderServer& provider, const HttpJob& job)
    {
        const HttpRequest& request = job.request;
        const auto started = Clock::now();
        const std::string name = *recordsProvider(request.path);
        std::string commandText;
        auto elapsed = [&] {
            return static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        };
        try {
            if (!ProviderServer::hasProvider(name))
                throw EProviderNotFound("Unknown provider: " + name);
            std::optional<packet::GetRecordsRequest> decoded;
            if (!job.body)
                decoded = decodeBody(request); // throws the reason the connection thread could not
            const packet::GetRecordsRequest& body = job.body ? *job.body : *decoded;
            commandText = body.commandText;
            std::int32_t recsOut = 0;
            std::shared_ptr<const std::string> packet
                = provider.records(name, body.count, recsOut, body.options, body.commandText);
            if (!(body.options & packet::kOptionReset))
                health->databaseAnswered();
            HttpAnswer answer;
            answer.headers.emplace_back("X-Recs-Out", std::to_string(recsOut));
            if (body.options & packet::kOptionReset) {
                answer.status = 204;
            } else if (request.header("Accept").find("application/json") != std::string::npos) {
                answer.contentType = "application/json; charset=utf-8";
                answer.text = packetToJson(*packet, settings.maxBytes);
            } else {
                // The packet, which can be hundreds of megabytes and may be the worker's kept result,
                // goes out from where it lies, with its Content-Length; never copied.
                answer.contentType = "application/x-msgpack";
                answer.packet = std::move(packet);
            }
            encodeAnswer(answer, request.header("Accept-Encoding"), options.compressMinBytes);
            logRequest(name, answer.status, recsOut, elapsed(), commandText,
                body.options & packet::kOptionReset ? "-" : ProviderServer::sourceName(provider.lastAnswerSource()));
            return answer;
        } catch (const EDatabaseUnavailable& e) {
            health->databaseLost(e.what());
            logRequest(name, 503, -1, elapsed(), commandText);
            throw;
        } catch (...) {
            logRequest(name, answerFor(std::current_exception()).first, -1, elapsed(), commandText);
            throw;
        }
    }

    void watch(Connection& c, std::uint32_t events)
    {
        epoll_event event {};
        event.events = events;
        event.data.u64 = c.id;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &event);
    }

    // Closes a connection whose answer is given up with a reset: the bytes still queued in the socket
    // for a client that does not take them are dropped at once rather than kept for it.
    void abandon(Connection& c)
    {
        const linger reset { 1, 0 };
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(c);
    }

    // What the answer adds to the bytes on their way: nothing for a packet already on its way.
    std::size_t addedBytes(const HttpAnswer& answer) const
    {
        if (answer.packet && packetsOut.contains(answer.packet.get()))
            return 0;
        return answer.bodySize();
    }

    void countOut(Connection& c, const HttpAnswer& answer)
    {
        if (!answer.packet) {
            c.outBodyBytes = answer.text.size();
            outputBytes += c.outBodyBytes;
            return;
        }
        PacketOut& entry = packetsOut[answer.packet.get()];
        if (entry.answers++ == 0) {
            entry.packet = answer.packet;
            outputBytes += answer.packet->size();
        }
        c.outPacket = answer.packet.get();
    }

    void uncountOut(Connection& c)
    {
        outputBytes -= c.outBodyBytes;
        c.outBodyBytes = 0;
        if (!c.outPacket)
            return;
        const auto it = packetsOut.find(c.outPacket);
        c.outPacket = nullptr;
        if (it != packetsOut.end() && --it->second.answers == 0) {
            outputBytes -= it->second.packet->size();
            packetsOut.erase(it);
        }
    }

    void close(Connection& c)
    {
        uncountOut(c);
        if (!c.exempt) {
            const auto it = perPeer.find(c.peer);
            if (it != perPeer.end() && --it->second == 0)
                perPeer.erase(it);
        }
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        connections.erase(c.id); // c is gone from here on
    }

    // Puts the answer on its way; close: the connection ends once it is out.
    // counted: a worker's answer, whose bytes count against the workers' budget until they are out.
    void respond(Connection& c, HttpAnswer answer, bool closeAfter, bool headOnly = false, bool counted = false)
    {
        ++c.answered;
        c.closeAfter = closeAfter || stopping || c.answered >= kMaxRequestsPerConnection;
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
        if (!answer.contentType.empty())
            head += "Content-Type: " + answer.contentType + "\r\n";
        if (answer.status != 204)
            head += "Content-Length: " + std::to_string(answer.bodySize()) + "\r\n";
        for (const auto& [name, value] : answer.headers)
            head += name + ": " + value + "\r\n";
        if (c.closeAfter)
            head += "Connection: close\r\n";
        else
            head += c.http10 ? "Connection: keep-alive\r\nKeep-Alive: timeout=2, max=100\r\n"
                             : "Keep-Alive: timeout=2, max=100\r\n";
        head += "\r\n";
        if (counted)
            countOut(c, answer);
        if (headOnly || answer.status == 204) {
            answer.packet.reset();
            answer.text.clear();
        }
        c.out.connection = c.id;
        c.out.fd = c.fd;
        c.out.head = std::move(head);
        c.out.packet = std::move(answer.packet);
        c.out.text = std::move(answer.text);
        c.out.sent = 0;
        c.out.lastProgress = Clock::now();
        c.out.windowStart = c.out.lastProgress;
        c.out.windowSent = 0;
        if (counted && c.out.body().size() >= kSendAsideBytes && !senders.empty()) {
            // A large answer: the copying into the socket goes to the least busy sending thread, so
            // that the answers of several workers go out at once and this thread stays free for
            // the requests. The connection is out of this thread's hands until it comes back.
            c.phase = Connection::Phase::Sending;
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
            const auto least = std::min_element(senders.begin(), senders.end(),
                [](const auto& a, const auto& b) { return a->pendingBytes() < b->pendingBytes(); });
            (*least)->send(std::move(c.out));
            c.out = OutgoingAnswer();
            return;
        }
        c.phase = Connection::Phase::Writing;
        writeSome(c);
    }

    // Sends what the socket takes now; false when the connection was closed.
    bool writeSome(Connection& c)
    {
        switch (sendSome(c.out, kReadsPerTurn)) {
        case SendProgress::Blocked:
        case SendProgress::Turn:
            // The rest once the socket takes more, after the other connections.
            watch(c, EPOLLOUT);
            return true;
        case SendProgress::Failed:
            close(c);
            return false;
        case SendProgress::Whole:
            break;
        }
        return answerSent(c);
    }

    // The connection's answer is out: it ends, or takes the next request; false when it was closed.
    bool answerSent(Connection& c)
    {
        c.out = OutgoingAnswer();
        uncountOut(c);
        if (c.closeAfter) {
            // Let the client see the end of the answer, and take what it still sends (the rest of a
            // refused body) for a moment: closing with unread bytes would reset the connection, and
            // the client could lose the answer or, without SIGPIPE handled, its process.
            ::shutdown(c.fd, SHUT_WR);
            c.phase = Connection::Phase::Draining;
            c.phaseStart = Clock::now();
            watch(c, EPOLLIN);
            return false;
        }
        c.phase = Connection::Phase::Reading;
        c.phaseStart = Clock::now();
        watch(c, EPOLLIN);
        // A request that came right behind the last one is already here.
        if (!c.pending.empty()) {
            std::string pending = std::move(c.pending);
            c.pending.clear();
            return consume(c, pending);
        }
        return true;
    }

    // Answers a request the connection thread can answer itself, or hands it to the workers.
    void dispatch(Connection& c, HttpRequest request)
    {
        if (request.path == "/healthz" && (request.method == "GET" || request.method == "HEAD")) {
            auto [status, text] = health->answer();
            if (status == 200) {
                if (std::optional<std::string> saturation = saturated()) {
                    status = 503;
                    text = std::move(*saturation);
                }
            }
            return respond(c, HttpAnswer::plain(status, std::move(text)), !request.keepAlive, request.method == "HEAD");
        }
        const std::optional<std::string> provider = recordsProvider(request.path);
        if (request.method != "POST" || !provider)
            return respond(c, HttpAnswer::plain(404, "Not found"), !request.keepAlive);
        if (std::optional<HttpAnswer> refusal = checkToken(request)) {
            logRequest(*provider, 401, -1, 0, {});
            return respond(c, std::move(*refusal), !request.keepAlive);
        }
        c.phase = Connection::Phase::Working;
        // Only the client's going away matters now: its statement is then cancelled.
        watch(c, EPOLLRDHUP);
        HttpJob job;
        job.connection = c.id;
        try {
            job.body = decodeBody(request);
            job.cost = costs.estimate(*provider, job.body->count, job.body->options, job.body->commandText);
        } catch (const std::exception&) {
            job.cost.small = true; // refused at once by its worker
        }
        job.request = std::move(request);
        const int preferred = c.workerFor(job.cost.key);
        workers->submit(std::move(job), preferred);
    }

    // Feeds bytes to the connection's parser and acts on what it finds; false when it was closed.
    bool consume(Connection& c, std::string_view bytes)
    {
        const std::uint64_t id = c.id; // c may be gone after an answer
        const HttpRequestParser::State before = c.parser.state();
        const std::size_t used = c.parser.feed(bytes);
        switch (c.parser.state()) {
        case HttpRequestParser::State::Failed:
            respond(c, HttpAnswer::plain(c.parser.errorStatus(), c.parser.errorMessage()), true);
            return connections.count(id) > 0;
        case HttpRequestParser::State::Complete: {
            c.pending.assign(bytes.substr(used));
            HttpRequest request = c.parser.take();
            c.http10 = request.minorVersion == 0;
            dispatch(c, std::move(request));
            return connections.count(id) > 0;
        }
        case HttpRequestParser::State::Body:
            if (before != HttpRequestParser::State::Body) {
                // The head is complete: refuse a request without the token before its body comes.
                c.phaseStart = Clock::now();
                if (const std::optional<std::string> provider = recordsProvider(c.parser.peek().path)) {
                    if (std::optional<HttpAnswer> refusal = checkToken(c.parser.peek())) {
                        logRequest(*provider, 401, -1, 0, {});
                        respond(c, std::move(*refusal), true);
                        return connections.count(id) > 0;
                    }
                }
                if (c.parser.expectsContinue()) {
                    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    if (::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL)
                        != static_cast<ssize_t>(sizeof kContinue - 1)) {
                        close(c);
                        return false;
                    }
                    c.parser.continueSent();
                }
                // A client that writes its head and body apart without TCP_NODELAY holds the body
                // until the head is acknowledged, which the delayed ACK leaves for 40 ms.
                const int one = 1;
                ::setsockopt(c.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            }
            return true;
        default:
            return true;
        }
    }

    // Reads what the client sends and hands each piece to take, which says whether to read on; closes
    // at the client's end. A few reads a turn: a client that never stops sending must not hold the
    // thread that serves every other connection; the next turn (and the deadline) comes back to it.
    template <typename Take> void readTurn(Connection& c, Take take)
    {
        char buffer[64 * 1024];
        for (int reads = 0; reads < kReadsPerTurn; ++reads) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0)
                return close(c);
            if (!take(std::string_view(buffer, static_cast<std::size_t>(n))))
                return;
        }
    }

    void readFrom(Connection& c)
    {
        readTurn(c, [&](std::string_view bytes) { return consume(c, bytes) && c.phase == Connection::Phase::Reading; });
    }

    // Reads and drops what a client sends after its last answer; closes at its end.
    void drain(Connection& c)
    {
        readTurn(c, [](std::string_view) { return true; });
    }

    // A request that did not arrive in time is refused with a best-effort 408; no waiting for a
    // client that reads as slowly as it writes.
    void timeOut(Connection& c, bool started)
    {
        if (started) {
            const std::string message = "The request did not arrive in time";
            const std::string text = "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                     "Content-Length: "
                + std::to_string(message.size()) + "\r\nConnection: close\r\n\r\n" + message;
            [[maybe_unused]] const ssize_t n = ::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        close(c);
    }

    // When a connection's current wait ends.
    std::optional<Clock::time_point> deadlineOf(const Connection& c, Clock::time_point stopAt) const
    {
        switch (c.phase) {
        case Connection::Phase::Working:
            if (c.waiting)
                return c.waitingUntil;
            return std::nullopt;
        case Connection::Phase::Sending: // the sender keeps the stall limit
            return std::nullopt;
        case Connection::Phase::Writing:
            return nextCheck(c.out, kWriteStallTimeout, options.minSendRate);
        case Connection::Phase::Draining:
            return c.phaseStart + kLingerTimeout;
        case Connection::Phase::Reading:
            break;
        }
        Clock::time_point deadline;
        switch (c.parser.state()) {
        case HttpRequestParser::State::Idle:
            if (stopping)
                return Clock::time_point::min();
            deadline = c.phaseStart + (c.answered ? kKeepAliveTimeout : kHeadTimeout);
            break;
        case HttpRequestParser::State::Body:
            deadline = c.phaseStart + kBodyTimeout;
            break;
        default:
            deadline = c.phaseStart + kHeadTimeout;
            break;
        }
        return stopping ? std::min(deadline, stopAt) : deadline;
    }

    void accept()
    {
        for (;;) {
            sockaddr_storage from {};
            socklen_t fromLength = sizeof from;
            const int fd
                = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // EAGAIN, or out of descriptors: the next round tries again
            }
            std::string peer = peerOf(from);
            const bool exempt
                = std::find(options.exemptPeers.begin(), options.exemptPeers.end(), peer) != options.exemptPeers.end();
            // A new connection takes the slot of one that holds no request in work (of its own
            // address first, when that address has all it may have), and is refused only when there
            // is none.
            if (!exempt && perPeer.count(peer) && perPeer[peer] >= options.connectionsPerPeer && !evict(&peer)) {
                refuse(fd, "The server has too many connections from this address");
                continue;
            }
            if (connections.size() >= maxConnections && !evict(nullptr)) {
                refuse(fd, "The server has too many connections");
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (!exempt)
                ++perPeer[peer];
            auto c = std::make_unique<Connection>(fd, nextId++, options.maxBody, std::move(peer), exempt);
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.u64 = c->id;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
            connections.emplace(c->id, std::move(c));
        }
    }

    static void refuse(int fd, std::string_view message)
    {
        const std::string text = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Length: "
            + std::to_string(message.size()) + "\r\nConnection: close\r\n\r\n" + std::string(message);
        [[maybe_unused]] const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
    }

    // Makes room for a new connection (from peer, when given: among that address's own) by closing
    // the one that holds its slot for the least (evictionRank); of those, one of the address with the
    // most connections, the longest in that state. Never one whose request is in work. False when
    // there is none to close.
    bool evict(const std::string* peer)
    {
        Connection* victim = nullptr;
        int victimRank = 0;
        unsigned victimCrowd = 0;
        for (auto& [id, c] : connections) {
            if (peer && (c->exempt || c->peer != *peer))
                continue;
            const std::optional<int> rank = evictionRank(*c);
            if (!rank)
                continue;
            const auto crowd = perPeer.find(c->peer);
            const unsigned connectionsOfPeer = c->exempt || crowd == perPeer.end() ? 0 : crowd->second;
            if (!victim || *rank < victimRank
                || (*rank == victimRank
                    && (connectionsOfPeer > victimCrowd
                        || (connectionsOfPeer == victimCrowd && c->phaseStart < victim->phaseStart)))) {
                victim = c.get();
                victimRank = *rank;
                victimCrowd = connectionsOfPeer;
            }
        }
        if (!victim)
            return false;
        close(*victim);
        return true;
    }

    // Why a new request might not be served now, for /healthz: every connection slot holds a
    // request in work, or the answers on their way fill the output budget.
    std::optional<std::string> saturated() const
    {
        std::size_t inWork = 0;
        for (const auto& [id, c] : connections)
            inWork += evictionRank(*c) ? 0 : 1;
        if (inWork + 1 >= maxConnections)
            return "The server's connections are all in use: " + std::to_string(inWork) + " requests in work";
        if (outputBytes + kSendAsideBytes > outputBudget
            || (lastBudgetRefusal && Clock::now() - *lastBudgetRefusal < kRateWindow))
            return "The server's output budget is full: " + std::to_string(outputBytes)
                + " bytes of answers wait for their clients";
        return std::nullopt;
    }

    void takeFinishedJobs()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        std::vector<HttpJob> finished;
        std::vector<std::pair<std::uint64_t, bool>> handedBack;
        {
            std::lock_guard lock(doneMutex);
            finished.swap(done);
            handedBack.swap(sent);
        }
        for (const auto& [id, whole] : handedBack) {
            const auto it = connections.find(id);
            if (it == connections.end())
                continue;
            Connection& c = *it->second;
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.u64 = c.id;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, c.fd, &event);
            if (!whole) {
                abandon(c);
                continue;
            }
            answerSent(c);
        }
        for (HttpJob& job : finished) {
            costs.measured(job.cost.key, job.took);
            const auto it = connections.find(job.connection);
            if (it == connections.end())
                continue;
            Connection& c = *it->second;
            c.answeredBy(job.cost.key, job.worker);
            // A large answer that would take the output budget beyond its bound waits for room, a
            // few at a time and for a while, without its worker, which goes on to the next request; a
            // small one always goes (its size is bounded by the connections), so that the requests
            // of the dialog are answered whatever waits.
            const std::size_t size = job.answer.bodySize();
            if (size >= kSendAsideBytes && outputBytes + addedBytes(job.answer) > outputBudget) {
                lastBudgetRefusal = Clock::now();
                if (waitingForRoom.size() < options.threads) {
                    c.waiting = std::move(job.answer);
                    c.waitingClose = !job.request.keepAlive;
                    c.waitingUntil = Clock::now() + kRoomWait;
                    waitingForRoom.push_back(c.id);
                    continue;
                }
                job.answer = budgetRefusal();
            }
            respond(c, std::move(job.answer), !job.request.keepAlive, false, true);
        }
    }

    static HttpAnswer budgetRefusal()
    {
        return HttpAnswer::plain(
            503, "The server has too many large answers on their way to clients; try again shortly");
    }

    // Sends the answers that wait for room in the output budget, in arrival order, as far as they
    // fit; refuses those whose wait is over by now.
    void answerWaiting(Clock::time_point now)
    {
        for (auto id = waitingForRoom.begin(); id != waitingForRoom.end();) {
            const auto it = connections.find(*id);
            if (it == connections.end() || !it->second->waiting) {
                id = waitingForRoom.erase(id);
                continue;
            }
            Connection& c = *it->second;
            const bool fits = outputBytes + addedBytes(*c.waiting) <= outputBudget;
            if (!fits && c.waitingUntil > now) {
                ++id;
                continue;
            }
            HttpAnswer answer = fits ? std::move(*c.waiting) : budgetRefusal();
            c.waiting.reset();
            id = waitingForRoom.erase(id);
            respond(c, std::move(answer), c.waitingClose, false, true);
            id = waitingForRoom.begin(); // respond may have closed connections; look again
        }
    }

    void loop()
    {
        std::optional<Clock::time_point> stopAt;
        std::vector<epoll_event> events(256);
        for (;;) {
            if (stopping && !stopAt) {
                stopAt = Clock::now() + kStopGrace;
                ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                ::close(listenFd);
                listenFd = -1;
            }
            // Deadlines: the nearest one decides how long to wait.
            const auto now = Clock::now();
            answerWaiting(now);
            std::vector<std::uint64_t> expired;
            std::optional<Clock::time_point> nearest;
            for (auto& [id, c] : connections) {
                const std::optional<Clock::time_point> deadline = deadlineOf(*c, stopAt.value_or(now));
                if (!deadline)
                    continue;
                if (*deadline <= now)
                    expired.push_back(id);
                else if (!nearest || *deadline < *nearest)
                    nearest = deadline;
            }
            for (std::uint64_t id : expired) {
                const auto it = connections.find(id);
                if (it == connections.end())
                    continue;
                Connection& c = *it->second;
                if (c.phase == Connection::Phase::Working)
                    continue; // an answer waiting for room: answerWaiting's
                if (c.phase == Connection::Phase::Writing) {
                    // An answer whose client stalls or falls below the minimum rate is given up.
                    if (!keepsPace(c.out, now, kWriteStallTimeout, options.minSendRate))
                        abandon(c);
                    continue;
                }
                timeOut(c, c.phase == Connection::Phase::Reading && c.parser.state() != HttpRequestParser::State::Idle);
            }
            if (stopping && connections.empty())
                return;
            int timeout = -1;
            if (nearest) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*nearest - now).count() + 1;
                timeout = static_cast<int>(std::min<long long>(wait, 60'000));
            }
            const int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), timeout);
            if (n < 0 && errno != EINTR)
                throw Error(std::string("The server's event loop failed: ") + std::strerror(errno));
            for (int i = 0; i < n; ++i) {
                const std::uint64_t key = events[static_cast<std::size_t>(i)].data.u64;
                if (key == 0) {
                    accept();
                    continue;
                }
                if (key == UINT64_MAX) {
                    takeFinishedJobs();
                    continue;
                }
                const auto it = connections.find(key);
                if (it == connections.end())
                    continue;
                Connection& c = *it->second;
                const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
                if (c.phase == Connection::Phase::Writing && (what & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
                    writeSome(c);
                else if (c.phase == Connection::Phase::Reading && (what & (EPOLLIN | EPOLLERR | EPOLLHUP)))
                    readFrom(c);
                else if (c.phase == Connection::Phase::Draining)
                    drain(c);
                else if (c.phase == Connection::Phase::Working && (what & (EPOLLERR | EPOLLHUP | EPOLLRDHUP))) {
                    // The client is gone: its statement is cancelled, its answer dropped when it comes.
                    workers->cancel(c.id);
                    close(c);
                }
            }
        }
    }
};

HttpServer::HttpServer(ServerOptions options, ServerSettings settings, std::shared_ptr<const AccessTokens> tokens,
    std::unique_ptr<StatementLog> log, ServerHealth& health)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    impl.options = std::move(options);
    impl.settings = std::move(settings);
    impl.tokens = std::move(tokens);
    impl.log = std::move(log);
    impl.health = &health;
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Room for the engine's own files and the workers' attachments, the small-request workers' too.
    const std::size_t reserved = 64 + 2 * std::size_t(impl.options.threads + impl.options.smallWorkerCount());
    const std::size_t usable = files.rlim_cur > reserved ? static_cast<std::size_t>(files.rlim_cur) - reserved : 16;
    impl.maxConnections = std::min<std::size_t>(impl.options.maxConnections, usable);
}

HttpServer::~HttpServer() = default;

int HttpServer::bind()
{
    Impl& impl = *m_impl;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(impl.options.port);
    const std::string where = impl.options.host + ":" + port;
    if (const int rc = ::getaddrinfo(impl.options.host.c_str(), port.c_str(), &hints, &found); rc != 0)
        throw Error("Cannot listen on " + where + ": " + ::gai_strerror(rc));
    std::string why = "no address";
    for (addrinfo* a = found; a && impl.listenFd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
            why = std::strerror(errno);
            ::close(fd);
            continue;
        }
        impl.listenFd = fd;
    }
    ::freeaddrinfo(found);
    if (impl.listenFd < 0)
        throw Error("Cannot listen on " + where + ": " + why);
    sockaddr_storage bound {};
    socklen_t length = sizeof bound;
    ::getsockname(impl.listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
    const int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                      : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    impl.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    impl.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl.epollFd < 0 || impl.wakeFd < 0)
        throw Error(std::string("Cannot start the server's event loop: ") + std::strerror(errno));
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.u64 = 0;
    ::epoll_ctl(impl.epollFd, EPOLL_CTL_ADD, impl.listenFd, &event);
    event.data.u64 = UINT64_MAX;
    ::epoll_ctl(impl.epollFd, EPOLL_CTL_ADD, impl.wakeFd, &event);
    return boundPort;
}

void HttpServer::run()
{
    Impl& impl = *m_impl;
    // By default the answers on their way may together hold as much as every worker's result at its
    // ceiling (and without a ceiling, 4 GiB).
    const std::uint64_t ceiling = impl.settings.maxBytes ? impl.settings.maxBytes : 4ull << 30;
    impl.outputBudget = impl.options.outputBudget ? impl.options.outputBudget : ceiling * impl.options.threads;
    impl.workers = std::make_unique<WorkerPool>(
        impl.options.threads, impl.options.smallWorkerCount(), impl.settings,
        [&impl](ProviderServer& provider, const HttpJob& job) {
            try {
                return impl.records(provider, job);
            } catch (...) {
                auto [status, message] = answerFor(std::current_exception());
                return HttpAnswer::plain(status, std::move(message));
            }
        },
        [&impl](HttpJob job) {
            {
                std::lock_guard lock(impl.doneMutex);
                impl.done.push_back(std::move(job));
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(impl.wakeFd, &one, sizeof one);
        });
    // Two workers' answers at a time per sending thread; at most four, which carry more than
    // loopback clients on the same machine take.
    const unsigned senderCount = std::clamp(impl.options.threads / 2, 1u, 4u);
    for (unsigned i = 0; i < senderCount; ++i)
        impl.senders.push_back(std::make_unique<HttpServerSender>(
            kWriteStallTimeout, impl.options.minSendRate, [&impl](std::uint64_t id, bool whole) {
                {
                    std::lock_guard lock(impl.doneMutex);
                    impl.sent.emplace_back(id, whole);
                }
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = ::write(impl.wakeFd, &one, sizeof one);
            }));
    try {
        impl.loop();
    } catch (...) {
        impl.senders.clear();
        impl.workers->shutdown();
        throw;
    }
    impl.senders.clear();
    impl.workers->shutdown();
}

void HttpServer::stop()
{
    m_impl->stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_impl->wakeFd, &one, sizeof one);
}

} // namespace clientpick::server
