#include "Server/NewsArchive.h"

#include "Server/HttpTransfer.h"
#include "Server/ServerConnection.h"
#include "Utils/AppUtils.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <stdexcept>

namespace
{
// How long the server may take to accept the connection, and to send faster than the
// download's minimum rate.
constexpr int kConnectTimeoutMs = 30000;
} // namespace

NewsArchive::NewsArchive(ServerConnection& serverToUse, Limits limitsToUse) : server(serverToUse), limits(limitsToUse) {}

NewsArchive::~NewsArchive()
{
    Stop();
}

bool NewsArchive::Start(const juce::String& url, std::function<void(Result)> done)
{
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running.load())
            return false;
        // The previous worker has reported; it only has its return left.
        finished = std::move(worker);
    }
    if (finished.joinable())
        finished.join();

    std::lock_guard<std::mutex> lock(mutex);
    stopRequested = false;
    running = true;
    worker = std::thread([this, url, done = std::move(done)]() mutable { run(url, std::move(done)); });
    return true;
}

void NewsArchive::Stop()
{
    std::thread toJoin;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
        if (transfer != nullptr)
            transfer->Cancel();
        toJoin = std::move(worker);
    }
    if (toJoin.joinable())
        toJoin.join();
}

juce::File NewsArchive::TempDirectory()
{
    return AppUtils::getTonewrightRootDirectory().getChildFile("Temp");
}

juce::File NewsArchive::MakeFreshFolder()
{
    const auto temp = TempDirectory();
    if (!temp.createDirectory())
        return {};
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto folder = temp.getChildFile("news-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        if (folder.exists())
            continue;
        if (folder.createDirectory())
            return folder;
    }
    return {};
}

void NewsArchive::RemoveFolder(const juce::File& folder)
{
    // Only ever one of our own folders, never "Temp" itself.
    if (folder != juce::File() && folder.getParentDirectory() == TempDirectory())
        folder.deleteRecursively();
}

bool NewsArchive::CheckLimits(const juce::File& archive, const Limits& limitsToCheck, juce::String& why)
{
    juce::ZipFile zip(archive);
    const int count = zip.getNumEntries();
    if (count > limitsToCheck.maxEntries)
    {
        why = "too many entries (" + juce::String(count) + ")";
        return false;
    }
    juce::int64 total = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry(i);
        if (entry == nullptr)
            continue;
        if (entry->uncompressedSize < 0 || entry->uncompressedSize > limitsToCheck.maxEntryBytes)
        {
            why = "an entry is too large (" + juce::String(entry->uncompressedSize) + " bytes)";
            return false;
        }
        total += entry->uncompressedSize;
        if (total > limitsToCheck.maxTotalBytes)
        {
            why = "the entries are too large together";
            return false;
        }
    }
    return true;
}

NewsArchive::Result NewsArchive::Unpack(ServerConnection& serverToUse, const juce::File& archive, const juce::File& folder,
                                        const juce::String& url, const Limits& limitsToUse)
{
    Result result;
    result.folder = folder;
    if (!CheckLimits(archive, limitsToUse, result.error))
        return result;
    try
    {
        // The unpacking writes at most one byte past each entry's stated size and fails an
        // entry that is not what the archive says, so the checked sizes hold.
        result.files = serverToUse.unpackArchive(archive, url.toStdString(), folder.getFullPathName().toStdString());
        result.ok = true;
    }
    catch (const std::exception& e)
    {
        result.error = e.what();
    }
    return result;
}

bool NewsArchive::fetch(const juce::String& url, const juce::File& file, juce::String& why)
{
    // The limits of every download, with a shorter wait for the connection and the rate,
    // and the archive's own size cap.
    auto transferLimits = HttpTransfer::Limits::Download(limits.maxDownloadBytes);
    transferLimits.connectTimeoutMs = std::min<int64_t>(transferLimits.connectTimeoutMs, kConnectTimeoutMs);
    transferLimits.stallLimitMs = std::min<int64_t>(transferLimits.stallLimitMs, kConnectTimeoutMs);
    HttpTransfer input(url.toStdString(), transferLimits);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopRequested)
            return false;
        transfer = &input;
    }
    struct Unlist
    {
        NewsArchive& owner;
        ~Unlist()
        {
            std::lock_guard<std::mutex> lock(owner.mutex);
            owner.transfer = nullptr;
        }
    } unlist { *this };

    juce::FileOutputStream out(file, 32768);
    if (!out.openedOk())
    {
        why = "cannot write " + file.getFullPathName();
        return false;
    }
    bool unwritten = false;
    const bool fetched = input.Fetch([&](const char* data, size_t size) {
        unwritten = !out.write(data, size);
        return !unwritten && !stopRequested.load();
    });
    out.flush();
    if (stopRequested)
        return false;
    if (input.WasTooLarge())
        why = "the archive is too large";
    else if (unwritten || !out.getStatus().wasOk())
        why = "cannot write " + file.getFullPathName();
    else if (!fetched && input.StatusCode() >= 400)
        why = "an error status (" + juce::String(input.StatusCode()) + ")";
    else if (!fetched)
        // A transfer cut short is a failure, not a smaller archive.
        why = "no answer, or the transfer was cut short (" + juce::String(input.Error()) + ")";
    return why.isEmpty();
}

void NewsArchive::run(juce::String url, std::function<void(Result)> done)
{
    Result result;
    {
        juce::TemporaryFile download(".zip");
        juce::String why;
        if (fetch(url, download.getFile(), why))
        {
            const auto folder = MakeFreshFolder();
            if (folder == juce::File())
                result.error = "cannot make a folder under " + TempDirectory().getFullPathName();
            else
            {
                result = Unpack(server, download.getFile(), folder, url, limits);
                if (!result.ok)
                    RemoveFolder(folder);
            }
        }
        else
            result.error = why;
    }
    if (!result.ok)
        Utils::LogMsg("News archive %s not imported: %s", url.toRawUTF8(), result.error.toRawUTF8());

    const bool stopped = stopRequested.load();
    if (stopped && result.ok)
        RemoveFolder(result.folder);
    // Running until the report is made: whoever sees the end may drop what `done` writes to,
    // and Start takes "not running" to mean the worker has only its return left.
    if (!stopped && done)
        done(std::move(result));
    running = false;
}
