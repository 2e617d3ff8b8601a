#pragma once

#include <string>
#include <string_view>

namespace clientpick::testing {

// HTTP on a plain loopback socket, byte for byte as given: for requests that no client library
// would write.

// A blocking connection to 127.0.0.1:port whose reads give up after readSeconds; -1 when nothing
// there accepts it.
int connectRaw(int port, int readSeconds = 30);

// Sends every byte, or as many as the peer takes before it goes.
void sendAll(int fd, std::string_view bytes);

struct RawAnswer {
    int status = 0; // 0: no answer
    std::string head;
    std::string body;
    // The value of the first header field of that name (as the server writes it); empty when none.
    std::string header(std::string_view name) const;
};

// Reads one answer: its head, then its Content-Length of body, or to the end of the connection.
RawAnswer readAnswer(int fd);

// One request on a new connection, its answer, and the connection closed.
RawAnswer exchange(int port, std::string_view bytes);

// True when the peer has closed the connection (what it still sent before is read and dropped),
// waiting at most waitMs.
bool peerClosed(int fd, int waitMs);

// True when the peer has reset the connection or closed its end, looked at every 100 ms for at most
// waitMs without reading a byte: for a client that plays one that reads too slowly.
bool peerGaveUp(int fd, int waitMs);

} // namespace clientpick::testing
