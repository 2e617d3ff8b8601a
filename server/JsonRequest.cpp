/*
 * Decodes a JSON request body into a GetRecordsRequest in one forward pass, without building a
 * tree. JsonReader keeps a position in the text, and its methods consume tokens or values from
 * there. decodeJsonRequest() walks the outer object, passes known members to integer(), text() or
 * the params loop, and drops the others with skipValue(). The checks fail through malformed(),
 * which throws, so the caller gets a request only once the whole body has been read.
 */
#include "server/JsonRequest.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <string>

#include "protocol/Errors.h"
#include "protocol/Utf8.h"

namespace clientpick::server {

namespace {

// Bounds the recursion of skipValue(), and so the stack a body can use. Counting starts at 1 for
// the value of an unknown member: 16 arrays inside one another pass if the innermost is empty, and
// a value inside the sixteenth is refused.
constexpr int kMaxDepth = 16;

[[noreturn]] void malformed(const std::string& why)
{
    throw EPacketError("Malformed request: " + why);
}

// A strict JSON reader over the body, value by value.
class JsonReader {
public:
    explicit JsonReader(std::string_view text)
        : m_text(text)
    {
    }

    // Takes just the four whitespace characters of JSON; isspace would also accept vertical tab
    // and form feed.
    void skipSpace()
    {
        while (m_pos < m_text.size()
            && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    // Skips space and looks at the next byte without consuming it. The '\0' at the end matches
    // none of the characters the callers look for, so they need no bounds check of their own.
    char peek()
    {
        skipSpace();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

    bool atEnd()
    {
        skipSpace();
        return m_pos == m_text.size();
    }

    void expect(char c)
    {
        // peek() has already skipped the space, so m_pos in the message is the offending byte.
        if (peek() != c)
            malformed(std::string("expected '") + c + "' at byte " + std::to_string(m_pos));
        ++m_pos;
    }

    // Moves on only when the word matches, so callers can try several words in turn. What follows
    // is left to the next check: in "nullx" the x fails where a comma or closing bracket is due.
    bool literal(std::string_view word)
    {
        skipSpace();
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    // After the opening quote the bytes are read through m_pos directly, since peek() would
    // swallow spaces that belong to the string.
    std::string string()
    {
        expect('"');
        std::string out;
        while (true) {
            if (m_pos >= m_text.size())
                malformed("unterminated string");
            const char c = m_text[m_pos++];
            if (c == '"')
                return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // non-ASCII text would be refused.
            if (static_cast<unsigned char>(c) < 0x20)
                malformed("control character in a string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_pos >= m_text.size())
                malformed("unterminated string");
            switch (const char e = m_text[m_pos++]) {
            case '"':
            case '\\':
            case '/':
                out.push_back(e);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u':
                packet::appendUtf8(out, codePoint());
                break;
            default:
                malformed("unknown escape in a string");
            }
        }
    }

    // A number token; integral tells whether it has no fraction or exponent.
    std::string_view number(bool& integral)
    {
        skipSpace();
        const std::size_t start = m_pos;
        integral = true;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        const std::size_t digits = m_pos;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        if (m_pos == digits)
            malformed("expected a value at byte " + std::to_string(start));
        if (m_pos < m_text.size() && (m_text[m_pos] == '.' || m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            // Makes integer() refuse the token, so 1.0 and 1e3 are no valid count although their
            // values are whole.
            integral = false;
            while (m_pos < m_text.size()
                && (std::isdigit(static_cast<unsigned char>(m_text[m_pos]))
                    || std::string_view(".eE+-").find(m_text[m_pos]) != std::string_view::npos))
                ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    // Reads and drops any value.
    void skipValue(int depth)
    {
        if (depth > kMaxDepth)
            malformed("nested too deeply");
        switch (peek()) {
        case '"':
            string();
            return;
        case '{':
            ++m_pos;
            // An empty object is handled apart because the loop below demands a member. The same
            // demand refuses a trailing comma: after {"a":1, string() finds } instead of a quote.
            if (peek() == '}') {
                ++m_pos;
                return;
            }
            do {
                string();
                expect(':');
                skipValue(depth + 1);
            } while (comma());
            expect('}');
            return;
        case '[':
            ++m_pos;
            if (peek() == ']') {
                ++m_pos;
                return;
            }
            do {
                skipValue(depth + 1);
            } while (comma());
            expect(']');
            return;
        default:
            // Whatever is no literal must be a number; number() throws when it finds no digit.
            if (literal("true") || literal("false") || literal("null"))
                return;
            bool integral = false;
            number(integral);
        }
    }

    bool comma()
    {
        if (peek() != ',')
            return false;
        ++m_pos;
        return true;
    }

private:
    unsigned hex4()
    {
        if (m_pos + 4 > m_text.size())
            malformed("short \\u escape");
        unsigned value = 0;
        auto [end, ec] = std::from_chars(m_text.data() + m_pos, m_text.data() + m_pos + 4, value, 16);
        // from_chars stops at the first byte that is no hex digit and still reports success, so
        // 12G4 would pass as 0x12 without the test of end.
        if (ec != std::errc() || end != m_text.data() + m_pos + 4)
            malformed("bad \\u escape");
        m_pos += 4;
        return value;
    }

    unsigned codePoint()
    {
        const unsigned high = hex4();
        if (high >= 0xDC00 && high <= 0xDFFF)
            malformed("lone surrogate in a string");
        if (high < 0xD800 || high > 0xDBFF)
            return high;
        if (m_text.substr(m_pos, 2) != "\\u")
            malformed("lone surrogate in a string");
        m_pos += 2;
        const unsigned low = hex4();
        if (low < 0xDC00 || low > 0xDFFF)
            malformed("lone surrogate in a string");
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }

    // A view, not a copy: the body must outlive the reader.
    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::int32_t integer(JsonReader& reader, const char* member)
{
    bool integral = false;
    const std::string_view token = reader.number(integral);
    // Parsed as 64 bits and then range-checked, so 3000000000 is read correctly and refused; a
    // number too long even for 64 bits sets ec.
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (!integral || ec != std::errc() || end != token.data() + token.size()
        || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        malformed(std::string(member) + " must be a 32-bit integer");
    return static_cast<std::int32_t>(value);
}

// null and "" both give an empty string, so the request does not tell them apart.
std::string text(JsonReader& reader, const char* member)
{
    if (reader.literal("null"))
        return {};
    if (reader.peek() != '"')
        malformed(std::string(member) + " must be a string");
    return reader.string();
}

} // namespace

packet::GetRecordsRequest decodeJsonRequest(std::string_view body)
{
    JsonReader reader(body);
    packet::GetRecordsRequest request;
    if (reader.peek() != '{')
        malformed("the body must be a JSON object");
    reader.expect('{');
    if (reader.peek() != '}') {
        do {
            if (reader.peek() != '"')
                malformed("expected a member name");
            // Compared after its escapes are decoded. When a member comes twice, the later value
            // replaces the earlier one, except that params appends to the strings already there.
            const std::string name = reader.string();
            reader.expect(':');
            if (name == "count") {
                request.count = integer(reader, "count");
            } else if (name == "options") {
                request.options = integer(reader, "options");
            } else if (name == "commandText") {
                request.commandText = text(reader, "commandText");
            } else if (name == "ownerData") {
                request.ownerData = text(reader, "ownerData");
            } else if (name == "params") {
                // In a do-while loop, continue goes on to the condition, so comma() still runs and
                // the next member is read.
                if (reader.literal("null"))
                    continue;
                reader.expect('[');
                if (reader.peek() != ']') {
                    do {
                        if (reader.peek() != '"')
                            malformed("params must be an array of strings");
                        request.params.push_back(reader.string());
                    } while (reader.comma());
                }
                reader.expect(']');
            } else {
                // The outer object is not counted, so this value is at depth 1.
                reader.skipValue(1);
            }
        } while (reader.comma());
    }
    reader.expect('}');
    if (!reader.atEnd())
        malformed("trailing bytes after the request");
    return request;
}

} // namespace clientpick::server
