/*
 * Turns raw connection bytes into one HTTP request through a state machine that can stop and
 * resume at any byte. feed drives it: bytes gather in m_head until an empty line ends the head,
 * parseHead then fills m_request and chooses between a body and completion, and the body comes by
 * length or through feedChunked. A refusal goes through fail, after which feed uses no more bytes.
 * Once a request is complete, feed also stops, and take must be called before the next one can be
 * read.
 */
#include "server/HttpRequestParser.h"

#include <algorithm>
#include <cctype>

namespace clientpick::server {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal reads b for as long as a lasts.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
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

// The path of a request target: the part before '?', with %XX decoded. False for a broken escape.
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

// A Content-Length value: digits only, and every member of a list ("5, 5") the same.
bool parseLength(std::string_view value, std::size_t& length)
{
    bool any = false;
    std::size_t first = 0;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view part = trimmed(value.substr(0, comma));
        // At most 18 digits stay below 10^18, so the sum below can't overflow a 64-bit size_t. An
        // empty member, as in ", 5", is refused.
        if (part.empty() || part.size() > 18)
            return false;
        std::size_t n = 0;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        // Comparing numbers rather than text lets "5, 05" pass as 5, while "5, 6" fails at its
        // second member.
        if (any && n != first)
            return false;
        first = n;
        any = true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    length = first;
    // Still false for an empty value, since the loop never ran.
    return any;
}

} // namespace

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

// Sets the state that ends the loops in feed and feedChunked. What was parsed so far stays in
// m_request.
void HttpRequestParser::fail(int status, std::string message)
{
    m_state = State::Failed;
    m_errorStatus = status;
    m_errorMessage = std::move(message);
}

HttpRequest HttpRequestParser::take()
{
    HttpRequest request = std::move(m_request);
    // A fresh object brings back the defaults of minorVersion and keepAlive, which a moved-from
    // request would not. Together with the resets below, nothing of one request reaches the next
    // on the same connection.
    m_request = HttpRequest();
    m_head.clear();
    m_chunked = false;
    m_contentLength = 0;
    m_expectContinue = false;
    m_chunkPart = ChunkPart::Size;
    m_chunkLine.clear();
    m_chunkLeft = 0;
    m_trailerFields = 0;
    m_state = State::Idle;
    return request;
}

std::size_t HttpRequestParser::feed(std::string_view bytes)
{
    std::size_t used = 0;
    // One call can pass through several states, so a head and its body arriving in one piece are
    // both handled here.
    while (used < bytes.size() && m_state != State::Complete && m_state != State::Failed) {
        std::string_view rest = bytes.substr(used);
        if (m_state == State::Idle) {
            // Empty lines before a request line are allowed and ignored.
            if (rest.front() == '\r' || rest.front() == '\n') {
                // The state stays Idle, so HttpServer goes on treating the connection as one that
                // has not begun a request, both for its deadline and when it looks for one to
                // evict.
                ++used;
                continue;
            }
            m_state = State::Head;
        }
        if (m_state == State::Head) {
            // Look for the empty line that ends the head, from a little before the bytes already held.
            const std::size_t before = m_head.size();
            // At least 1, because a head that fills the limit without ending has already failed
            // below.
            const std::size_t room = kMaxHeadBytes - before;
            m_head.append(rest.substr(0, std::min(rest.size(), room)));
            std::size_t end = std::string::npos;
            std::size_t endLength = 0;
            // The end mark is at most three bytes and may be split between two calls, so the
            // search steps back over bytes already held. Restarting from 0 would rescan the whole
            // head for each small piece.
            for (std::size_t i = before >= 3 ? before - 3 : 0; i < m_head.size(); ++i) {
                if (m_head[i] != '\n')
                    continue;
                if (i + 1 < m_head.size() && m_head[i + 1] == '\n') {
                    end = i;
                    endLength = 2;
                    break;
                }
                if (i + 2 < m_head.size() && m_head[i + 1] == '\r' && m_head[i + 2] == '\n') {
                    end = i;
                    endLength = 3;
                    break;
                }
            }
            if (end == std::string::npos) {
                used += std::min(rest.size(), room);
                if (m_head.size() >= kMaxHeadBytes)
                    fail(431, "The request head is larger than " + std::to_string(kMaxHeadBytes) + " bytes");
                continue;
            }
            const std::size_t headLength = end + endLength;
            // Counts just the bytes of this call that belong to the head. If 100 bytes ending in
            // "\r\n\r" were held and '\n' comes next, end is 98, headLength 101 and used grows by
            // 1.
            used += headLength - before;
            // Drops the body bytes that were appended along with the head; they are not counted as
            // used, so the next round reads them again from bytes.
            m_head.resize(headLength);
            parseHead();
            continue;
        }
        if (m_state == State::Body) {
            if (m_chunked) {
                used += feedChunked(rest);
                continue;
            }
            // Never zero here, since parseHead completes a request of length 0 at once. Bytes
            // beyond the length are left for the next request.
            const std::size_t n = std::min(rest.size(), m_contentLength - m_request.body.size());
            m_request.body.append(rest.substr(0, n));
            used += n;
            if (m_request.body.size() == m_contentLength)
                m_state = State::Complete;
        }
    }
    return used;
}

