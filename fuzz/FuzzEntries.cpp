/*
 * Feeds arbitrary bytes to the decoders and checks properties that must hold for any input. A
 * refusal is an ordinary outcome: it arrives as a caught EPacketError, a failed parser state or an
 * error value, and ends or narrows the checks. A broken property goes to broken(), which ends the
 * process. The entries keep no state between calls, so one input replays alone. entryFor turns a
 * target name into the entry to call.
 */
#include "fuzz/FuzzEntries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "data/ParamMarkers.h"
#include "data/TClientDataSet.h"
#include "data/TField.h"
#include "framework/IniFile_p.h"
#include "protocol/ContentCoding.h"
#include "protocol/Errors.h"
#include "protocol/GetRecordsRequest.h"
#include "server/HttpRequestParser.h"
#include "server/JsonRequest.h"
#include "server/PrefixIndex.h"
#include "server/SqlLexer.h"
#include "server/SqlText.h"

namespace clientpick::fuzz {

namespace {

// A broken promise of a decoder (not a refusal of bad input): stop so the fuzzer keeps the input.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    // abort raises a signal rather than throwing, so the catch blocks in the entries cannot absorb
    // a broken promise.
    std::abort();
}

} // namespace

// Refused bytes must leave the set closed. Accepted ones are read by row number and again through
// the First/Next cursor; the values are dropped, since only getting through every cell matters
// here.
void packetEntry(std::string_view bytes)
{
    TClientDataSet dataSet("ClientDataSet1");
    try {
        dataSet.SetData(bytes);
    } catch (const EPacketError&) {
        if (dataSet.Active())
            broken("a packet that does not decode left the dataset open");
        return;
    }
    if (bytes.empty())
        return; // no packet: the set stays closed
    const int rows = dataSet.RecordCount();
    for (int row = 0; row < rows; ++row)
        for (int f = 0; f < dataSet.FieldCount(); ++f) {
            (void)dataSet.DisplayTextAt(row, f);
            (void)dataSet.IsNullAt(row, f);
        }
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        for (int f = 0; f < dataSet.FieldCount(); ++f)
            (void)dataSet.Fields(f)->AsString();
    (void)dataSet.Data();
}

void iniEntry(std::string_view bytes)
{
    // The dialog's own section and keys, plus a first-key-of-the-file probe.
    static constexpr std::array<std::string_view, 4> keys = { "FLENGTH", "Fieldindex1", "Fieldindex2", "LOCID" };
    const std::string_view section = "FormClientPick";
    // Never written to, so its values and bytes are the reference for every comparison below.
    const detail::IniDocument before(bytes);
    std::array<std::optional<std::string>, keys.size()> values;
    for (std::size_t k = 0; k < keys.size(); ++k)
        values[k] = before.Value(section, keys[k]);

    // Writing one key changes that key only, and the bytes it writes read back the same.
    for (std::size_t written = 0; written < keys.size(); ++written) {
        // Each round starts from the original bytes, so writes do not pile up: when Fieldindex1 is
        // written, FLENGTH must still have its first value and not the "42" of the round before.
        detail::IniDocument changed(bytes);
        changed.SetValue(section, keys[written], "42");
        const detail::IniDocument reread(changed.Bytes());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::optional<std::string> now = reread.Value(section, keys[k]);
            // The written key must read "42"; the others must equal their old value, and a key
            // that was absent must stay absent, as an empty optional differs from an empty string.
            if (k == written ? now != std::optional<std::string>("42") : now != values[k])
                broken("writing one setting changed another or was not read back");
        }
        if (reread.Bytes() != changed.Bytes())
            broken("a written settings file does not read back to the same bytes");
    }
    if (before.Bytes() != bytes)
        broken("reading a settings file changed its bytes");
}

void jsonRequestEntry(std::string_view bytes)
{
    try {
        const packet::GetRecordsRequest request = server::decodeJsonRequest(bytes);
        // What was decoded survives the binary form unchanged.
        const packet::GetRecordsRequest again = packet::decodeRequest(packet::encodeRequest(request));
        // The round trip is judged by these three fields.
        if (again.commandText != request.commandText || again.count != request.count
            || again.options != request.options)
            broken("a decoded request does not survive encoding");
    } catch (const EPacketError&) {
    }
}

// The decoded request is dropped: decoding must end in a value or an EPacketError, and any other
// exception leaves the entry.
void msgpackRequestEntry(std::string_view bytes)
{
    try {
        (void)packet::decodeRequest(bytes);
    } catch (const EPacketError&) {
    }
}

void paramMarkersEntry(std::string_view bytes)
{
    // The empty name needs its own test, because find("") succeeds at position 0 and would let it
    // pass.
    for (const std::string& name : findParamMarkers(bytes))
        if (name.empty() || bytes.find(name) == std::string_view::npos)
            broken("a parameter marker that is not in the text");
}

