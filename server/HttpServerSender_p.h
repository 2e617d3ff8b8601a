#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace clientpick::server {

// An answer's bytes on their way to one connection: the head, then the body (text of its own, or a
// packet shared with the worker's kept result, never copied).
struct OutgoingAnswer {
    std::uint64_t connection = 0;
    int fd = -1;
    std::string head;
    std::shared_ptr<const std::string> packet;
    std::string text;
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point lastProgress;
    // The window over which the client's rate is taken: since when, and what was sent by then.
    std::chrono::steady_clock::time_point windowStart;
    std::size_t windowSent = 0;

    std::string_view body() const { return packet ? std::string_view(*packet) : std::string_view(text); }
    std::size_t total() const { return head.size() + body().size(); }
};

// What one turn of writing an answer came to.
enum class SendProgress {
    Whole, // every byte is out
    Blocked, // the socket takes no more now: wait until it is writable
    Turn, // the turn's writes are used up: the others come first, then the rest
    Failed, // the client is gone
};

// The span over which a client's rate of taking an answer is averaged.
constexpr std::chrono::seconds kRateWindow { 10 };

// Where an answer's wait for its client ends: the stall limit, or the end of its rate window.
std::chrono::steady_clock::time_point nextCheck(
    const OutgoingAnswer& answer, std::chrono::steady_clock::duration stallLimit, std::uint64_t minRate);

// False when the client has taken the answer for stallLimit without a byte, or has taken less than
// minRate bytes a second over a whole rate window (0: no minimum); once a window is over, the next
// one starts.
bool keepsPace(OutgoingAnswer& answer, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration stallLimit, std::uint64_t minRate);

// Writes what the non-blocking socket takes now, at most maxWrites calls of at most maxBytes each,
// from where the answer stands; the head and the body go out together in one call while both are left.
SendProgress sendSome(OutgoingAnswer& answer, int maxWrites, std::size_t maxBytes = SIZE_MAX);

// One thread that writes large answers as their sockets drain, beside the connection thread: writing
// a large answer is the kernel copying it into the socket and, on loopback, the receiving side's
// work too, so one thread writing every answer bounds the whole server at what one processor
// copies. A connection is handed over only while its answer goes out (the connection thread does
// not watch it meanwhile and never closes it), and handed back by done, on this thread, with
// whether the whole answer went out. An answer whose client does not keep pace (keepsPace) is given
// up; many connections share the thread a few writes at a time, so a slow client delays no other.
class HttpServerSender {
public:
    using Done = std::function<void(std::uint64_t connection, bool whole)>;

    HttpServerSender(std::chrono::steady_clock::duration stallLimit, std::uint64_t minRate, Done done);
    // Ends the thread; answers still going out are dropped without done.
    ~HttpServerSender();
    HttpServerSender(const HttpServerSender&) = delete;
    HttpServerSender& operator=(const HttpServerSender&) = delete;

    void send(OutgoingAnswer answer);
    // The bytes handed over and not yet out, to pick the least busy sender.
    std::size_t pendingBytes() const { return m_pendingBytes; }

private:
    void run();

    std::chrono::steady_clock::duration m_stallLimit;
    std::uint64_t m_minRate;
    Done m_done;
    int m_epollFd = -1;
    int m_wakeFd = -1;
    std::mutex m_mutex;
    std::vector<OutgoingAnswer> m_incoming;
    std::atomic<bool> m_quit { false };
    std::atomic<std::size_t> m_pendingBytes { 0 };
    std::thread m_thread;
};

} // namespace clientpick::server
