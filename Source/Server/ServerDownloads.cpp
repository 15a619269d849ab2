#include "Server/ServerConnection.h"

#include "Device/Common/Timings.h"
#include "Server/HttpTransfer.h"
#include "Utils/FileReplace.h"
#include "Utils/Utils.h"

#include <cstring>
#include <set>
#include <stdexcept>

namespace
{
bool isLocalBase(const std::string& base)
{
    return juce::String(base).startsWithIgnoreCase("file://");
}

// The last path element of an archive entry's name, "/" and "\" both counting as
// separators.
std::string entryBaseName(const juce::String& entryName)
{
    return Utils::GetFullFileName(entryName.toStdString());
}

} // namespace

void ServerConnection::fail(const std::string& text)
{
    reportError(text);
    throw std::runtime_error(text);
}

bool ServerConnection::runTracked(HttpTransfer& transfer, const std::function<bool()>& work)
{
    {
        std::lock_guard<std::mutex> lock(workersMutex);
        if (stopping)
            return false;
        openTransfers.insert(&transfer);
    }
    // Taken off the list before the transfer goes, so Teardown never cancels a dead one.
    struct Unlist
    {
        ServerConnection& server;
        HttpTransfer* transfer;
        ~Unlist()
        {
            std::lock_guard<std::mutex> lock(server.workersMutex);
            server.openTransfers.erase(transfer);
        }
    } unlist { *this, &transfer };
    return work();
}

bool ServerConnection::fetch(const juce::URL& url, juce::OutputStream& out, int64_t maxBytes)
{
    // Every download has the same connect, rate and total limits; the size cap is the
    // caller's, fitting what it fetches.
    HttpTransfer transfer(url.toString(true).toStdString(), HttpTransfer::Limits::Download(maxBytes));
    const bool ok = runTracked(transfer, [&] {
        // A transfer cut short or an error page is a failure, not a shorter document.
        return transfer.Fetch([&out](const char* data, size_t size) { return out.write(data, size); });
    });
    if (!ok && !transfer.WasCancelled())
        Utils::LogMsg("Download of %s failed: %s", url.toString(true).toRawUTF8(), transfer.Error().c_str());
    return ok;
}

bool ServerConnection::readWhole(const juce::URL& url, juce::MemoryBlock& data, int64_t maxBytes)
{
    juce::MemoryOutputStream out;
    if (!fetch(url, out, maxBytes))
        return false;
    data.append(out.getData(), out.getDataSize());
    return true;
}

bool ServerConnection::isNetworkAvailable()
{
    // Any answer counts, whatever its status; only its headers are waited for.
    const auto timeout = static_cast<int64_t>(Timings::Get().networkCheckTimeoutMs);
    HttpTransfer::Limits limits;
    limits.connectTimeoutMs = timeout;
    limits.totalLimitMs = timeout;
    HttpTransfer transfer(Urls().BASE_PING_URL, limits);
    return runTracked(transfer, [&] { return transfer.FetchHeaders(); });
}

juce::String ServerConnection::downloadTextFile(const std::string& base, const std::string& name)
{
    const std::string address = base + name;
    juce::String text;
    if (isLocalBase(base))
    {
        const juce::File file = juce::URL(address).getLocalFile();
        if (file.existsAsFile())
            text = file.loadFileAsString();
    }
    else
    {
        juce::MemoryBlock data;
        if (readWhole(juce::URL(address), data, DownloadCaps::kDocumentBytes))
            text = juce::String::fromUTF8(static_cast<const char*>(data.getData()), static_cast<int>(data.getSize()));
    }
    if (text.isEmpty())
        throw ServerStatus::Error;
    if (!isLocalBase(base))
        Cache::Save(name, text, Cache::AppData);
    return text;
}

void ServerConnection::downloadBinFile(const std::string& url, bool skipIfCached)
{
    const std::string key = Utils::GetFullFileName(url);
    if (skipIfCached && Cache::FileExistsForKey(key, Cache::AppData))
        return;
    juce::MemoryBlock data;
    if (!readWhole(juce::URL(url), data, DownloadCaps::kModelFileBytes))
        throw ServerStatus::Error;
    Cache::Save(key, data, Cache::AppData);
}

