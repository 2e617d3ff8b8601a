#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/GetRecordsRequest.h"
#include "server/HttpRequestParser.h"
#include "server/RequestCost_p.h"
#include "server/ServerSettings.h"

namespace clientpick::server {

class ProviderServer;

// One answer: its status, its extra header fields and its body, either text of its own or a packet
// shared with the worker's kept result (never copied).
struct HttpAnswer {
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string text;
    std::shared_ptr<const std::string> packet;

    std::size_t bodySize() const { return packet ? packet->size() : text.size(); }

    // A text answer, as every error is given; 401 gets its WWW-Authenticate. The message goes out as
    // safeText makes it.
    static HttpAnswer plain(int status, std::string message);
};

// The most bytes of an error message that go out.
constexpr std::size_t kMaxMessageBytes = 4096;

// A message fit for a text/plain; charset=utf-8 body, whatever it echoes (a provider name, an engine
// message): valid UTF-8, a byte that starts no character as U+FFFD, a control character as U+FFFD
// but for the line ends of a message of several lines, at most kMaxMessageBytes, cut between two
// characters, and a character cut off at the end (an engine message cut to its buffer) left out.
std::string safeText(std::string_view message);

// A complete request on its way to a worker, and the answer on its way back.
struct HttpJob {
    std::uint64_t connection = 0;
    HttpRequest request;
    // The records request decoded from its body by the connection thread (to judge its cost), so that
    // the worker does not decode it again; none when it could not be decoded.
    std::optional<packet::GetRecordsRequest> body;
    HttpAnswer answer;
    ExpectedCost cost; // as the connection thread expects it
    int worker = -1; // the worker that answered it
    std::chrono::milliseconds took { 0 }; // on the worker
};

// clientpick-server's workers, each with a provider server (and so an attachment) of its own: the
// general workers, and the small-request workers, which take only the requests expected to be small
// (RequestCosts: a lookup, a sample page, a text that cost little the last time), so that a small
// request never waits for a large one to end. A job goes to the worker that served the connection's
// last request when that one is free and may take it (its kept result then answers a dialog's
// repeated statement), else to a free worker (a small job to a small-request worker first), else it
// waits. A general worker takes the waiting job whose turn comes first: a small job's turn is its
// arrival, a large job's its arrival plus its expected cost (at most kMaxAgeing), so the small ones
// go first and a large job is overtaken only by jobs that arrived before its turn: none starves.
// Without small-request workers every job waits in one queue in arrival order. A request waits only
// for the work queued before its turn, never for how many connections are open, nor for any client
// to read an answer (the connection thread keeps the budget of answers on their way). A worker whose
// kept result's window ends with nothing asked of it lets the result go.
class WorkerPool {
public:
    // Answers a request on a worker; must not throw.
    using Handler = std::function<HttpAnswer(ProviderServer&, const HttpJob&)>;
    // Takes a job with its answer, on the worker's thread.
    using Done = std::function<void(HttpJob)>;

    // The longest a large job's turn comes after its arrival.
    static constexpr std::chrono::milliseconds kMaxAgeing { 5000 };

    // threads general workers and smallWorkers small-request workers; settings must outlive the pool.
    WorkerPool(unsigned threads, unsigned smallWorkers, const ServerSettings& settings, Handler handler, Done done);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Hands a job over; preferred is the worker that answered the same statement on the connection
    // last (its kept result), else the one that served the connection last, or -1.
    void submit(HttpJob job, int preferred);
    // The client of connection has gone before its answer: a job of it that waits is dropped, one
    // that runs has its statement cancelled (its answer then comes as an error, for nobody).
    void cancel(std::uint64_t connection);
    // Answers the jobs still waiting, then ends the workers. Safe to call twice.
    void shutdown();

private:
    struct Slot {
        std::optional<HttpJob> job;
        bool busy = false;
        bool smallOnly = false;
        std::uint64_t connection = 0; // of the job that runs, while busy
        ProviderServer* provider = nullptr; // the worker's, once it runs
    };
    using Clock = std::chrono::steady_clock;
    // Waiting jobs, under their turn and their arrival number.
    using Queue = std::map<std::pair<Clock::time_point, std::uint64_t>, HttpJob>;

    bool isFree(int i) const;
    bool mayTake(int i, const HttpJob& job) const;
    // The queue whose first job worker i takes next; null when none waits for it.
    Queue* nextFor(int i);
    void work(int index, const ServerSettings& settings);

    Handler m_handler;
    Done m_done;
    std::vector<Slot> m_slots;
    Queue m_small; // turn = arrival
    Queue m_large; // turn = arrival + expected cost; every job when there is no small-request worker
    std::uint64_t m_arrivals = 0;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_stopping = false;
};

} // namespace clientpick::server
