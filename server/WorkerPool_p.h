#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "server/HttpRequestParser.h"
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
    HttpAnswer answer;
    int worker = -1; // the worker that answered it
};

// clientpick-server's workers, each with a provider server (and so an attachment) of its own. A job
// goes to the worker that served the connection's last request when that one is free (its kept
// result then answers a dialog's repeated statement), else to any free worker, else it waits in one
// queue in arrival order: a request waits only for the work queued before it, never for how many
// connections are open, nor for any client to read an answer (the connection thread keeps the
// budget of answers on their way). A worker whose kept result's window ends with nothing asked of it
// lets the result go.
class WorkerPool {
public:
    // Answers a request on a worker; must not throw.
    using Handler = std::function<HttpAnswer(ProviderServer&, const HttpRequest&)>;
    // Takes a job with its answer, on the worker's thread.
    using Done = std::function<void(HttpJob)>;

    // settings must outlive the pool.
    WorkerPool(unsigned threads, const ServerSettings& settings, Handler handler, Done done);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Hands a job over; preferred is the worker that served the connection last, or -1.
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
        std::uint64_t connection = 0; // of the job that runs, while busy
        ProviderServer* provider = nullptr; // the worker's, once it runs
    };

    bool isFree(int i) const;
    void work(int index, const ServerSettings& settings);

    Handler m_handler;
    Done m_done;
    std::vector<Slot> m_slots;
    std::deque<HttpJob> m_queue;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_stopping = false;
};

} // namespace clientpick::server
