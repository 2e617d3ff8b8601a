// One cpp-httplib client for scripts/loopback-read-sizes.py: for each line on standard input it
// POSTs the body once and prints the milliseconds the answer took. Arguments: HOST PORT BODYFILE
// and the connection's kind: keep (kept alive, TCP_NODELAY as the data layer sets it), nagle (kept
// alive without TCP_NODELAY, the library's default) or new (a connection per request).
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOST PORT BODYFILE keep|nagle|new\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    const std::string kind = argv[4];
    httplib::Client client(argv[1], std::stoi(argv[2]));
    client.set_read_timeout(60);
    client.set_keep_alive(kind != "new");
    client.set_tcp_nodelay(kind == "keep");
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto start = std::chrono::steady_clock::now();
        const httplib::Result answer = client.Post("/v1/providers/DataSetProvider1/records", body, "application/json");
        const auto end = std::chrono::steady_clock::now();
        if (!answer || answer->status != 200) {
            std::printf("failed\n");
            return 1;
        }
        std::printf("%.4f %zu\n", std::chrono::duration<double, std::milli>(end - start).count(), answer->body.size());
        std::fflush(stdout);
    }
}
