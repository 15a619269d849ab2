#include "Device/TonewrightDevice.h"
#include "Utils/Utils.h"

#include <exception>

bool TW::GetPatchCopy(size_t row, DevicePatch& copy)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    if (row >= patchInfo.patches.size())
        return false;
    copy = patchInfo.patches[row];
    return true;
}

bool TW::StorePatchEntry(size_t row, const DevicePatch& patch)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    if (row >= patchInfo.patches.size())
        return false;
    patchInfo.patches[row] = patch;
    return true;
}

bool TW::RenamePatchEntry(size_t row, const std::string& name, const std::string* memo, DevicePatch* updated)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    if (row >= patchInfo.patches.size())
        return false;
    auto& entry = patchInfo.patches[row];
    entry.name = name;
    if (memo != nullptr)
        entry.memo = *memo;
    entry.UpdateBlock();
    if (updated != nullptr)
        *updated = entry;
    return true;
}

bool TW::ReplacePatchList(const std::vector<DevicePatch>& patches)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    // Only a list of the same shape: an emptied or re-read list is another pedal's.
    if (patches.empty() || patches.size() != patchInfo.patches.size())
        return false;
    patchInfo.patches = patches;
    return true;
}

void TW::PostPatchWrite(std::function<void()> write)
{
    {
        std::lock_guard<std::mutex> lock(patchWritesMutex);
        patchWrites.push_back(std::move(write));
        if (patchWriterRunning)
            return;
        patchWriterRunning = true;
    }
    auto drain = [this] {
        for (;;)
        {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(patchWritesMutex);
                if (patchWrites.empty())
                {
                    patchWriterRunning = false;
                    return;
                }
                next = std::move(patchWrites.front());
                patchWrites.pop_front();
            }
            try
            {
                next();
            }
            catch (const std::exception& error)
            {
                Utils::LogMsg("A patch write failed: %s", error.what());
            }
        }
    };
    try
    {
        // Counted until the queue is empty, so that a shutdown lets every queued write end.
        startPatchMemoryWrite(std::move(drain));
    }
    catch (...)
    {
        std::lock_guard<std::mutex> lock(patchWritesMutex);
        patchWrites.clear();
        patchWriterRunning = false;
        throw;
    }
}
