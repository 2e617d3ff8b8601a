#include "protocol/ContentCoding.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "protocol/Blanks.h"
#include "protocol/Errors.h"

namespace clientpick::packet {

namespace {

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The q of one Accept-Encoding member's parameters ("q=0.5"); 1 when it has none. A weight that does
// not read as one counts as 0, so that a garbled field never makes a coding acceptable.
double weightOf(std::string_view parameters)
{
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        const std::string_view parameter = trimmedBlanks(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        if (parameter.size() < 2 || !sameWord(parameter.substr(0, 2), "q="))
            continue;
        const std::string_view value = parameter.substr(2);
        // qvalue: 0[.ddd] or 1[.000]
        if (value.empty() || (value[0] != '0' && value[0] != '1'))
            return 0;
        double weight = value[0] - '0';
        double scale = 0.1;
        for (std::size_t i = 1; i < value.size(); ++i) {
            if (i == 1 && value[i] == '.')
                continue;
            if (i == 1 || i > 4 || !std::isdigit(static_cast<unsigned char>(value[i]))
                || (value[0] == '1' && value[i] != '0'))
                return 0;
            weight += (value[i] - '0') * scale;
            scale /= 10;
        }
        return weight;
    }
    return 1;
}

constexpr std::size_t kPieceBytes = 256 * 1024;

[[noreturn]] void tooLarge(std::size_t maxDecoded)
{
    throw EPacketError(
        "The answer decodes to more than " + std::to_string(maxDecoded) + " bytes, this client's limit for one answer");
}

// A body this large is compressed by kZstdWorkers threads at once (zstd's own, driven by the
// caller's): an 82 MB packet then takes about 0.1 s instead of 0.25 s, which is what lets it reach a
// client on a 1 Gbit/s link in less than half the time it takes as it is. Below it the threads cost
// more than they save.
constexpr std::size_t kZstdParallelBytes = 8 * 1024 * 1024;
constexpr int kZstdWorkers = 4;

// The compressed bytes are written a piece at a time onto a buffer of half the input's size
// (reserved, so its pages are not touched before they are written; a packet compresses about 3x, and
// the buffer grows past that when it does not): the server then holds the packet and the compressed
// bytes, not a second buffer of the packet's size.
// A piece is a quarter of the input, between 16 KiB and 1 MiB.
std::size_t pieceFor(std::size_t inputBytes)
{
    return std::clamp<std::size_t>(inputBytes / 4, 16 * 1024, 1024 * 1024);
}

// Room for the next piece at the end of out; where it starts.
char* nextPiece(std::string& out, std::size_t piece)
{
    const std::size_t at = out.size();
    out.resize(at + piece);
    return out.data() + at;
}

std::string compressZstd(std::string_view bytes)
{
    struct Context {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        ~Context() { ZSTD_freeCCtx(cctx); }
    } context;
    if (!context.cctx)
        throw std::bad_alloc();
    ZSTD_CCtx_setParameter(context.cctx, ZSTD_c_compressionLevel, 1);
    // A library built without threads refuses the parameter and compresses on the caller alone.
    if (bytes.size() >= kZstdParallelBytes)
        ZSTD_CCtx_setParameter(context.cctx, ZSTD_c_nbWorkers, kZstdWorkers);
    // The frame then carries the decoded size.
    ZSTD_CCtx_setPledgedSrcSize(context.cctx, bytes.size());
    const std::size_t piece = pieceFor(bytes.size());
    std::string out;
    out.reserve(bytes.size() / 2 + piece);
    ZSTD_inBuffer in { bytes.data(), bytes.size(), 0 };
    for (;;) {
        const std::size_t at = out.size();
        ZSTD_outBuffer o { nextPiece(out, piece), piece, 0 };
        const std::size_t left = ZSTD_compressStream2(context.cctx, &o, &in, ZSTD_e_end);
        if (ZSTD_isError(left))
            throw EPacketError(std::string("zstd compression failed: ") + ZSTD_getErrorName(left));
        out.resize(at + o.pos);
        if (left == 0)
            return out;
    }
}

std::string compressGzip(std::string_view bytes)
{
    z_stream stream {};
    // 16 + window bits: a gzip member, not a bare zlib stream.
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EPacketError("gzip compression could not start");
    const std::size_t piece = pieceFor(bytes.size());
    std::string out;
    out.reserve(bytes.size() / 2 + piece);
    std::size_t given = 0;
    int rc = Z_OK;
    while (rc == Z_OK || rc == Z_BUF_ERROR) {
        if (stream.avail_in == 0 && given < bytes.size()) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - given, std::numeric_limits<uInt>::max());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + given));
            stream.avail_in = static_cast<uInt>(n);
            given += n;
        }
        const std::size_t at = out.size();
        stream.next_out = reinterpret_cast<Bytef*>(nextPiece(out, piece));
        stream.avail_out = static_cast<uInt>(piece);
        rc = deflate(&stream, given == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        out.resize(at + piece - stream.avail_out);
    }
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw EPacketError("gzip compression failed");
    return out;
}

} // namespace

