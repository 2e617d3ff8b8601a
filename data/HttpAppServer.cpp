#include "data/HttpAppServer_p.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include <httplib.h>

#include "data/FieldValue_p.h"
#include "protocol/ContentCoding.h"
#include "protocol/Errors.h"
#include "protocol/GetRecordsRequest.h"

namespace clientpick::detail {

namespace {

struct Address {
    std::string schemeHostPort;
    std::string host;
    std::string port;
    std::string prefix;
};

Address parseAddress(const std::string& address)
{
    auto invalid = [&]() -> Address {
        throw EServerError("Invalid RemoteServer address '" + address
            + "' in the class registration: it must start with http:// or https://");
    };
    const std::size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos)
        invalid();
    std::string scheme = address.substr(0, schemeEnd);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        invalid();
    const std::string rest = address.substr(schemeEnd + 3);
    const std::size_t slash = rest.find('/');
    const std::string hostPort = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? std::string() : rest.substr(slash);
    // Request paths are appended with their own leading slash, so trailing ones must go.
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (hostPort.empty() || hostPort.find_first_of("@?# ") != std::string::npos
        || prefix.find_first_of("?# ") != std::string::npos)
        invalid();
    // host, [v6 host] or either with :port
    std::string host = hostPort;
    std::string port = scheme == "https" ? "443" : "80";
    const std::size_t bracket = hostPort.rfind(']');
    const std::size_t colon = hostPort.rfind(':');
    // A colon inside brackets belongs to an IPv6 address: in [::1]:8080 the last colon follows the
    // bracket and starts the port, in [::1] it does not.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    // getaddrinfo takes an IPv6 address without its brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return { scheme + "://" + hostPort, host, port, prefix };
}

bool isLoopbackHost(const std::string& host)
{
    if (host == "::1" || host == "localhost")
        return true;
    in_addr v4 {};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// Why connecting fails, found by trying once more with a plain blocking connect: the HTTP client
// reports only that it failed, not the system's reason.
std::string connectFailure(const std::string& host, const std::string& port, double timeoutSeconds)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        return gai_strerror(rc);
    int error = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const double whole = std::floor(timeoutSeconds);
        timeval tv { static_cast<time_t>(whole), static_cast<suseconds_t>((timeoutSeconds - whole) * 1e6) };
        // On Linux the send timeout bounds a blocking connect too, so each address tried waits
        // about this long at most.
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        const bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        // errno is saved before close, which may overwrite it. After several failures the last
        // address's error is the one reported.
        error = connected ? 0 : errno;
        close(fd);
        if (connected)
            break;
    }
    freeaddrinfo(found);
    return error ? std::strerror(error) : "the connection failed";
}

// Gives the file's content without its trailing line ends; blanks are kept. An unreadable or empty
// file throws, so a configured token is never silently left out.
std::string readToken(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw EServerError("Cannot read the token file " + file + ": " + std::strerror(errno));
    std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    if (token.empty())
        throw EServerError("The token file " + file + " is empty");
    // The token becomes part of a header line, where a line break would end the header early.
    // Other control characters, tabs included, are refused with the same message.
    for (unsigned char c : token)
        if (c < 0x20 || c == 0x7f)
            throw EServerError("The token file " + file + " holds more than one line");
    return token;
}

// The path segment for a provider name, every byte outside the unreserved set escaped.
std::string pathSegment(const std::string& name)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // A slash in a name must not split the path: a b/c becomes a%20b%2Fc.
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

void setTimeout(double seconds, const std::function<void(time_t, time_t)>& set)
{
    const double whole = std::floor(seconds);
    set(static_cast<time_t>(whole), static_cast<time_t>((seconds - whole) * 1e6));
}

