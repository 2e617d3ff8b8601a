// clientpick-packet-json: a data packet file as JSON, one field and one row a line, so that two
// answers can be compared with diff by a person (scripts/balancer-check.sh). Not installed.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "protocol/Errors.h"
#include "server/PacketJson.h"

namespace {

// Breaks the line after every element of the packet's "fields" and "rows" arrays (depth 2 of the
// JSON text), outside strings.
std::string oneElementALine(const std::string& json)
{
    std::string out;
    out.reserve(json.size() + json.size() / 16);
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        out += c;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[') {
            if (++depth == 2)
                out += '\n';
        } else if (c == '}' || c == ']')
            --depth;
        else if (c == ',' && depth == 2)
            out += '\n';
    }
    return out + '\n';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fputs("Usage: clientpick-packet-json PACKET_FILE\n"
                   "Prints the data packet in PACKET_FILE as JSON, one field and one row a line.\n",
            argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "clientpick-packet-json: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        std::fputs(oneElementALine(clientpick::server::packetToJson(bytes)).c_str(), stdout);
    } catch (const clientpick::Error& e) {
        std::fprintf(stderr, "clientpick-packet-json: %s is not a data packet (%zu bytes): %s\n", argv[1], bytes.size(),
            e.what());
        return 1;
    }
    return 0;
}