std::string_view codingName(ContentCoding coding)
{
    switch (coding) {
    case ContentCoding::Gzip:
        return "gzip";
    case ContentCoding::Zstd:
        return "zstd";
    case ContentCoding::Identity:
        break;
    }
    return "identity";
}

std::optional<ContentCoding> parseContentEncoding(std::string_view value)
{
    value = trimmedBlanks(value);
    for (ContentCoding coding : { ContentCoding::Identity, ContentCoding::Gzip, ContentCoding::Zstd }) {
        if (sameWord(value, codingName(coding)))
            return coding;
    }
    if (value.empty())
        return ContentCoding::Identity;
    if (sameWord(value, "x-gzip"))
        return ContentCoding::Gzip;
    return std::nullopt;
}

ContentCoding pickCoding(std::string_view acceptEncoding)
{
    std::optional<double> zstd;
    std::optional<double> gzip;
    std::optional<double> any;
    while (!acceptEncoding.empty()) {
        const std::size_t comma = acceptEncoding.find(',');
        const std::string_view member = trimmedBlanks(acceptEncoding.substr(0, comma));
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const std::size_t semicolon = member.find(';');
        const std::string_view name = trimmedBlanks(member.substr(0, semicolon));
        const double weight
            = weightOf(semicolon == std::string_view::npos ? std::string_view() : member.substr(semicolon + 1));
        if (sameWord(name, "zstd"))
            zstd = weight;
        else if (sameWord(name, "gzip") || sameWord(name, "x-gzip"))
            gzip = gzip ? std::max(*gzip, weight) : weight;
        else if (name == "*")
            any = weight;
    }
    const double zstdWeight = zstd.value_or(any.value_or(0));
    const double gzipWeight = gzip.value_or(any.value_or(0));
    if (zstdWeight > 0 && zstdWeight >= gzipWeight)
        return ContentCoding::Zstd;
    if (gzipWeight > 0)
        return ContentCoding::Gzip;
    return ContentCoding::Identity;
}

std::string compressBody(ContentCoding coding, std::string_view bytes)
{
    switch (coding) {
    case ContentCoding::Zstd:
        return compressZstd(bytes);
    case ContentCoding::Gzip:
        return compressGzip(bytes);
    case ContentCoding::Identity:
        break;
    }
    return std::string(bytes);
}

struct BodyDecoder::State {
    ContentCoding coding;
    std::size_t maxDecoded;
    std::size_t decoded = 0;
    bool started = false;
    bool ended = true; // at the end of a frame or member: where the body may end
    ZSTD_DStream* zstd = nullptr;
    z_stream gzip {};
    bool gzipOpen = false;
    std::string piece; // what one step decodes to, before it goes onto the caller's bytes

