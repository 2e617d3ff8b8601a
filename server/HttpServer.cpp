#include "server/HttpServer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "protocol/DataPacket.h"
#include "protocol/Errors.h"
#include "protocol/GetRecordsRequest.h"
#include "server/JsonRequest.h"
#include "server/PacketJson.h"
#include "server/ProviderServer.h"
#include "server/ServerErrors.h"
#include "server/StatementLog.h"

namespace clientpick::server {

namespace {

// A request that cannot be read: 400.
class EBadRequest : public EServerError {
public:
    using EServerError::EServerError;
};

// A request without the right token: 401.
class EUnauthorized : public EServerError {
public:
    using EServerError::EServerError;
};

// The provider server of the worker thread that runs the current request.
thread_local ProviderServer* t_provider = nullptr;

// cpp-httplib's task queue, with one provider server per worker: a worker keeps its attachment for
// its whole life, and a request never waits for another worker's statement.
class WorkerPool : public httplib::TaskQueue {
public:
    WorkerPool(unsigned threads, const ServerSettings& settings)
    {
        for (unsigned i = 0; i < threads; ++i) {
            m_threads.emplace_back([this, &settings] {
                ProviderServer provider(settings);
                t_provider = &provider;
                work();
                t_provider = nullptr;
            });
        }
    }

    ~WorkerPool() override { shutdown(); }

    void enqueue(std::function<void()> job) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_ready.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        for (std::thread& t : m_threads) {
            if (t.joinable())
                t.join();
        }
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::vector<std::thread> m_threads;
    std::deque<std::function<void()>> m_jobs;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_stopping = false;
};

// Compares every byte of the expected token whatever the given one holds, so the time taken tells
// nothing about how much of a guess was right.
bool tokenMatches(std::string_view given, std::string_view expected)
{
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

std::string mediaType(const std::string& header)
{
    std::string type = header.substr(0, header.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// The status and message for what a request threw.
std::pair<int, std::string> answerFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EBadRequest& e) {
        return { 400, e.what() };
    } catch (const EPacketError& e) {
        return { 400, e.what() };
    } catch (const EUnauthorized& e) {
        return { 401, e.what() };
    } catch (const EProviderNotFound& e) {
        return { 404, e.what() };
    } catch (const EStatementRefused& e) {
        return { 422, e.what() };
    } catch (const EDatabaseUnavailable& e) {
        return { 503, e.what() };
    } catch (const std::bad_alloc&) {
        return { 500, "Out of memory" };
    } catch (const std::exception& e) {
        return { 500, e.what() };
    } catch (...) {
        return { 500, "Unknown error" };
    }
}

} // namespace

struct HttpServer::Impl {
    ServerOptions options;
    ServerSettings settings;
    std::string token;
    std::unique_ptr<StatementLog> log;
    httplib::Server http;