namespace {

// What the parser promises of every request it takes: a head that a strict reader reads the same.
void checkTaken(const server::HttpRequest& request)
{
    std::size_t hosts = 0;
    bool transferCoded = false;
    for (const auto& field : request.headers) {
        const std::string& name = field.first;
        const std::string& value = field.second;
        // A reader that splits the head at line ends would take the rest of such a value for
        // another header line.
        for (const char c : value)
            if (c == '\r' || c == '\n' || c == '\0')
                broken("a field value with CR, LF or NUL was taken");
        const auto is = [&name](std::string_view other) {
            // The lengths are compared first because std::equal reads as many characters of other
            // as name has.
            return name.size() == other.size()
                && std::equal(name.begin(), name.end(), other.begin(), [](char a, char b) {
                       // tolower is undefined for negative values, which bytes from 0x80 up can be
                       // as plain char; hence the cast.
                       return std::tolower(static_cast<unsigned char>(a))
                           == std::tolower(static_cast<unsigned char>(b));
                   });
        };
        hosts += is("Host") ? 1 : 0;
        transferCoded = transferCoded || is("Transfer-Encoding");
        if (is("Content-Encoding")) {
            std::string member;
            // The added comma closes the last list member. "Identity, gzip" gives "identity",
            // which passes, then "gzip", which the added comma brings to the test. Empty members
            // pass.
            for (const char c : value + ",") {
                if (c == ',') {
                    if (!member.empty() && member != "identity")
                        broken("a body in a Content-Encoding other than identity was taken");
                    member.clear();
                } else if (c != ' ' && c != '\t') {
                    member += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
            }
        }
    }
    // HTTP/1.1 needs exactly one Host; HTTP/1.0 may have none, but two are wrong in either
    // version.
    if (hosts > 1 || (hosts == 0 && request.minorVersion == 1))
        broken("a request without exactly one Host was taken");
    if (transferCoded && request.minorVersion == 0)
        broken("Transfer-Encoding on HTTP/1.0 was taken");
    if (request.path.empty() || request.path.front() != '/')
        broken("a path that does not start with / was taken");
}

// What a parser makes of a connection's bytes fed in pieces of at most step bytes: each request as
// method, path and body, then the refusal's status, if any.
std::string parseAll(std::string_view bytes, std::size_t step)
{
    // Small, so that short inputs can reach the body limit.
    constexpr std::size_t kMaxBody = 4096;
    server::HttpRequestParser parser(kMaxBody);
    std::string outcome;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::string_view piece = bytes.substr(offset, std::min(step, bytes.size() - offset));
        const std::size_t used = parser.feed(piece);
        // Tested before offset moves, since an offset past the end would make the next substr
        // throw.
        if (used > piece.size())
            broken("the parser used more bytes than it was given");
        // Advances by what was used, not by the piece: bytes after a finished request are fed
        // again as the start of the next one.
        offset += used;
        // A refusal ends the connection, so later bytes are not fed; the requests taken before it
        // stay in the outcome.
        if (parser.state() == server::HttpRequestParser::State::Failed)
            return outcome + "failed " + std::to_string(parser.errorStatus());
        if (parser.state() == server::HttpRequestParser::State::Complete) {
            const server::HttpRequest request = parser.take();
            if (request.body.size() > kMaxBody)
                broken("a request body beyond the limit was taken");
            checkTaken(request);
            outcome += request.method + " " + request.path + " " + std::to_string(request.body.size()) + " "
                + (request.keepAlive ? "keep " : "close ") + request.body + "\n";
        } else if (used < piece.size()) {
            // Without a request or a refusal the parser must use the whole piece; if it used
            // nothing, this loop would never end.
            broken("the parser stopped before the end of its bytes without a request or a refusal");
        }
    }
    // The final state is part of the outcome, so splits that end in different states also count as
    // different.
    return outcome + "state " + std::to_string(static_cast<int>(parser.state()));
}

} // namespace

void httpRequestEntry(std::string_view bytes)
{
    // Compares one whole piece and pieces of 7 with single bytes. A 20-byte input arrives as 20,
    // as 7+7+6 and as twenty ones, so line ends and numbers get cut at varying places.
    if (parseAll(bytes, bytes.size() + 1) != parseAll(bytes, 1) || parseAll(bytes, 7) != parseAll(bytes, 1))
        broken("the parser's result depends on how the bytes are split");
}

