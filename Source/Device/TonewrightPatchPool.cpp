/*
 * Looks after the in-memory patch list and the queue that carries patch writes out one at a time.
 * List entries are tracked by an id that stays with them when rows move. The list is guarded by
 * dataMutex: methods ending in Locked expect the caller to hold it. Writes sit behind
 * patchWritesMutex instead; a post to an idle queue starts a drain that works until the queue is
 * empty, and posts made meanwhile just add to it.
 */
#include "Device/TonewrightDevice.h"
#include "Utils/Utils.h"

namespace
{
using Delegate = TonewrightDeviceDelegate;
} // namespace


#include <algorithm>
#include <chrono>
#include <exception>

// Id 0 means not yet assigned. Existing ids stay, so repeating the call is harmless: with
// lastEntryId at 7, ids 0, 7, 0 become 8, 7, 9.
void TW::assignEntryIdsLocked()
{
    for (auto& entry : patchInfo.patches)
        if (entry.entryId == 0)
            entry.entryId = ++lastEntryId;
}

std::optional<size_t> TW::rowOfEntryLocked(uint64_t entryId)
{
    // Entries without an id all hold 0, so a search for 0 would hit whichever came first.
    if (entryId == 0)
        return std::nullopt;
    const auto& list = patchInfo.patches;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].entryId == entryId)
            return i;
    return std::nullopt;
}

void TW::dropListKeepingIdsLocked()
{
    const auto& list = patchInfo.patches;
    bool unwritten = false;
    for (size_t row = 0; row < list.size(); ++row)
    {
        // Keyed by slot number rather than row, since storePatchDump looks the id up by the slot
        // it has just read.
        if (list[row].entryId != 0)
            carriedEntryIds[list[row].number] = list[row].entryId;
        // A new order or a flag that no write has taken to the pedal yet goes with the list.
        if (list[row].number != row || list[row].writePending != 0)
            unwritten = true;
    }
    // Goes up once per dropped list, however many entries were unwritten. A caller that kept the
    // count from ReorderPatchList can tell from it that changes were dropped since.
    if (unwritten)
        ++listReadsDroppingChanges;
    patchInfo.patches.clear();
}

void TW::restorePedalOrderLocked()
{
    // Each entry's number is the slot that holds it on the pedal until a list write
    // renumbers the list.
    std::stable_sort(patchInfo.patches.begin(), patchInfo.patches.end(),
                     [](const DevicePatch& a, const DevicePatch& b) { return a.number < b.number; });
}

std::vector<std::string> TW::flaggedNamesLocked()
{
    std::vector<std::string> names;
    for (const auto& entry : patchInfo.patches)
        if (entry.writePending != 0)
            names.push_back(entry.name);
    return names;
}

bool TW::GetPatchCopy(size_t row, DevicePatch& copy)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    assignEntryIdsLocked();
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
    // The row keeps its own id whatever the incoming patch carries; a copy made from another row
    // would otherwise put the same id in the list twice.
    const auto entryId = patchInfo.patches[row].entryId;
    patchInfo.patches[row] = patch;
    patchInfo.patches[row].entryId = entryId;
    return true;
}

bool TW::RenamePatchEntry(size_t row, const std::string& name, const std::string* memo, DevicePatch* updated)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    assignEntryIdsLocked();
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
    assignEntryIdsLocked();
    return true;
}

bool TW::ReorderPatchList(const std::vector<uint64_t>& entryIds, uint32_t* listReads)
{
    if (editorActive)
    {
        // The editor's form of a write has no place for a list: nothing would follow the
        // new order to the pedal.
        TellPatchWritesNotMade({}, true);
        return false;
    }
    std::lock_guard<std::mutex> lock(dataMutex);
    assignEntryIdsLocked();
    auto& list = patchInfo.patches;
    if (entryIds.empty() || entryIds.size() != list.size())
        return false;
    std::vector<DevicePatch> reordered;
    reordered.reserve(list.size());
    // With equal sizes, known ids and no id twice, the request must be a full permutation. For ids
    // 4, 5, 6 the request 6, 4, 4 fails at its third id, and the list is untouched because the new
    // order is built aside.
    std::vector<bool> taken(list.size(), false);
    for (const auto id : entryIds)
    {
        const auto row = rowOfEntryLocked(id);
        if (!row || taken[*row])
            return false;
        taken[*row] = true;
        reordered.push_back(list[*row]);
    }
    // The entries keep their old numbers, so number and row now differ, which is how
    // dropListKeepingIdsLocked spots an unwritten order.
    list = std::move(reordered);
    if (listReads != nullptr)
        *listReads = listReadsDroppingChanges;
    return true;
}

