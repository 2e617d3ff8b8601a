/*
 * Sends answers over non-blocking sockets from a single thread that waits in epoll. send() puts an
 * answer in a queue guarded by a mutex and signals an eventfd; run() moves it into its own map,
 * watches the socket for EPOLLOUT and lets sendSome write a few pieces each time there is room.
 * After every round keepsPace decides which clients are too slow. Whether an answer is written
 * out, fails or is given up, it leaves through the same finish step, which takes its bytes off the
 * pending count and calls done.
 */
#include "server/HttpServerSender_p.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "protocol/Errors.h"

namespace clientpick::server {

namespace {

using Clock = std::chrono::steady_clock;

// Writes of at most kWriteBytes on one connection before the sender turns to the others: a socket
// whose reader keeps up takes megabytes in one write on loopback, and the answers behind it would
// wait for all of them.
constexpr int kWritesPerTurn = 4;
// With kWritesPerTurn this caps one connection's turn at 4 * 256 KiB = 1 MiB.
constexpr std::size_t kWriteBytes = 256 * 1024;

} // namespace

Clock::time_point nextCheck(const OutgoingAnswer& answer, Clock::duration stallLimit, std::uint64_t minRate)
{
    // With a stall limit of 30 s, a last byte at 5 s and a window begun at 0 s, the stall would
    // end at 35 s but the window ends at 10 s, so 10 s is returned. Without a minimum rate only
    // the stall counts.
    const Clock::time_point stall = answer.lastProgress + stallLimit;
    return minRate ? std::min(stall, answer.windowStart + kRateWindow) : stall;
}

bool keepsPace(OutgoingAnswer& answer, Clock::time_point now, Clock::duration stallLimit, std::uint64_t minRate)
{
    // The stall is tested first, so a client that stops altogether is dropped even in the middle
    // of a rate window or with no minimum rate.
    if (answer.lastProgress + stallLimit <= now)
        return false;
    if (minRate == 0 || now < answer.windowStart + kRateWindow)
        return true;
    // The rate is taken over the time really passed, not the nominal window: checked after 12 s at
    // a minimum of 1000 bytes a second, the client must have taken 12000 bytes.
    const double seconds = std::chrono::duration<double>(now - answer.windowStart).count();
    if (static_cast<double>(answer.sent - answer.windowSent) < static_cast<double>(minRate) * seconds)
        return false;
    answer.windowStart = now;
    answer.windowSent = answer.sent;
    return true;
}

SendProgress sendSome(OutgoingAnswer& answer, int maxWrites, std::size_t maxBytes)
{
    const std::string_view body = answer.body();
    const std::size_t total = answer.head.size() + body.size();
    // An interrupted call also uses up one of maxWrites, since continue still runs the increment.
    for (int writes = 0; answer.sent < total; ++writes) {
        if (writes == maxWrites)
            return SendProgress::Turn;
        iovec parts[2];
        int count = 0;
        if (answer.sent < answer.head.size()) {
            parts[count++] = { answer.head.data() + answer.sent, answer.head.size() - answer.sent };
            if (!body.empty())
                parts[count++] = { const_cast<char*>(body.data()), body.size() };
        } else {
            const std::size_t offset = answer.sent - answer.head.size();
            parts[count++] = { const_cast<char*>(body.data()) + offset, body.size() - offset };
        }
        // Caps the call across both parts: with a head of 200 bytes, a large body and maxBytes
        // 262144, the body part is cut to 261944.
        std::size_t room = maxBytes;
        for (int i = 0; i < count; ++i) {
            parts[i].iov_len = std::min(parts[i].iov_len, room);
            room -= parts[i].iov_len;
        }
        // A head that fills maxBytes by itself leaves the body part with length 0, which is then
        // left out of the call.
        count = parts[count - 1].iov_len == 0 ? count - 1 : count;
        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would by default end the whole process.
        const ssize_t n = ::sendmsg(answer.fd, &message, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return SendProgress::Blocked;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return SendProgress::Failed;
        // The kernel may take less than offered; the next pass works out its parts anew from sent,
        // even if that falls inside the head.
        answer.sent += static_cast<std::size_t>(n);
        answer.lastProgress = Clock::now();
    }
    return SendProgress::Whole;
}

HttpServerSender::HttpServerSender(std::chrono::steady_clock::duration stallLimit, std::uint64_t minRate, Done done)
    : m_stallLimit(stallLimit)
    , m_minRate(minRate)
    , m_done(std::move(done))
{
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epollFd < 0 || m_wakeFd < 0) {
        // The reason is copied before close(), which may change errno. The descriptors are closed
        // here because the destructor does not run when a constructor throws.
        const std::string why = std::strerror(errno);
        for (int fd : { m_epollFd, m_wakeFd })
            if (fd >= 0)
                ::close(fd);
        throw Error("Cannot start the server's sending thread: " + why);
    }
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.u64 = 0; // connection ids start at 1
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &event);
    // Started last, because run() uses the descriptors and the registration made above.
    m_thread = std::thread([this] { run(); });
}

