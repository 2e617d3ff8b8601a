#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace clientpick::server {

// What a request is expected to cost before a worker takes it, so that the small ones never queue
// behind the large ones (WorkerPool's lane).
struct ExpectedCost {
    std::chrono::milliseconds ms { 0 };
    bool small = false;
    // The request's text under its provider and count; empty when it has no text to measure.
    std::string key;
};

// The expected costs of requests, kept on the connection thread: a text answered before costs what
// it cost the last time (a result found in a cache then costs next to nothing); a new text costs
// what its kind suggests: the reset call and a sample page of at most kSmallSampleRows rows (First
// plus Skip) are small, a lookup of
// one customer by its identifier (SELECT * FROM CUSTOMER WHERE CUST_ID = 'literal', with at most an
// ORDER BY) is small, a group or member statement and any other text are large until measured. Not
// thread-safe.
class RequestCosts {
public:
    // Below this a request is small.
    static constexpr std::chrono::milliseconds kSmall { 50 };
    // What a text of unknown cost is taken to cost.
    static constexpr std::chrono::milliseconds kUnknown { 1000 };
    // The most rows a sample page reads (First plus Skip) and is still small before it is measured.
    static constexpr std::uint64_t kSmallSampleRows = 1000;
    // The texts remembered; beyond them the oldest measurements are forgotten.
    static constexpr std::size_t kRemembered = 4096;

    // The cost of a records request from its parts.
    ExpectedCost estimate(
        const std::string& provider, std::int32_t count, std::int32_t options, const std::string& commandText) const;
    // Remembers what the request of key took on its worker.
    void measured(const std::string& key, std::chrono::milliseconds took);

private:
    struct Measurement {
        std::chrono::milliseconds took;
        std::uint64_t when = 0;
    };
    std::unordered_map<std::string, Measurement> m_measured;
    std::uint64_t m_clock = 0;
};

} // namespace clientpick::server
