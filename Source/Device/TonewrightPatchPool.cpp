#include "Device/TonewrightDevice.h"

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

bool TW::ReplacePatchList(const std::vector<DevicePatch>& patches)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    // Only a list of the same shape: an emptied or re-read list is another pedal's.
    if (patches.empty() || patches.size() != patchInfo.patches.size())
        return false;
    patchInfo.patches = patches;
    return true;
}
