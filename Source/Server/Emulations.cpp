/*
 * Turns the server's JSON model list into records, fetches the files each record names and hands
 * out the records still marked valid. DownloadEmulations starts a background task that, with a
 * network, fetches the list and then runs one further task per model; without one it rebuilds the
 * list from the cache. Both ways go through processModelList, which replaces the shared list under
 * emulatableModelsMutex. The count of running tasks and the stopping flag are guarded by
 * workersMutex instead.
 */
#include "Server/ServerConnection.h"

#include "Server/ServerDocuments.h"
#include "Utils/Utils.h"

#include <cerrno>
#include <cstdlib>

namespace
{
// The name of a model's patch file: the address's last path element with the extension
// "bin".
std::string patchFileNameOf(const std::string& allPatch)
{
    std::string name = Utils::GetFullFileName(allPatch);
    // Only the last extension goes: "amp.v2.zip" becomes "amp.v2.bin", and "amp" without a dot
    // becomes "amp.bin".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot + 1);
    else
        name += '.';
    return name + "bin";
}

// Addresses in the model list come from the server: only web addresses are fetched, never
// local files or other schemes.
bool isWebAddress(const std::string& address)
{
    const juce::String text(address);
    return text.startsWithIgnoreCase("http://") || text.startsWithIgnoreCase("https://");
}

// A plain file name that stays in its folder.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos
           && name.find('\0') == std::string::npos;
}
} // namespace

// Throws on empty text before the list is touched, so the old records stay. Text without a models
// array is only logged, and leaves the list empty.
void ServerConnection::processModelList(juce::String text)
{
    if (text.isEmpty())
        throw ServerStatus::Error;

    std::vector<EmulatableModel> list;
    const juce::var modelsValue = ServerDocuments::Member(text, ModelListKeys::models);
    if (const auto* array = modelsValue.getArray())
    {
        for (const auto& element : *array)
        {
            auto member = [&element](const char* key) { return ServerDocuments::Text(element, key); };
            const std::string idText = member(ModelListKeys::modelId);
            char* end = nullptr;
            errno = 0;
            // Read as hexadecimal: "1F" gives 31. An entry with no leading digits, or a number too
            // large for unsigned long, is skipped; errno is cleared first because strtoul sets it
            // only on failure.
            const unsigned long id = std::strtoul(idText.c_str(), &end, 16);
            if (end == idText.c_str() || errno == ERANGE)
                continue;
            EmulatableModel model;
            model.modelId = static_cast<uint32_t>(id & 0xFFFFFFFFul);
            model.modelName = member(ModelListKeys::modelName);
            model.jpegImage = member(ModelListKeys::jpegImage);
            model.identityInfo = member(ModelListKeys::identityInfo);
            model.allPatch = member(ModelListKeys::allPatch);
            model.patchFileName = patchFileNameOf(model.allPatch);
            model.valid = true;
            list.push_back(std::move(model));
        }
    }
    else
    {
        Utils::LogMsg("WARNING: Unable to parse model version JSON!");
    }
    std::lock_guard<std::mutex> lock(emulatableModelsMutex);
    emulatableModels = std::move(list);
}

// The pointers lead into the shared list, not to copies, and the lock ends with this call: they
// hold only until processModelList next replaces the list.
std::vector<EmulatableModel*> ServerConnection::GetValidEmulatableModels()
{
    std::vector<EmulatableModel*> valid;
    std::lock_guard<std::mutex> lock(emulatableModelsMutex);
    for (auto& model : emulatableModels)
        if (model.valid)
            valid.push_back(&model);
    return valid;
}

std::future<bool> ServerConnection::DownloadEmulations()
{
    auto nothing = [] {
        std::promise<bool> result;
        result.set_value(false);
        return result.get_future();
    };
    {
        std::lock_guard<std::mutex> lock(workersMutex);
        // Tested under the same lock as the increment, so stopping cannot be set under that lock
        // between the two.
        if (stopping)
            return nothing();
        ++workers;
    }
    // The task counts as a worker until it ends, so the object outlives it.
    auto finished = [this] {
        std::lock_guard<std::mutex> lock(workersMutex);
        --workers;
        // Notified with the lock held, so a waiter cannot see the new count and destroy the
        // condition variable before this call returns.
        workersChanged.notify_all();
    };
    try
    {
        return std::async([this, finished] {
            // Its destructor lowers the count on a return and on an exception alike.
            struct Done
            {
                decltype(finished) f;
                ~Done() { f(); }
            } done { finished };
            return isNetworkAvailable() ? downloadEmulations() : loadCachedEmulations();
        });
    }
    catch (const std::system_error&)
    {
        // The task never started, so its guard never ran; the count is lowered here instead.
        finished();
        return nothing();
    }
}

// False means that the list could not be fetched or a task could not be started. A model whose
// files fail is only marked invalid, and the result is still true.
bool ServerConnection::downloadEmulations()
{
    try
    {
        processModelList(downloadTextFile(Urls().BASE_RTQ_URL, EMULATABLELIST));
    }
    catch (...)
    {
        return false;
    }

    // Copied so that the downloads run without the lock; each task gets its own record, and the
    // index to find it again.
    std::vector<EmulatableModel> snapshot;
    {
        std::lock_guard<std::mutex> lock(emulatableModelsMutex);
        snapshot = emulatableModels;
    }
    try
    {
        std::vector<std::future<void>> tasks;
        for (size_t i = 0; i < snapshot.size(); ++i)
            tasks.push_back(std::async([this, i, model = snapshot[i]] { downloadModelFiles(i, model); }));
        for (auto& task : tasks)
            task.get();
    }
    catch (...)
    {
        return false;
    }
    return true;
}

void ServerConnection::downloadModelFiles(size_t index, const EmulatableModel& model)
{
    try
    {
        // All checks come before the first download, so one bad or empty address means nothing is
        // fetched for the model. The patch name is checked because it becomes part of a cache path
        // below.
        if (!isWebAddress(model.jpegImage) || !isWebAddress(model.identityInfo) || !isWebAddress(model.allPatch)
            || !isPlainName(model.patchFileName))
            throw ServerStatus::Error;
        downloadBinFile(model.jpegImage, true);
        downloadBinFile(model.identityInfo, false);
        DownloadZipFileContents(model.allPatch, CachePath(Cache::AppData) + kCacheFolderName + model.patchFileName);
    }
    catch (...)
    {
        std::lock_guard<std::mutex> lock(emulatableModelsMutex);
        // The list may have been rebuilt meanwhile; only this model's record is marked.
        if (index < emulatableModels.size() && emulatableModels[index].modelId == model.modelId
            && emulatableModels[index].allPatch == model.allPatch)
            emulatableModels[index].valid = false;
    }
}

bool ServerConnection::loadCachedEmulations()
{
    try
    {
        processModelList(Cache::LoadString(EMULATABLELIST, Cache::AppData));
        return true;
    }
    catch (...)
    {
        Utils::LogMsg("Unable to read cached emulations.");
        return false;
    }
}