HttpServerSender::~HttpServerSender()
{
    // The flag is set before the wake-up, so the thread finds it when epoll_wait returns. The
    // descriptors are closed only after the join, as the thread uses them until then.
    m_quit = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    ::close(m_epollFd);
    ::close(m_wakeFd);
}

// The caller must set lastProgress and windowStart, because run() measures the stall and the rate
// from them as they stand. A connection can have only one answer here at a time, since the map is
// keyed by its id.
void HttpServerSender::send(OutgoingAnswer answer)
{
    // Counted before the hand-over: otherwise the thread could finish the answer and subtract
    // first, wrapping the unsigned count.
    m_pendingBytes += answer.total();
    {
        std::lock_guard lock(m_mutex);
        m_incoming.push_back(std::move(answer));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void HttpServerSender::run()
{
    std::unordered_map<std::uint64_t, OutgoingAnswer> active;
    std::vector<epoll_event> events(64);
    // The id is copied before the erase invalidates the iterator, and done comes last, when the
    // socket is no longer watched here. The mutex is not held at that point, so done may itself
    // call send().
    const auto finish = [&](std::unordered_map<std::uint64_t, OutgoingAnswer>::iterator it, bool whole) {
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->second.fd, nullptr);
        m_pendingBytes -= it->second.total();
        const std::uint64_t connection = it->first;
        active.erase(it);
        m_done(connection, whole);
    };
    while (!m_quit) {
        std::optional<Clock::time_point> nearest;
        for (const auto& [id, answer] : active)
            nearest = std::min(nearest.value_or(Clock::time_point::max()), nextCheck(answer, m_stallLimit, m_minRate));
        int timeout = -1;
        if (nearest) {
            // The cast cuts off fractions, so 1 ms is added to avoid waking just before the
            // deadline: 2.7 ms becomes 3. An overdue check gives 0, and with no active answer the
            // timeout stays -1, until a wake-up.
            const auto wait
                = std::chrono::duration_cast<std::chrono::milliseconds>(*nearest - Clock::now()).count() + 1;
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
        }
        const int n = ::epoll_wait(m_epollFd, events.data(), static_cast<int>(events.size()), timeout);
        for (int i = 0; i < n; ++i) {
            const std::uint64_t key = events[static_cast<std::size_t>(i)].data.u64;
            if (key == 0) {
                // Reading resets the eventfd; left unread, it would make every epoll_wait return
                // at once. One read may stand for several send() calls, which is why the whole
                // queue is taken.
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(m_wakeFd, &count, sizeof count);
                std::vector<OutgoingAnswer> incoming;
                {
                    std::lock_guard lock(m_mutex);
                    incoming.swap(m_incoming);
                }
                for (OutgoingAnswer& answer : incoming) {
                    // The bytes before the hand-over count too: the stall limit runs from the last
                    // byte the client took.
                    epoll_event event {};
                    event.events = EPOLLOUT;
                    event.data.u64 = answer.connection;
                    const int fd = answer.fd;
                    const std::uint64_t id = answer.connection;
                    active.emplace(id, std::move(answer));
                    // A socket that cannot be watched would never give an event, so its answer is
                    // ended at once and done still hears of it.
                    if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
                        finish(active.find(id), false);
                }
                continue;
            }
            const auto it = active.find(key);
            if (it == active.end())
                continue;
            switch (sendSome(it->second, kWritesPerTurn, kWriteBytes)) {
            case SendProgress::Whole:
                finish(it, true);
                break;
            case SendProgress::Failed:
                finish(it, false);
                break;
            case SendProgress::Blocked:
            case SendProgress::Turn:
                break; // EPOLLOUT comes again once the socket takes more, after the others' turns
            }
        }
        const auto now = Clock::now();
        for (auto it = active.begin(); it != active.end();) {
            // The successor is taken first because finish erases the current entry; erasing from
            // an unordered_map leaves the other iterators valid.
            const auto next = std::next(it);
            if (!keepsPace(it->second, now, m_stallLimit, m_minRate))
                finish(it, false);
            it = next;
        }
    }
}

} // namespace clientpick::server