void HttpRequestParser::parseHead()
{
    // These views point into m_head, which must not change until parsing is over.
    std::vector<std::string_view> lines;
    std::string_view head(m_head);
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        head.remove_prefix(lf + 1);
    }
    if (lines.empty())
        return fail(400, "Bad request");

    // METHOD SP TARGET SP HTTP/1.x
    const std::string_view requestLine = lines.front();
    const std::size_t sp1 = requestLine.find(' ');
    // When there is no first space, npos is passed on, because npos + 1 would wrap to 0 and search
    // from the start. The line needs exactly two spaces.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
        return fail(400, "Bad request");
    const std::string_view method = requestLine.substr(0, sp1);
    const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = requestLine.substr(sp2 + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), [](char c) { return isTokenChar(c); })
        || target.empty() || target.front() != '/')
        return fail(400, "Bad request");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return fail(505, "Only HTTP/1.0 and HTTP/1.1 are served");
    m_request.method = method;
    m_request.minorVersion = version.back() - '0';
    if (!decodePath(target, m_request.path))
        return fail(400, "Bad request");

    // The request line is not a field, hence the minus one.
    if (lines.size() - 1 > kMaxHeaderFields)
        return fail(431, "The request has more than " + std::to_string(kMaxHeaderFields) + " header fields");
    bool hasLength = false;
    std::string connection;
    std::string transferEncoding;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        // A name is a token: no white space before the colon, no folded lines.
        if (colon == 0 || colon == std::string_view::npos
            || !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
            return fail(400, "Bad request");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Length")) {
            std::size_t length = 0;
            // A repeated field is accepted when it gives the same number: 5 and 5 pass, 5 and 6
            // are refused.
            if (!parseLength(value, length) || (hasLength && length != m_contentLength))
                return fail(400, "Bad request: the Content-Length fields disagree or are not numbers");
            hasLength = true;
            m_contentLength = length;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            // Several fields are joined as one list, so "gzip" followed by "chunked" becomes
            // "gzip,chunked" and is judged as a whole below.
            if (!transferEncoding.empty())
                transferEncoding += ",";
            transferEncoding += value;
        } else if (equalsIgnoringCase(name, "Connection")) {
            // The comma keeps the values of two fields from running together into a word that
            // neither held.
            connection += std::string(value) + ",";
        }
        m_request.headers.emplace_back(name, value);
    }

    for (char& c : connection)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless told to
    // keep it.
    m_request.keepAlive = m_request.minorVersion == 1 ? connection.find("close") == std::string::npos
                                                      : connection.find("keep-alive") != std::string::npos;

    if (!transferEncoding.empty()) {
        // A single other coding such as "gzip" gets 501; a list such as "gzip,chunked" gets 400.
        if (!equalsIgnoringCase(trimmed(transferEncoding), "chunked"))
            return fail(transferEncoding.find(',') == std::string::npos ? 501 : 400,
                "Transfer-Encoding '" + transferEncoding + "' is not served; send chunked or Content-Length");
        if (hasLength)
            return fail(400, "Bad request: Content-Length beside Transfer-Encoding");
        m_chunked = true;
    }
    // header returns a temporary and trimmed a view into it, so the text is copied into a string
    // before the temporary ends.
    const std::string encoding(trimmed(m_request.header("Content-Encoding")));
    if (!encoding.empty() && !equalsIgnoringCase(encoding, "identity"))
        return fail(415, "Content-Encoding '" + encoding + "' is not accepted; send the body as it is");
    // A chunked body announces no total, so feedChunked checks the limit at each chunk size
    // instead.
    if (!m_chunked && m_contentLength > m_maxBody)
        return fail(413, "The request body is larger than " + std::to_string(m_maxBody) + " bytes");

    const bool hasBody = m_chunked || m_contentLength > 0;
    m_expectContinue = hasBody && m_request.minorVersion == 1
        && equalsIgnoringCase(trimmed(m_request.header("Expect")), "100-continue");
    // Comes after the limit check, so a client can't make the server reserve more than m_maxBody
    // by announcing a length.
    if (!m_chunked)
        m_request.body.reserve(m_contentLength);
    // Without a body the request must complete here: feed may have no bytes left to run its loop
    // again.
    m_state = hasBody ? State::Body : State::Complete;
}