uint64_t TW::PatchEntryId(size_t row)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    assignEntryIdsLocked();
    return row < patchInfo.patches.size() ? patchInfo.patches[row].entryId : 0;
}

bool TW::GetPatchEntry(uint64_t entryId, DevicePatch& copy)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    const auto row = rowOfEntryLocked(entryId);
    if (!row)
        return false;
    copy = patchInfo.patches[*row];
    return true;
}

bool TW::ChangePatchEntry(uint64_t entryId, const std::function<void(DevicePatch&)>& change)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    const auto row = rowOfEntryLocked(entryId);
    if (!row)
        return false;
    // Runs with dataMutex held, so the callback must not call a method that locks it: std::mutex
    // is not recursive.
    change(patchInfo.patches[*row]);
    patchInfo.patches[*row].entryId = entryId;
    return true;
}

void TW::TellPatchWritesNotMade(std::vector<std::string> patches, bool orderRefusedInEditor)
{
    for (const auto& name : patches)
        Utils::LogMsg("A patch write was not made: %s", name.c_str());
    notifyAsync([patches = std::move(patches), orderRefusedInEditor](Delegate& d) {
        d.PatchWritesNotMade(patches, orderRefusedInEditor);
    });
}

void TW::PostPatchWrite(uint32_t connection, std::vector<std::string> patches, std::function<bool()> write)
{
    PostPatchWriteInPart(connection, std::move(patches),
                         [write = std::move(write)](std::vector<std::string>&) { return write(); });
}

// The write is handed a list preset to all its patch names. When it returns false, the names left
// there are reported: for A, B, C, a write that removes A before failing reports B and C. On true
// the list is ignored.
void TW::PostPatchWriteInPart(uint32_t connection, std::vector<std::string> patches,
                              std::function<bool(std::vector<std::string>& notMade)> write)
{
    {
        std::lock_guard<std::mutex> lock(patchWritesMutex);
        patchWrites.push_back(PatchWriteItem { connection, std::move(patches), std::move(write) });
        // The running drain tests the queue under this same mutex before it clears the flag, so it
        // still finds the new item.
        if (patchWriterRunning)
            return;
        patchWriterRunning = true;
    }
    auto drain = [this] {
        // The names of the writes not made since the queue last ran dry: the user hears of
        // them once, not once per write.
        std::vector<std::string> notMade;
        for (;;)
        {
            PatchWriteItem next;
            {
                std::unique_lock<std::mutex> lock(patchWritesMutex);
                if (patchWrites.empty() && !notMade.empty())
                {
                    // Unlocked so that posts are not held up by the notice. The loop then looks
                    // again, as a write may have arrived meanwhile, and the flag stays set so that
                    // WaitForPatchWrites does not succeed before the notice is handed over.
                    lock.unlock();
                    TellPatchWritesNotMade(std::move(notMade), false);
                    notMade.clear();
                    continue;
                }
                if (patchWrites.empty())
                {
                    patchWriterRunning = false;
                    patchWritesDone.notify_all();
                    return;
                }
                next = std::move(patchWrites.front());
                patchWrites.pop_front();
            }
            bool made = false;
            // Until the write says otherwise, none of its patches was made.
            auto notMadeHere = next.patches;
            // A write meant for one pedal never reaches another, nor waits for one to come.
            if (GetState() == Connected && GetConnectionSerial() == next.connection)
            {
                try
                {
                    made = next.write(notMadeHere);
                }
                catch (const std::exception& error)
                {
                    Utils::LogMsg("A patch write failed: %s", error.what());
                    // The write may have shortened the list before it threw.
                    notMadeHere = next.patches;
                }
            }
            if (!made)
                for (auto& name : notMadeHere)
                    if (std::find(notMade.begin(), notMade.end(), name) == notMade.end())
                        notMade.push_back(std::move(name));
        }
    };
    try
    {
        // Counted until the queue is empty, so that a shutdown lets every queued write end.
        startPatchMemoryWrite(std::move(drain));
    }
    catch (...)
    {
        // With no drain started, a flag left set would make every later post return early with
        // nothing to run it.
        std::lock_guard<std::mutex> lock(patchWritesMutex);
        patchWrites.clear();
        patchWriterRunning = false;
        patchWritesDone.notify_all();
        throw;
    }
}

// True means that the queue has run dry, not that the writes succeeded. Called from inside a
// queued write it can only time out, because the flag stays set until that write returns.
bool TW::WaitForPatchWrites(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(patchWritesMutex);
    return patchWritesDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return !patchWriterRunning && patchWrites.empty(); });
}