    ~State()
    {
        if (zstd)
            ZSTD_freeDStream(zstd);
        if (gzipOpen)
            inflateEnd(&gzip);
    }

    void append(std::string& out, std::size_t n)
    {
        if (n > maxDecoded - decoded)
            tooLarge(maxDecoded);
        decoded += n;
        out.append(piece.data(), n);
    }

    void feedZstd(std::string_view bytes, std::string& out)
    {
        if (!started) {
            // The frame's announced size: refused at once beyond the limit, else one buffer for it
            // (a first piece too short for the frame's head tells none).
            const unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
            if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR) {
                if (size > maxDecoded)
                    tooLarge(maxDecoded);
                out.reserve(out.size() + static_cast<std::size_t>(size));
            }
        }
        started = true;
        ZSTD_inBuffer in { bytes.data(), bytes.size(), 0 };
        // Until the input is used up and the decoder holds no more output of it.
        for (;;) {
            ZSTD_outBuffer o { piece.data(), piece.size(), 0 };
            const std::size_t rc = ZSTD_decompressStream(zstd, &o, &in);
            if (ZSTD_isError(rc))
                throw EPacketError(std::string("The answer's zstd body is malformed: ") + ZSTD_getErrorName(rc));
            append(out, o.pos);
            ended = rc == 0;
            if (in.pos == in.size && o.pos < o.size)
                break;
        }
    }

    void feedGzip(std::string_view bytes, std::string& out)
    {
        started = true;
        gzip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        gzip.avail_in = static_cast<uInt>(bytes.size());
        while (gzip.avail_in > 0 || !ended) {
            if (ended) {
                // Another member follows the last one (RFC 1952 allows several).
                inflateReset(&gzip);
                ended = false;
            }
            gzip.next_out = reinterpret_cast<Bytef*>(piece.data());
            gzip.avail_out = static_cast<uInt>(piece.size());
            const int rc = inflate(&gzip, Z_NO_FLUSH);
            const std::size_t n = piece.size() - gzip.avail_out;
            if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && gzip.avail_in == 0))
                throw EPacketError(std::string("The answer's gzip body is malformed: ")
                    + (gzip.msg ? gzip.msg : "error " + std::to_string(rc)));
            append(out, n);
            if (rc == Z_STREAM_END)
                ended = true;
            else if (n == 0 && gzip.avail_in == 0)
                break; // wants more input
        }
    }
};

BodyDecoder::BodyDecoder(ContentCoding coding, std::size_t maxDecoded)
    : m_state(std::make_unique<State>())
{
    m_state->coding = coding;
    m_state->maxDecoded = maxDecoded;
    m_state->piece.resize(kPieceBytes);
    if (coding == ContentCoding::Zstd) {
        m_state->zstd = ZSTD_createDStream();
        if (!m_state->zstd || ZSTD_isError(ZSTD_initDStream(m_state->zstd)))
            throw std::bad_alloc();
    } else if (coding == ContentCoding::Gzip) {
        if (inflateInit2(&m_state->gzip, 16 + MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
        m_state->gzipOpen = true;
    }
}

BodyDecoder::~BodyDecoder() = default;

void BodyDecoder::feed(std::string_view piece, std::string& out)
{
    State& s = *m_state;
    if (piece.empty())
        return;
    switch (s.coding) {
    case ContentCoding::Zstd:
        return s.feedZstd(piece, out);
    case ContentCoding::Gzip:
        return s.feedGzip(piece, out);
    case ContentCoding::Identity:
        break;
    }
    if (piece.size() > s.maxDecoded - s.decoded)
        tooLarge(s.maxDecoded);
    s.decoded += piece.size();
    s.started = true;
    out.append(piece);
}

void BodyDecoder::finish()
{
    const State& s = *m_state;
    if (s.coding == ContentCoding::Identity)
        return;
    if (!s.started || !s.ended)
        throw EPacketError("The answer's " + std::string(codingName(s.coding)) + " body ends before its end");
}

} // namespace clientpick::packet