// For "5\r\nhello\r\n0\r\n\r\n" the parts go from Size (5) to Data (five bytes), DataEnd (an empty
// line), Size (0) and Trailer, whose empty line completes the request. The part, the unfinished
// line and the bytes left are members, so the input may break off anywhere.
std::size_t HttpRequestParser::feedChunked(std::string_view bytes)
{
    std::size_t used = 0;
    while (used < bytes.size() && m_state == State::Body) {
        if (m_chunkPart == ChunkPart::Data) {
            // m_chunkLeft is above zero in this part, because a chunk of size 0 goes to Trailer
            // instead.
            const std::size_t n = std::min(bytes.size() - used, m_chunkLeft);
            m_request.body.append(bytes.substr(used, n));
            used += n;
            m_chunkLeft -= n;
            if (m_chunkLeft == 0)
                m_chunkPart = ChunkPart::DataEnd;
            continue;
        }
        // A line: a chunk's size, the line end after its data, or a trailer field.
        const char c = bytes[used++];
        if (c != '\n') {
            // Bounds the memory that a line without an end can take, across calls too.
            if (m_chunkLine.size() >= 1024)
                return fail(400, "Bad request: a chunk line is too long"), used;
            m_chunkLine.push_back(c);
            continue;
        }
        std::string_view line(m_chunkLine);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        switch (m_chunkPart) {
        case ChunkPart::DataEnd:
            if (!line.empty())
                return fail(400, "Bad request: a chunk is longer than its size"), used;
            m_chunkPart = ChunkPart::Size;
            break;
        case ChunkPart::Size: {
            // Anything after ';' is a chunk extension and is ignored: "1a;x=y" is read as 1a,
            // which is 1 * 16 + 10 = 26.
            const std::string_view size = trimmed(line.substr(0, line.find(';')));
            // Fifteen hex digits are 60 bits, which a 64-bit size_t holds without overflow.
            if (size.empty() || size.size() > 15)
                return fail(400, "Bad request: a chunk size is not a number"), used;
            std::size_t n = 0;
            for (const char digit : size) {
                const int v = hexValue(digit);
                if (v < 0)
                    return fail(400, "Bad request: a chunk size is not a number"), used;
                n = n * 16 + static_cast<std::size_t>(v);
            }
            // Checked before any of the chunk's data is taken. The body never exceeds the limit,
            // so the subtraction can't wrap, whereas adding n to the body size could. With a limit
            // of 100 and 90 bytes held, a chunk of b (11) is refused.
            if (n > m_maxBody - m_request.body.size())
                return fail(413, "The request body is larger than " + std::to_string(m_maxBody) + " bytes"), used;
            m_chunkLeft = n;
            m_chunkPart = n == 0 ? ChunkPart::Trailer : ChunkPart::Data;
            break;
        }
        // Completion ends the loop just past the last line end, so bytes of a following request
        // are not counted as used.
        case ChunkPart::Trailer:
            // Trailer fields are read and dropped; the empty line ends the request.
            if (line.empty())
                m_state = State::Complete;
            else if (++m_trailerFields > kMaxHeaderFields)
                return fail(400, "Bad request: too many trailer fields"), used;
            break;
        case ChunkPart::Data:
            break;
        }
        // Cleared after the switch and not before, because line is a view into it.
        m_chunkLine.clear();
    }
    return used;
}

} // namespace clientpick::server