// "1 GiB", "64 MiB": a limit as people say it.
std::string binarySize(std::size_t bytes)
{
    if (bytes >= (std::size_t(1) << 30) && bytes % (std::size_t(1) << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    return std::to_string(bytes >> 20) + " MiB";
}

// A server that took longer than Timeout: reachable, only slow, and told apart from one that went.
std::string timedOut(const std::string& address, double timeoutSeconds)
{
    return "The application server at " + address + " did not answer within " + formatFloat(timeoutSeconds)
        + " seconds (the Timeout of the class registration)";
}

std::string reason(httplib::Error error, const std::string& host, const std::string& port, double connectTimeoutSeconds,
    std::size_t maxAnswerBytes)
{
    switch (error) {
    case httplib::Error::Connection:
        return connectFailure(host, port, connectTimeoutSeconds);
    case httplib::Error::ConnectionTimeout:
        return "the connection timed out";
    case httplib::Error::Read:
        return "the connection was lost before the answer came";
    case httplib::Error::Write:
        return "the request could not be sent";
    case httplib::Error::SSLConnection:
        return "the TLS handshake failed";
    case httplib::Error::SSLLoadingCerts:
        return "the system's certificates could not be loaded";
    case httplib::Error::SSLServerVerification:
        return "the server's certificate could not be verified";
    case httplib::Error::Canceled:
        return "the answer exceeds " + binarySize(maxAnswerBytes);
    default:
        return "error " + httplib::to_string(error);
    }
}

// Whether an error answer is a page of markup (HTML, XML) rather than a message: by its media type,
// or, for a proxy that sends its page untyped or as text, by how the page begins. clientpick-server's
// messages are plain text and never begin so.
bool isMarkup(const std::string& contentType, const std::string& body)
{
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string type = lower(contentType.substr(0, contentType.find(';')));
    if (type.find("html") != std::string::npos || type.find("xml") != std::string::npos)
        return true;
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    const std::string start = first == std::string::npos ? std::string() : lower(body.substr(first, 9));
    return start.starts_with("<!doctype") || start.starts_with("<html") || start.starts_with("<?xml");
}

// Holds SIGPIPE back on this thread while a call writes to a connection that the peer may close: the
// host's process would otherwise end on it. A SIGPIPE raised meanwhile is taken and dropped; one that
// was pending before is left for the host.
class SigpipeHeldBack {
public:
    SigpipeHeldBack()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Must be read before this object blocks the signal. It can be pending here only if the
        // host had blocked it already, and then it is the host's to handle.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }

    ~SigpipeHeldBack()
    {
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                // A zero timeout takes the pending signal without waiting. This has to come before
                // the old mask returns, since unblocking would deliver the signal at once.
                const timespec none {};
                sigtimedwait(&m_set, nullptr, &none);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

    // A copy would restore the mask a second time, perhaps over a newer one.
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    sigset_t m_set {};
    sigset_t m_old {};
    bool m_wasPending = false;
};

} // namespace

// One HTTP answer of any status: the body as collected by the receiver and the raw text of the
// X-Recs-Out header, empty when the server sent none.
struct HttpAppServer::Answer {
    int status = 0;
    std::string body;
    std::string recsOut;
};

HttpAppServer::HttpAppServer(const RemoteServerSettings& settings)
    : m_address(settings.address)
    , m_timeoutSeconds(settings.timeoutSeconds)
    , m_connectTimeoutSeconds(settings.connectTimeoutSeconds)
    , m_acceptEncoding(settings.acceptEncoding)
    , m_maxAnswerBytes(settings.maxAnswerBytes)
{
    const Address address = parseAddress(settings.address);
    m_prefix = address.prefix;
    m_host = address.host;
    m_port = address.port;
    if (!settings.compressOnLoopback && isLoopbackHost(m_host))
        m_acceptEncoding.clear();
    if (settings.tokenFile)
        m_token = readToken(*settings.tokenFile);
    m_client = std::make_unique<httplib::Client>(address.schemeHostPort);
    if (!m_client->is_valid())
        throw EServerError("Invalid RemoteServer address '" + settings.address + "' in the class registration");
    setTimeout(settings.connectTimeoutSeconds, [&](time_t s, time_t us) { m_client->set_connection_timeout(s, us); });
    setTimeout(settings.timeoutSeconds, [&](time_t s, time_t us) {
        m_client->set_read_timeout(s, us);
        m_client->set_write_timeout(s, us);
    });
    m_client->set_follow_location(false);
    // The body comes as it was sent and is decoded here, as it arrives and within the answer's limit
    // (BodyDecoder); the client's own decoding knows no limit and no zstd.
    m_client->set_decompress(false);
    // One connection for the dialog's life: its statements reach the same server worker, whose
    // kept result answers the second of two identical member statements, and no connect per call.
    m_client->set_keep_alive(true);
    // A request goes out in more than one write (headers, body); without this the body can wait
    // for the server's delayed ACK, some 40 ms a call.
    m_client->set_tcp_nodelay(true);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    m_client->enable_server_certificate_verification(true);
#endif

    Answer health;
    try {
        health = send("GET", m_prefix + "/healthz", {});
    } catch (...) {
        // The destructor does not run for an object that was never made.
        stopTimer();
        throw;
    }
    if (health.status == 401 || health.status == 403)
        throw EServerError(health.body.empty() ? "The application server refused the token" : health.body);
}

HttpAppServer::~HttpAppServer()
{
    // The thread uses the client and this object's members, so it must have ended before they are
    // destroyed.
    stopTimer();
}

void HttpAppServer::stopTimer()
{
    if (m_timer.joinable()) {
        {
            // Set under the mutex, so the thread cannot check m_quit, miss the change and then
            // sleep through the wake-up.
            std::lock_guard lock(m_timerMutex);
            m_quit = true;
        }
        m_timerWake.notify_all();
        m_timer.join();
    }
}

// Starts the clock for one request. There is a single deadline and a single expired flag, so
// requests must not overlap.
void HttpAppServer::arm(std::chrono::steady_clock::time_point deadline)
{
    {
        std::lock_guard lock(m_timerMutex);
        m_deadline = deadline;
        m_expired = false;
    }
    // The thread is made on first use, after the deadline is set, and finds it without a wake-up.
    // Later calls wake the waiting thread to pick up the new deadline.
    if (!m_timer.joinable())
        m_timer = std::thread([this] { keepTime(); });
    else
        m_timerWake.notify_all();
}

// Ends the watch and tells whether the deadline had passed. The thread is not woken: if it still
// waits on the old deadline, it finds none set when that time comes.
bool HttpAppServer::disarm()
{
    std::lock_guard lock(m_timerMutex);
    m_deadline.reset();
    return m_expired;
}

void HttpAppServer::keepTime()
{
    std::unique_lock lock(m_timerMutex);
    while (!m_quit) {
        if (!m_deadline) {
            m_timerWake.wait(lock);
            continue;
        }
        // A copy, because the wait releases the mutex and m_deadline may be cleared or replaced
        // meanwhile.
        const auto deadline = *m_deadline;
        // The second test drops a stale timeout: a request that finished, or a new one with a
        // later deadline, must not be cut off by the old time.
        if (m_timerWake.wait_until(lock, deadline) == std::cv_status::timeout && m_deadline == deadline) {
            m_expired = true;
            m_deadline.reset();
            // Shuts the socket down under the client's own lock; the blocked read then returns.
            m_client->stop();
        }
    }
}

HttpAppServer::Answer HttpAppServer::send(const std::string& method, const std::string& path, const std::string& body)
{
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers.emplace("Accept", "application/x-msgpack");
    if (!m_token.empty())
        request.headers.emplace("Authorization", "Bearer " + m_token);
    if (method == "POST") {
        request.headers.emplace("Content-Type", "application/x-msgpack");
        request.body = body;
    }
    if (!m_acceptEncoding.empty())
        request.headers.emplace("Accept-Encoding", m_acceptEncoding);
    Answer answer;
    std::optional<std::int64_t> tooLarge;
    std::optional<packet::BodyDecoder> decoder;
    std::string unreadable; // why the body could not be decoded
    // The whole body is taken into one buffer of its announced size, not one that grows and copies
    // itself as the bytes come; a size beyond the ceiling is refused before anything is received. A
    // compressed body is decoded piece by piece as it arrives, into one buffer of the size its zstd
    // frame announces.
    request.response_handler = [&](const httplib::Response& response) {
        const std::string encoding = response.get_header_value("Content-Encoding");
        const std::optional<packet::ContentCoding> coding = packet::parseContentEncoding(encoding);
        if (!coding) {
            unreadable = "the answer comes in the Content-Encoding '" + encoding + "', which this client cannot read";
            return false;
        }
        if (*coding != packet::ContentCoding::Identity)
            decoder.emplace(*coding, m_maxAnswerBytes);
        const std::optional<std::int64_t> length = parseInteger(response.get_header_value("Content-Length"));
        if (!length || *length <= 0)
            return true;
        if (static_cast<std::uint64_t>(*length) > m_maxAnswerBytes) {
            tooLarge = length;
            return false;
        }
        if (!decoder)
            answer.body.reserve(static_cast<std::size_t>(*length));
        return true;
    };
    request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        if (decoder) {
            try {
                decoder->feed(std::string_view(data, size), answer.body);
            } catch (const EPacketError& e) {
                unreadable = e.what();
                return false;
            }
            return true;
        }
        if (answer.body.size() + size > m_maxAnswerBytes)
            return false;
        answer.body.append(data, size);
        return true;
    };
    const auto started = std::chrono::steady_clock::now();
    // Timeout counts from when the request can go: on a kept connection at once, else the connect
    // gets its own ConnectTimeout on top.
    const double seconds = m_client->is_socket_open() ? m_timeoutSeconds : m_connectTimeoutSeconds + m_timeoutSeconds;
    const auto whole
        = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    httplib::Result result { nullptr, httplib::Error::Unknown };
    bool expired = false;
    {
        const SigpipeHeldBack heldBack;
        arm(started + whole);
        result = m_client->send(request);
        expired = disarm();
    }
    if (result && decoder && unreadable.empty()) {
        try {
            decoder->finish();
        } catch (const EPacketError& e) {
            unreadable = e.what();
        }
    }
    if (!unreadable.empty())
        throw EServerError("Cannot read the answer of the application server at " + m_address + ": " + unreadable);
    if (tooLarge)
        throw EServerError("Cannot reach the application server at " + m_address + ": the answer of "
            + std::to_string(*tooLarge) + " bytes is larger than this client's limit of "
            + std::to_string(m_maxAnswerBytes) + " bytes (" + binarySize(m_maxAnswerBytes) + ")");
    // The deadline's own shut-down, or a read that waited as long itself: either way the time ran out.
    if (expired
        || (!result && result.error() == httplib::Error::Read && std::chrono::steady_clock::now() >= started + whole))
        throw EServerError(timedOut(m_address, m_timeoutSeconds));
    if (!result)
        throw EServerError("Cannot reach the application server at " + m_address + ": "
            + reason(result.error(), m_host, m_port, m_connectTimeoutSeconds, m_maxAnswerBytes));
    answer.status = result->status;
    answer.recsOut = result->get_header_value("X-Recs-Out");
    if (answer.status >= 200 && answer.status < 300)
        return answer;
    // A balancer or proxy in front answers for the server with a page of its own ("<html><body><h1>503
    // Service Unavailable</h1>..."), which a message box would show as markup: the operator is told
    // what it means instead. clientpick-server's own messages are plain text and go on unchanged.
    if (isMarkup(result->get_header_value("Content-Type"), answer.body))
        throw EServerError("Cannot reach the application server at " + m_address
            + ": the application server is unavailable (" + std::to_string(answer.status) + ")");
    return answer;
}

void HttpAppServer::cancelCalls()
{
    // Shuts the socket down under the client's own lock: a blocked read or write returns, and the
    // server, which sees the connection close, cancels the statement.
    m_client->stop();
}

// Posts the request to the provider's records path and returns the packet's bytes undecoded. Any
// status outside 200 to 299 throws, with the server's own message when it sent one.
std::string HttpAppServer::AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
    std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
    std::string& OwnerData)
{
    packet::GetRecordsRequest request;
    request.count = Count;
    request.options = Options;
    request.commandText = CommandText;
    request.params = Params;
    request.ownerData = OwnerData;
    Answer answer = send(
        "POST", m_prefix + "/v1/providers/" + pathSegment(ProviderName) + "/records", packet::encodeRequest(request));
    if (answer.status < 200 || answer.status >= 300)
        throw EServerError(answer.body.empty() ? "The application server answered HTTP " + std::to_string(answer.status)
                                               : answer.body);
    const std::optional<std::int64_t> recs = parseInteger(answer.recsOut);
    // -1 stands for a count that is not known: a missing header, text that is no number, or a
    // value beyond 32 bits such as 5000000000.
    RecsOut = recs && *recs >= -1 && *recs <= INT32_MAX ? static_cast<std::int32_t>(*recs) : -1;
    // Status 204 means no content, so the caller gets an empty string and must not decode it as a
    // packet.
    return answer.status == 204 ? std::string() : std::move(answer.body);
}

} // namespace clientpick::detail
