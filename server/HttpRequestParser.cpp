#include "server/HttpRequestParser.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <cctype>

#include "protocol/Blanks.h"

namespace clientpick::server {

namespace http = boost::beast::http;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal reads b for as long as a lasts.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path of an origin-form target: the part before '?', with %XX decoded. False for a broken escape.
bool decodePath(std::string_view target, std::string& path)
{
    // The query is cut off before decoding, so an escaped %3F stays in the path as '?'. Without a
    // '?' find gives npos and the whole target is kept.
    target = target.substr(0, target.find('?'));
    path.clear();
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            path.push_back(target[i]);
            continue;
        }
        // Both digits must lie inside the target: in "/a%4" the '%' is at index 2 of 4, and 2 + 2
        // >= 4 refuses it.
        if (i + 2 >= target.size())
            return false;
        const int high = hexValue(target[i + 1]);
        const int low = hexValue(target[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // For "%2F" this is 2 * 16 + 15 = 47, a '/', which later path checks can't tell from one
        // sent plainly.
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// The origin-form part of a request target: the target itself, or the path and query of an
// absolute-form one ("http://host:port/path?query", the form a request to a proxy takes, which a
// server must take as well); empty for a target of another form.
std::string_view originForm(std::string_view target)
{
    if (target.starts_with('/'))
        return target;
    for (std::string_view scheme : { std::string_view("http://"), std::string_view("https://") }) {
        if (target.size() > scheme.size() && equalsIgnoringCase(target.substr(0, scheme.size()), scheme)) {
            const std::string_view rest = target.substr(scheme.size());
            const std::size_t path = rest.find_first_of("/?");
            if (path == 0)
                return {}; // no authority
            if (path == std::string_view::npos)
                return "/";
            return rest[path] == '/' ? rest.substr(path) : std::string_view("/");
        }
    }
    return {};
}

// The members of a comma-separated list, of every field of that name together, trimmed, without
// empty members.
std::vector<std::string> listMembers(const http::request<http::string_body>& message, http::field name)
{
    std::vector<std::string> members;
    const auto [first, last] = message.equal_range(name);
    for (auto it = first; it != last; ++it) {
        std::string_view value(it->value().data(), it->value().size());
        while (!value.empty()) {
            const std::size_t comma = value.find(',');
            const std::string_view member = packet::trimmedBlanks(value.substr(0, comma));
            if (!member.empty())
                members.emplace_back(member);
            if (comma == std::string_view::npos)
                break;
            value.remove_prefix(comma + 1);
        }
    }
    return members;
}

std::string joined(const std::vector<std::string>& members)
{
    std::string text;
    for (const std::string& m : members)
        text += (text.empty() ? "" : ", ") + m;
    return text;
}

} // namespace

struct HttpRequestParser::Framing {
    http::request_parser<http::string_body> parser;
    // Where the search for the end of the head goes on, and where it ends once found.
    std::size_t scanned = 0;
    std::size_t headEnd = 0;
};

std::string HttpRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

HttpRequestParser::HttpRequestParser(std::size_t maxBody)
    : m_maxBody(maxBody)
{
}

HttpRequestParser::~HttpRequestParser() = default;
HttpRequestParser::HttpRequestParser(HttpRequestParser&&) noexcept = default;
HttpRequestParser& HttpRequestParser::operator=(HttpRequestParser&&) noexcept = default;

void HttpRequestParser::fail(int status, std::string message)
{
    m_state = State::Failed;
    m_errorStatus = status;
    m_errorMessage = std::move(message);
    m_buffer.clear();
}

HttpRequest HttpRequestParser::take()
{
    HttpRequest request = std::move(m_request);
    m_request = HttpRequest();
    m_framing.reset();
    m_buffer.clear();
    m_expectContinue = false;
    m_state = State::Idle;
    return request;
}

std::size_t HttpRequestParser::feed(std::string_view bytes)
{
    std::size_t used = 0;
    if (m_state == State::Idle) {
        // Empty lines before a request line are ignored.
        while (used < bytes.size() && (bytes[used] == '\r' || bytes[used] == '\n'))
            ++used;
        if (used == bytes.size())
            return used;
        m_state = State::Head;
        m_framing = std::make_unique<Framing>();
        m_framing->parser.header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
        // The body's limit is judged with the rest of the head (a compressed body is refused as
        // such, whatever its length), then handed to the framing for the chunks.
        m_framing->parser.body_limit(UINT64_MAX);
    }
    while (used < bytes.size() && (m_state == State::Head || m_state == State::Body)) {
        // Never more than a head's worth of bytes waits unused: a head, a chunk line or a trailer
        // larger than that is refused rather than held.
        const std::size_t room = kMaxHeadBytes + 1 - std::min(m_buffer.size(), kMaxHeadBytes);
        const std::size_t taken = std::min(room, bytes.size() - used);
        m_buffer.append(bytes.substr(used, taken));
        run();
        if (m_state == State::Complete) {
            // The framing needed more than it held before these bytes, so what it left is theirs:
            // the start of the next request.
            const std::size_t left = std::min(m_buffer.size(), taken);
            m_buffer.clear();
            return used + taken - left;
        }
        used += taken;
        if (m_state != State::Failed && m_buffer.size() > kMaxHeadBytes) {
            if (m_state == State::Head)
                fail(431, "The request head is larger than " + std::to_string(kMaxHeadBytes) + " bytes");
            else
                fail(400, "Bad request: a chunk line or the trailer is too long");
        }
    }
    return used;
}

// Looks through the head as it arrives for what the framing must never see: a line that does not
// end in CRLF, a control character, a folded line. True once the whole head is there and fit to read.
bool HttpRequestParser::checkRequestLine()
{
    Framing& f = *m_framing;
    for (; f.scanned + 1 < m_buffer.size(); ++f.scanned) {
        const std::size_t i = f.scanned;
        const unsigned char c = static_cast<unsigned char>(m_buffer[i]);
        const char next = m_buffer[i + 1];
        if (c == '\r') {
            if (next != '\n')
                return fail(400, "Bad request: a CR outside a line end"), false;
            continue;
        }
        if (c == '\n') {
            if (i == 0 || m_buffer[i - 1] != '\r')
                return fail(400, "Bad request: a line ends without CR"), false;
            if (next == ' ' || next == '\t')
                return fail(400, "Bad request: a folded or indented header line"), false;
            if (next == '\r') {
                if (i + 2 == m_buffer.size())
                    break; // look again with the next byte
                if (m_buffer[i + 2] != '\n')
                    return fail(400, "Bad request: a CR outside a line end"), false;
                f.headEnd = i + 3;
                break;
            }
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return fail(400, "Bad request: a control character in the request head"), false;
    }
    if (f.headEnd == 0)
        return false;

    // The version, the last word of the request line: HTTP/1.x of a later minor version is read as
    // the highest one served, 1.1; another major version is not served.
    const std::string_view head(m_buffer.data(), f.headEnd);
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const std::size_t space = line.rfind(' ');
    if (space == std::string_view::npos)
        return true; // the framing refuses it
    const std::string_view version = line.substr(space + 1);
    if (version.size() == 8 && version.starts_with("HTTP/") && std::isdigit(static_cast<unsigned char>(version[5]))
        && version[6] == '.' && std::isdigit(static_cast<unsigned char>(version[7]))) {
        if (version[5] != '1')
            return fail(505, "Only HTTP/1.x is served"), false;
        if (version[7] > '1')
            m_buffer[space + 8] = '1';
    }
    return true;
}

void HttpRequestParser::run()
{
    Framing& f = *m_framing;
    while (m_state == State::Head || m_state == State::Body) {
        if (m_state == State::Head && f.headEnd == 0 && !checkRequestLine())
            return;
        if (m_buffer.empty())
            return;
        boost::beast::error_code error;
        const std::size_t n = f.parser.put(boost::asio::buffer(m_buffer.data(), m_buffer.size()), error);
        m_buffer.erase(0, n);
        // The framing is given a head only when the whole of it is there: wanting more for it means a
        // request line or field it cannot end (a version too short to be one, say).
        if (error == http::error::need_more && m_state == State::Head && !f.parser.is_header_done())
            return fail(400, "Bad request");
        if (error == http::error::need_more)
            return;
        if (error == http::error::body_limit)
            return fail(413, "The request body is larger than " + std::to_string(m_maxBody) + " bytes");
        if (error == http::error::header_limit)
            return fail(431, "The request head is larger than " + std::to_string(kMaxHeadBytes) + " bytes");
        if (error == http::error::bad_content_length)
            return fail(400,
                "Bad request: the Content-Length fields disagree, are not numbers or stand beside "
                "Transfer-Encoding");
        if (error == http::error::bad_transfer_encoding)
            return fail(400, "Bad request: Content-Length beside Transfer-Encoding, or chunked twice");
        if (error)
            return fail(400, "Bad request");
        if (m_state == State::Head && f.parser.is_header_done()) {
            judgeHead();
            if (m_state == State::Failed)
                return;
        }
        if (f.parser.is_done()) {
            m_request.body = f.parser.release().body();
            m_state = State::Complete;
            return;
        }
        if (n == 0)
            return;
    }
}

void HttpRequestParser::judgeHead()
{
    Framing& f = *m_framing;
    const http::request<http::string_body>& message = f.parser.get();
    const std::size_t fields = static_cast<std::size_t>(std::distance(message.begin(), message.end()));
    if (fields > kMaxHeaderFields)
        return fail(431, "The request has more than " + std::to_string(kMaxHeaderFields) + " header fields");
    m_request.minorVersion = message.version() % 10;
    m_request.method = std::string(message.method_string());
    for (const auto& field : message)
        m_request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));

    // One Host names the server on HTTP/1.1; two could name two, for two readers of one request.
    const std::size_t hosts = message.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && m_request.minorVersion >= 1))
        return fail(400, "Bad request: the request needs one Host field");

    // Transfer codings, every field of that name together: the framing must be beyond doubt, since a
    // proxy in front that reads it another way would see another request where this one ends.
    if (message.count(http::field::transfer_encoding) > 0) {
        const std::vector<std::string> codings = listMembers(message, http::field::transfer_encoding);
        if (m_request.minorVersion == 0)
            return fail(400, "Bad request: Transfer-Encoding on HTTP/1.0");
        if (message.count(http::field::content_length) > 0)
            return fail(400, "Bad request: Content-Length beside Transfer-Encoding");
        if (codings.empty())
            return fail(400, "Bad request: an empty Transfer-Encoding");
        if (codings.size() != 1 || !equalsIgnoringCase(codings.front(), "chunked"))
            return fail(codings.size() == 1 ? 501 : 400,
                "Transfer-Encoding '" + joined(codings) + "' is not served; send chunked or Content-Length");
    }
    // Content codings likewise: a body in any coding but identity could inflate without bound.
    const std::vector<std::string> encodings = listMembers(message, http::field::content_encoding);
    for (const std::string& encoding : encodings) {
        if (!equalsIgnoringCase(encoding, "identity"))
            return fail(415, "Content-Encoding '" + joined(encodings) + "' is not accepted; send the body as it is");
    }

    const std::string_view target = originForm(std::string_view(message.target().data(), message.target().size()));
    if (target.empty() || !decodePath(target, m_request.path))
        return fail(400, "Bad request");
    m_request.keepAlive = f.parser.keep_alive();

    const std::uint64_t length = f.parser.content_length().value_or(0);
    if (length > m_maxBody)
        return fail(413, "The request body is larger than " + std::to_string(m_maxBody) + " bytes");
    f.parser.body_limit(static_cast<std::uint64_t>(m_maxBody));
    const bool hasBody = f.parser.chunked() || length > 0;
    m_expectContinue = hasBody && m_request.minorVersion == 1
        && equalsIgnoringCase(packet::trimmedBlanks(m_request.header("Expect")), "100-continue");
    m_state = State::Body;
}

} // namespace clientpick::server
