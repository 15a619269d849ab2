#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class HttpTransfer;
class ServerConnection;

// Every limit on what an archive from the news pages may cost, in one place.
struct NewsArchiveLimits
{
    juce::int64 maxDownloadBytes = 32 * 1024 * 1024;
    int maxEntries = 1000;
    juce::int64 maxEntryBytes = 4 * 1024 * 1024;
    juce::int64 maxTotalBytes = 64 * 1024 * 1024;
};

// A patch archive from the news pages, fetched and unpacked off the message thread.
//
// One download at a time: Start refuses a second while one runs. The worker streams the
// archive into a temporary file, checks it against the limits below, and unpacks it into a
// fresh folder of its own under the root folder's "Temp" (the patch pool parks files in
// "Temp" itself, which an entry must not overwrite). Entries keep only their base names,
// so nothing lands outside that folder. Whoever takes the result removes the folder once
// the files are imported (RemoveFolder).
//
// Stop (and the destructor) raises the stop flag, cancels the transfer and joins the worker;
// a stopped download reports nothing.
class NewsArchive
{
public:
    using Limits = NewsArchiveLimits;

    struct Result
    {
        bool ok = false;
        juce::StringArray files; // the written files, in archive order
        juce::File folder;       // the fresh folder that holds them
        juce::String error;      // why it failed, for the log
    };

    explicit NewsArchive(ServerConnection& server, Limits limits = Limits());
    ~NewsArchive();

    NewsArchive(const NewsArchive&) = delete;
    NewsArchive& operator=(const NewsArchive&) = delete;

    // Starts fetching `url`; `done` is called on the worker thread when it ends, unless it
    // was stopped. False (and nothing started) while another download runs.
    bool Start(const juce::String& url, std::function<void(Result)> done);
    // True until the download has ended and `done` has returned.
    bool IsRunning() const { return running.load(); }
    // Stops the download in progress, if any, and waits for its worker.
    void Stop();

    // root / "Temp": where the pool parks files and where archives are unpacked.
    static juce::File TempDirectory();
    // A new, empty folder under TempDirectory(); an invalid File when none could be made.
    static juce::File MakeFreshFolder();
    static void RemoveFolder(const juce::File& folder);

    // Whether the archive on disk keeps within the limits (entry count, each entry's size,
    // their sum); `why` says what it broke.
    static bool CheckLimits(const juce::File& archive, const Limits& limits, juce::String& why);
    // Checks the archive and unpacks it into `folder` through the server connection's
    // unpacking; `url` only names it in the error texts.
    static Result Unpack(ServerConnection& server, const juce::File& archive, const juce::File& folder,
                         const juce::String& url, const Limits& limits);

private:
    void run(juce::String url, std::function<void(Result)> done);
    // Streams `url` into `file`; false with `why` on failure, a stop, or more bytes than
    // the limit.
    bool fetch(const juce::String& url, const juce::File& file, juce::String& why);

    ServerConnection& server;
    const Limits limits;

    std::mutex mutex; // guards worker and transfer
    std::thread worker;
    HttpTransfer* transfer = nullptr;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> running { false };
};
