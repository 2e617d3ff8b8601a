/*
 * Decides step by step whether an answer's body is compressed, and swaps the body only once a
 * smaller form exists.
 */
#include "server/AnswerCoding_p.h"

#include "protocol/ContentCoding.h"

namespace clientpick::server {

void encodeAnswer(HttpAnswer& answer, std::string_view acceptEncoding, std::uint64_t minBytes)
{
    if (minBytes == 0 || answer.status != 200)
        return;
    answer.headers.emplace_back("Vary", "Accept-Encoding");
    const std::string_view body = answer.packet ? std::string_view(*answer.packet) : std::string_view(answer.text);
    if (body.size() < minBytes)
        return;
    const packet::ContentCoding coding = packet::pickCoding(acceptEncoding);
    if (coding == packet::ContentCoding::Identity)
        return;
    std::string compressed = packet::compressBody(coding, body);
    if (compressed.size() >= body.size())
        return;
    answer.headers.emplace_back("Content-Encoding", std::string(packet::codingName(coding)));
    // body is a view into the old packet or text, so both are replaced only after compression and
    // the size check; a packet shared with another holder stays unchanged.
    answer.packet = std::make_shared<const std::string>(std::move(compressed));
    answer.text.clear();
}

} // namespace clientpick::server