void ServerConnection::downloadToFile(const std::string& url, const juce::File& temp, int64_t maxBytes)
{
    bool fetched = false;
    {
        juce::FileOutputStream out(temp, 32768);
        if (isStopping() || !out.openedOk())
            fail("Unable to download - no connection");
        fetched = fetch(juce::URL(url), out, maxBytes);
        out.flush();
        fetched = fetched && out.getStatus().wasOk();
    }
    if (!fetched)
        fail("Unable to download file: " + url);
}

juce::StringArray ServerConnection::DownloadZipFileContents(const std::string& url, const std::string& localPath,
                                                           int64_t maxBytes)
{
    if (status.load() == ServerStatus::Error)
        fail("Unable to download - server is in an error state");

    static std::atomic<uint32_t> fileIx { 0 };
    const uint32_t ix = fileIx.fetch_add(1);
    juce::TemporaryFile temp("dl" + juce::String::toHexString(static_cast<int>(ix)).toLowerCase());
    downloadToFile(url, temp.getFile(), maxBytes);
    return unpackArchive(temp.getFile(), url, localPath);
}

juce::StringArray ServerConnection::unpackArchive(const juce::File& archive, const std::string& url, const std::string& localPath)
{
    juce::StringArray written;
    {
        juce::ZipFile zip(archive);
        const int count = zip.getNumEntries();
        if (count == 0)
            fail("Unknown format of " + url + " - 0 zip file entries: " + std::to_string(count));

        // One entry is written to the local path itself, unless that is a folder: then it
        // goes into the folder like several would, instead of replacing the folder.
        const bool intoFolder = juce::File(juce::String::fromUTF8(localPath.c_str())).isDirectory();
        const bool single = count == 1 && !intoFolder;
        std::string folder = localPath;
        if (!single)
        {
            if (!intoFolder)
                fail("Multiple (" + std::to_string(count) + ") entries in " + url + ". But input path (" + localPath
                     + ") isn't a directory!");
            if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
                folder += juce::File::getSeparatorString().text.getAddress();
        }

        // Every target is decided before anything is written: an entry's folders are
        // dropped, so two entries could otherwise land on one file.
        struct Planned
        {
            int index;
            juce::File target;
            juce::int64 size;
        };
        std::vector<Planned> plan;
        std::set<std::string> names;
        for (int i = 0; i < count; ++i)
        {
            const auto* entry = zip.getEntry(i);
            if (entry == nullptr)
                continue;
            // A name that is not proper UTF-8 can make JUCE's path handling read past it.
            const char* rawName = entry->filename.toRawUTF8();
            if (!Utils::IsWellFormedUtf8(rawName, std::strlen(rawName)))
                fail("Unknown format of " + url + " - an entry name is not UTF-8");
            const std::string base = entryBaseName(entry->filename);
            const std::string targetPath = single ? localPath : folder + base;
            const juce::File target(juce::String::fromUTF8(targetPath.c_str()));
            const juce::String targetName = single ? target.getFileName() : juce::String::fromUTF8(base.c_str());
            if (entry->uncompressedSize == 0 || targetName.isEmpty() || targetName.startsWithChar('.'))
                continue;
            if (!single && !names.insert(base).second)
                fail("Two entries named " + base + " in " + url);
            plan.push_back({ i, target, entry->uncompressedSize });
        }

        for (const auto& p : plan)
        {
            std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(p.index));
            if (in == nullptr)
                fail("Unable to uncompress " + url);
            p.target.deleteFile();
            bool whole = true;
            // At most one byte past the stated size is read: enough to tell that the entry
            // is not what the archive says.
            const bool saved = FileReplace::Write(p.target, [&](juce::FileOutputStream& out) {
                whole = out.writeFromInputStream(*in, p.size + 1) == p.size;
                return whole;
            });
            if (!whole)
                fail("Unable to uncompress " + url);
            if (!saved)
                fail("Unable to save uncompressed data to file: " + p.target.getFullPathName().toStdString());
            written.add(p.target.getFullPathName());
            Utils::LogMsg("Wrote local file: %s", p.target.getFullPathName().toRawUTF8());
        }
    }
    return written;
}
