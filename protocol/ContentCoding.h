#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace clientpick::packet {

// How an answer's body is sent: as it is, or compressed (RFC 9110 content codings).
enum class ContentCoding { Identity, Gzip, Zstd };

// The coding's name as Content-Encoding and Accept-Encoding write it: "identity", "gzip", "zstd".
std::string_view codingName(ContentCoding coding);

// The coding of a Content-Encoding field value (case and spaces aside; empty is identity); nullopt for
// one this side cannot decode, a list of several codings included.
std::optional<ContentCoding> parseContentEncoding(std::string_view value);

// The coding to answer in for a request's Accept-Encoding: the acceptable one (q above 0, "*" for the
// codings not named) of the highest q, zstd before gzip at the same q; identity when neither is.
ContentCoding pickCoding(std::string_view acceptEncoding);

// The bytes compressed at the coding's fastest level: what pays on a LAN, where the time to
// compress competes with the time to send. A zstd frame carries the decoded size, so the receiver
// can take it into one buffer. Throws std::bad_alloc, or EPacketError when the library fails.
std::string compressBody(ContentCoding coding, std::string_view bytes);

// Decodes a compressed body as its pieces arrive, appending what they decode to, so that decoding
// overlaps receiving and only the decoded bytes are held whole. Never decodes beyond maxDecoded: a
// small body that would expand past it (a decompression bomb) is refused as soon as it would, and a
// zstd frame that announces more is refused before anything is decoded. Errors are EPacketError
// with what went wrong ("The answer's zstd body is malformed: ...").
class BodyDecoder {
public:
    BodyDecoder(ContentCoding coding, std::size_t maxDecoded);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // Decodes the next piece of the body onto out.
    void feed(std::string_view piece, std::string& out);
    // The body has ended: throws when it ended inside a frame or stream (or held none).
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace clientpick::packet
