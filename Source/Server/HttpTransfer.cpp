#include "Server/HttpTransfer.h"

#include "Device/Common/Timings.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace
{
CURL* easyOf(void* p)
{
    return static_cast<CURL*>(p);
}

CURLM* multiOf(void* p)
{
    return static_cast<CURLM*>(p);
}

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// How long one wait of the loop lasts at most when curl names no earlier deadline; a
// cancel wakes it sooner.
constexpr int kLongestWaitMs = 1000;
} // namespace

HttpTransfer::HttpTransfer(std::string address, Limits transferLimits)
    : url(std::move(address))
    , limits(transferLimits)
{
    initialiseOnce();
    easy = curl_easy_init();
    multi = curl_multi_init();
}

HttpTransfer::~HttpTransfer()
{
    if (multi != nullptr && easy != nullptr)
        curl_multi_remove_handle(multiOf(multi), easyOf(easy));
    if (easy != nullptr)
        curl_easy_cleanup(easyOf(easy));
    if (multi != nullptr)
        curl_multi_cleanup(multiOf(multi));
}

HttpTransfer::Limits HttpTransfer::Limits::Download(int64_t maxBodyBytes)
{
    const Timings timings = Timings::Get();
    Limits limits;
    limits.connectTimeoutMs = timings.downloadStallLimitMs;
    limits.stallLimitMs = timings.downloadStallLimitMs;
    limits.minimumBytesPerSecond = kMinimumDownloadBytesPerSecond;
    limits.totalLimitMs = timings.downloadTotalLimitMs;
    limits.maxBodyBytes = maxBodyBytes;
    return limits;
}

void HttpTransfer::Cancel()
{
    cancelled = true;
    // Safe from any thread; the waiting loop returns at once and sees the flag.
    if (multi != nullptr)
        curl_multi_wakeup(multiOf(multi));
}

bool HttpTransfer::Fetch(const Sink& bodySink)
{
    sink = &bodySink;
    const bool ok = run(false);
    sink = nullptr;
    return ok && status > 0 && status < 400;
}

bool HttpTransfer::FetchHeaders()
{
    return run(true);
}

size_t HttpTransfer::onBody(char* data, size_t size, size_t count, void* self)
{
    auto& transfer = *static_cast<HttpTransfer*>(self);
    const size_t bytes = size * count;
    if (transfer.sink == nullptr)
        return bytes; // only the headers were asked for
    transfer.bodyBytes += static_cast<int64_t>(bytes);
    if (transfer.limits.maxBodyBytes > 0 && transfer.bodyBytes > transfer.limits.maxBodyBytes)
    {
        // Checked here as well as by curl: an answer that announces no length is only
        // known to be too long once it has come so far.
        transfer.tooLarge = true;
        return 0;
    }
    if (!(*transfer.sink)(data, bytes))
    {
        transfer.sinkRefused = true;
        return 0; // curl ends the transfer with a write error
    }
    return bytes;
}

size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto& transfer = *static_cast<HttpTransfer*>(self);
    const size_t bytes = size * count;
    // The blank line closes one answer's headers; a redirect that curl follows is not the
    // answer yet.
    const bool blank = bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n');
    if (!blank)
        return bytes;
    long code = 0;
    curl_easy_getinfo(easyOf(transfer.easy), CURLINFO_RESPONSE_CODE, &code);
    char* redirect = nullptr;
    curl_easy_getinfo(easyOf(transfer.easy), CURLINFO_REDIRECT_URL, &redirect);
    const bool followed = code >= 300 && code < 400 && redirect != nullptr && transfer.limits.maxRedirects > 0;
    if (code >= 200 && !followed)
        transfer.headersDone = true;
    return bytes;
}

bool HttpTransfer::run(bool headersOnly)
{
    if (easy == nullptr || multi == nullptr)
    {
        error = "no transfer handle";
        return false;
    }
    CURL* e = easyOf(easy);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Only the web's own schemes: an address from a list or a page never reads a local
    // file or talks another protocol, after a redirect neither.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // No signals of curl's own (the name look-up's alarm) in a threaded program.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A name look-up still running when the transfer ends (a silent name server takes
    // about 10 s to give up) is left to end on its own thread rather than joined: ending
    // the transfer, on a cancel at quit above all, must not wait for it.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, limits.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    if (limits.connectTimeoutMs > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
    if (limits.totalLimitMs > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalLimitMs));
    if (limits.maxBodyBytes > 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    if (limits.stallLimitMs > 0)
    {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits.minimumBytesPerSecond));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((limits.stallLimitMs + 999) / 1000));
    }
    if (curl_multi_add_handle(multiOf(multi), e) != CURLM_OK)
    {
        error = "transfer not started";
        return false;
    }

    int running = 1;
    while (running > 0 && !cancelled.load() && !(headersOnly && headersDone))
    {
        if (curl_multi_perform(multiOf(multi), &running) != CURLM_OK)
        {
            error = "transfer failed";
            return false;
        }
        if (running == 0 || (headersOnly && headersDone))
            break;
        // curl's poll waits again when a signal interrupts it; Cancel wakes it.
        if (curl_multi_poll(multiOf(multi), nullptr, 0, kLongestWaitMs, nullptr) != CURLM_OK)
        {
            error = "transfer wait failed";
            return false;
        }
    }

    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int>(code);
    if (cancelled.load())
    {
        error = "cancelled";
        return false;
    }
    if (headersOnly && headersDone)
        return true;

    CURLcode result = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multiOf(multi), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == e)
            result = message->data.result;
    if (result == CURLE_FILESIZE_EXCEEDED)
        tooLarge = true;
    if (result != CURLE_OK)
    {
        error = tooLarge ? "longer than its size cap" : sinkRefused ? "refused by the receiver" : curl_easy_strerror(result);
        return false;
    }
    return headersOnly ? headersDone : true;
}