    void checkToken(const httplib::Request& request) const
    {
        if (token.empty())
            return;
        const std::string header = request.get_header_value("Authorization");
        constexpr std::string_view scheme = "Bearer ";
        if (header.size() < scheme.size()
            || !std::equal(scheme.begin(), scheme.end(), header.begin(),
                [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            throw EUnauthorized("This server requires Authorization: Bearer with its token");
        if (!tokenMatches(std::string_view(header).substr(scheme.size()), token))
            throw EUnauthorized("The token is wrong");
    }

    static packet::GetRecordsRequest decodeBody(const httplib::Request& request)
    {
        const std::string type = mediaType(request.get_header_value("Content-Type"));
        if (type == "application/x-msgpack" || type == "application/msgpack" || type == "application/vnd.msgpack")
            return packet::decodeRequest(request.body);
        if (type == "application/json")
            return decodeJsonRequest(request.body);
        throw EBadRequest("Unsupported Content-Type '" + type + "'; send application/x-msgpack or application/json");
    }

    void records(const httplib::Request& request, httplib::Response& response)
    {
        const auto started = std::chrono::steady_clock::now();
        const std::string provider = request.matches[1];
        std::string commandText;
        auto elapsed = [&] {
            return static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count());
        };
        try {
            checkToken(request);
            if (!ProviderServer::hasProvider(provider))
                throw EProviderNotFound("Unknown provider: " + provider);
            packet::GetRecordsRequest body = decodeBody(request);
            commandText = body.commandText;
            if (!t_provider)
                throw std::logic_error("A request ran outside the worker pool");
            std::int32_t recsOut = 0;
            std::shared_ptr<const std::string> packet
                = t_provider->records(provider, body.count, recsOut, body.options, body.commandText);
            response.set_header("X-Recs-Out", std::to_string(recsOut));
            if (body.options & packet::kOptionReset) {
                response.status = 204;
            } else if (request.get_header_value("Accept").find("application/json") != std::string::npos) {
                response.set_content(packetToJson(*packet), "application/json; charset=utf-8");
            } else {
                // The packet, which can be hundreds of megabytes and may be the worker's kept result,
                // goes out from where it lies, in one write, with its Content-Length; never copied.
                response.set_content_provider(packet->size(), "application/x-msgpack",
                    [packet](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        return sink.write(packet->data() + offset, length);
                    });
            }
            if (log)
                log->write(provider, response.status == 204 ? 204 : 200, recsOut, elapsed(), commandText);
        } catch (...) {
            if (log)
                log->write(provider, answerFor(std::current_exception()).first, -1, elapsed(), commandText);
            throw;
        }
    }
};

HttpServer::HttpServer(
    ServerOptions options, ServerSettings settings, std::string token, std::unique_ptr<StatementLog> log)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    impl.options = std::move(options);
    impl.settings = std::move(settings);
    impl.token = std::move(token);
    impl.log = std::move(log);

    httplib::Server& http = impl.http;
    http.new_task_queue = [&impl] { return new WorkerPool(impl.options.threads, impl.settings); };
    http.set_payload_max_length(impl.options.maxBody);
    // An idle keep-alive connection holds its worker; let it go soon.
    http.set_keep_alive_timeout(2);
    // A dialog's calls follow one another on one connection and must stay with the worker that
    // keeps the last result; cpp-httplib would close the connection after five requests, inside
    // the first opening. Still bounded, so that a busy connection gives its worker up now and then.
    http.set_keep_alive_max_count(100);
    // Small answers (a reset call, an error) would otherwise wait for the client's delayed ACK.
    http.set_tcp_nodelay(true);
    // A large result takes a client a while to read; five seconds of a stalled socket is too little.
    http.set_write_timeout(60);
    http.Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain; charset=utf-8");
    });
    http.Post(R"(/v1/providers/([^/]+)/records)",
        [&impl](const httplib::Request& request, httplib::Response& response) { impl.records(request, response); });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        auto [status, message] = answerFor(error);
        response.status = status;
        if (status == 401)
            response.set_header("WWW-Authenticate", "Bearer");
        response.set_content(message, "text/plain; charset=utf-8");
    });
    // Statuses that cpp-httplib sets itself (unknown path, body too large) get a message too.
    const std::size_t maxBody = impl.options.maxBody;
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([maxBody](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            std::string message;
            switch (response.status) {
            case 404:
                message = "Not found";
                break;
            case 413:
                message = "The request body is larger than " + std::to_string(maxBody) + " bytes";
                break;
            case 400:
                message = "Bad request";
                break;
            default:
                message = "Request failed with status " + std::to_string(response.status);
                break;
            }
            response.set_content(message, "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }));
}

HttpServer::~HttpServer() = default;

int HttpServer::bind()
{
    Impl& impl = *m_impl;
    const int port = impl.options.port == 0
        ? impl.http.bind_to_any_port(impl.options.host)
        : (impl.http.bind_to_port(impl.options.host, impl.options.port) ? impl.options.port : -1);
    if (port < 0)
        throw Error("Cannot listen on " + impl.options.host + ":" + std::to_string(impl.options.port));
    return port;
}

void HttpServer::run()
{
    m_impl->http.listen_after_bind();
}

void HttpServer::stop()
{
    m_impl->http.stop();
}

} // namespace clientpick::server
