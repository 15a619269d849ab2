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
//   answers, stops sending half-way or sends a byte now and then fails the transfer once
//   it has sent slower than `minimumBytesPerSecond` for `stallLimitMs`; one that sends
//   without end fails it at `maxBodyBytes` or at `totalLimitMs`, whichever comes first.
// - A name server that never answers does not hold whoever ends the transfer: the name
//   look-up's thread is left to end on its own instead of being waited for.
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
        // Longest time the answer may come slower than `minimumBytesPerSecond` on average
        // (0: no such limit). Resolution 1 s.
        int64_t stallLimitMs = 0;
        long minimumBytesPerSecond = 1;
        // Longest whole transfer (0: none).
        int64_t totalLimitMs = 0;
        // Most bytes of body accepted; a longer answer fails the transfer (0: no cap).
        int64_t maxBodyBytes = 0;
        long maxRedirects = 5;

        // The limits of every download of the program's own: the connect and rate limits
        // and the total limit of Timings, the minimum rate below, and the given size cap.
        static Limits Download(int64_t maxBodyBytes);
    };

    // The slowest a download may come for its stall limit: a server that sends a byte now
    // and then ends like one that sends nothing; any real connection is far faster.
    static constexpr long kMinimumDownloadBytesPerSecond = 512;

    // Receives the body in pieces as they arrive; returning false stops the transfer.
    using Sink = std::function<bool(const char* data, size_t size)>;

    HttpTransfer(std::string url, Limits limits);
    ~HttpTransfer();

    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // The whole answer into `sink`. True when it came complete (every byte its length
    // announced) with a status below 400; false for no answer, an error status, a
    // transfer cut short, a limit, a body over the size cap, a refusal of the sink or a
    // cancel. Call once.
    bool Fetch(const Sink& sink);
    // Only until the answer's headers (after redirects) have come, whatever its status:
    // true when they came. Call once.
    bool FetchHeaders();

    // From any thread, at any time during the object's life: ends the transfer soon.
    void Cancel();
    bool WasCancelled() const { return cancelled.load(); }
    // Whether the transfer failed because the body was longer than its size cap.
    bool WasTooLarge() const { return tooLarge; }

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
    bool tooLarge = false;
    int64_t bodyBytes = 0;
    int status = 0;
    std::string error;
};
