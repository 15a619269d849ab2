#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One HTTP GET, run on the calling thread with libcurl and waited for in a loop of our
// own. Every download of the program goes through it, for three guarantees:
//
// - It ends within its limits whatever the server does: a server that accepts and never
//   answers, or stops sending half-way, fails the transfer after `stallLimitMs` without a
//   byte (and never later than `totalLimitMs` when one is set).
// - A signal delivered to the thread does not derail it: an interrupted wait is simply
//   waited again (the framework's stream took the interruption for an error and then
//   looped without waiting, burning a core, until someone cancelled it).
// - Cancel, from any other thread, wakes the wait at once, so a quit never waits for the
//   network.
class HttpTransfer
{
public:
    struct Limits
    {
        // Longest wait for the connection to open (0: no limit of our own).
        int64_t connectTimeoutMs = 0;
        // Longest time without a byte received once connected (0: none). Resolution 1 s.
        int64_t stallLimitMs = 0;
        // Longest whole transfer (0: none).
        int64_t totalLimitMs = 0;
        long maxRedirects = 5;
    };

    // Receives the body in pieces as they arrive; returning false stops the transfer.
    using Sink = std::function<bool(const char* data, size_t size)>;

    HttpTransfer(std::string url, Limits limits);
    ~HttpTransfer();

    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // The whole answer into `sink`. True when it came complete (every byte its length
    // announced) with a status below 400; false for no answer, an error status, a
    // transfer cut short, a limit, a refusal of the sink or a cancel. Call once.
    bool Fetch(const Sink& sink);
    // Only until the answer's headers (after redirects) have come, whatever its status:
    // true when they came. Call once.
    bool FetchHeaders();

    // From any thread, at any time during the object's life: ends the transfer soon.
    void Cancel();
    bool WasCancelled() const { return cancelled.load(); }

    // The status of the last answer (0 before one came).
    int StatusCode() const { return status; }
    // What ended a failed transfer, for logs.
    const std::string& Error() const { return error; }

private:
    bool run(bool headersOnly);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    std::string url;
    Limits limits;
    void* easy = nullptr;
    void* multi = nullptr;
    const Sink* sink = nullptr;
    std::atomic<bool> cancelled { false };
    bool headersDone = false;
    bool sinkRefused = false;
    int status = 0;
    std::string error;
};