void sqlGuardEntry(std::string_view bytes)
{
    using server::SqlLexer;
    using server::SqlToken;
    const SqlLexer::Result read = SqlLexer::read(bytes, server::kMaxSqlTokens);
    if (read.tokens.size() > server::kMaxSqlTokens)
        broken("more tokens than the limit");
    std::size_t previousEnd = 0;
    for (const SqlToken& t : read.tokens) {
        // Rules out overlapping, empty and overlong tokens. It must come before the substr below,
        // where a begin before previousEnd would wrap the unsigned length.
        if (t.begin < previousEnd || t.end <= t.begin || t.end > bytes.size())
            broken("a token out of order or out of the text");
        // Between two tokens there is only white space and comments.
        const SqlLexer::Result gap = SqlLexer::read(bytes.substr(previousEnd, t.begin - previousEnd), 1);
        if (!gap.tokens.empty() || gap.error != SqlLexer::Error::None)
            broken("a token hidden between two tokens");
        previousEnd = t.end;
    }

    const server::SqlTextShape shape = server::inspectSqlText(bytes);
    // The checks inside apply only to a text that is let through; a refused or empty one promises
    // nothing more.
    if (shape.refusal.empty() && !shape.empty) {
        if (read.error != SqlLexer::Error::None)
            broken("a text that cannot be read is let through");
        if (shape.depth > server::kMaxSqlNesting)
            broken("a text nested beyond the limit is let through");
        // The word list is tested for emptiness before its first element is read. The scan then
        // covers every token of the text, not just the leading words.
        if (!shape.leadingWords.empty() && (shape.leadingWords[0] == "SELECT" || shape.leadingWords[0] == "WITH"))
            for (const SqlToken& t : read.tokens)
                if (t.isWord("EXECUTE") || t.isWord("GEN_ID"))
                    broken("EXECUTE or GEN_ID in a text that is let through");
    }

    const std::string rewritten = server::builtinSubstringText(bytes);
    if (rewritten != bytes) {
        // Four times the usual token limit leaves room for a rewrite that has more tokens than its
        // source.
        const SqlLexer::Result again = SqlLexer::read(rewritten, server::kMaxSqlTokens * 4);
        if (again.error != SqlLexer::Error::None)
            broken("the SUBSTR rewrite gives a text that cannot be read");
        // i + 1 < size() also holds off an empty list, where size() - 1 would wrap. "SUBSTR(" is a
        // call left over, while "P.SUBSTR(" is a qualified name and may stay.
        for (std::size_t i = 0; i + 1 < again.tokens.size(); ++i)
            if (again.tokens[i].isWord("SUBSTR") && again.tokens[i + 1].isSymbol('(')
                && (i == 0 || !again.tokens[i - 1].isSymbol('.')))
                broken("a SUBSTR call left in a rewritten text");
    }

    if (const std::optional<server::PrefixExpression> prefix = server::readPrefixExpression(bytes))
        if (prefix->field.empty() || prefix->length == 0)
            broken("a prefix expression without a field or a length");
}

void compressedAnswerEntry(std::string_view bytes)
{
    if (bytes.empty())
        return;
    const auto coding = (bytes[0] & 1) ? packet::ContentCoding::Zstd : packet::ContentCoding::Gzip;
    // The upper seven bits give an exponent from 0 to 16, so pieces run from 1 to 65536 bytes. A
    // first byte of 7 picks zstd and, as 7 >> 1 is 3, pieces of 8. The unsigned cast keeps the
    // shift count from going negative.
    const std::size_t piece = std::size_t(1) << ((static_cast<unsigned char>(bytes[0]) >> 1) % 17);
    bytes.remove_prefix(1);
    // A small limit, so that a bomb meets it at once.
    constexpr std::size_t kLimit = 1 << 20;
    packet::BodyDecoder decoder(coding, kLimit);
    std::string decoded;
    try {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            decoder.feed(bytes.substr(at, piece), decoded);
        // Inside the try because a refusal at the end of the body is as valid as one in the
        // middle.
        decoder.finish();
    } catch (const EPacketError&) {
        // The limit also binds a refused body, whose output up to the refusal is already in
        // decoded.
        if (decoded.size() > kLimit)
            broken("a refused body decoded beyond the limit");
        return;
    }
    if (decoded.size() > kLimit)
        broken("a body decoded beyond the limit");
    // What decodes survives compressing and decoding again, in one piece.
    packet::BodyDecoder again(coding, kLimit);
    std::string redecoded;
    again.feed(packet::compressBody(coding, decoded), redecoded);
    // Outside any try: a refusal of data compressed here leaves the entry as an exception. A body
    // of exactly kLimit bytes must therefore decode again.
    again.finish();
    if (redecoded != decoded)
        broken("a decoded body does not survive compressing again");
}

// Names match exactly, including case. An entry without a branch here gives null, so callers test
// the result before calling it.
Entry entryFor(std::string_view target)
{
    if (target == "packet")
        return packetEntry;
    if (target == "ini")
        return iniEntry;
    if (target == "json_request")
        return jsonRequestEntry;
    if (target == "msgpack_request")
        return msgpackRequestEntry;
    if (target == "param_markers")
        return paramMarkersEntry;
    if (target == "sql_guard")
        return sqlGuardEntry;
    if (target == "http_request")
        return httpRequestEntry;
    if (target == "compressed_answer")
        return compressedAnswerEntry;
    return nullptr;
}

} // namespace clientpick::fuzz
