#include "Device/TonewrightDevice.h"

#include "Device/PatchEntries.h"
#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"

#include <optional>
#include <stdexcept>

// Moving patches between the application and the pedal: the whole list read, the four
// write forms, loading a patch into the edit buffer, the compatibility test and the
// numbers as the pedal shows them.
//
// The list (patchInfo.patches) changes shape or contents here only under patchListMutex,
// and every store also takes dataMutex for the moment of the store. A synchronous write
// holds patchListMutex until the pedal has answered, so a disconnect (which clears the list
// under the same lock) never empties it under a write that is still filling requests from
// it; a queued write holds it only while it marks and copies.

namespace
{
using Delegate = TonewrightDeviceDelegate;

// The editor's form of a write puts one patch into the edit buffer: a list has no place there.
const char* const kEditorOpenText = "ERROR writing patches : the editor is open";

// A write takes twice the standard time-out: the pedal stores the patch before it answers.
uint32_t writeTimeoutMs()
{
    return 2 * Timings::Get().commandTimeoutMs;
}

// The change of a write that puts another patch's content into an entry: the entry keeps
// its slot and its id, so it stays where it is and the write still finds it.
std::function<void(DevicePatch&)> takeContentOf(const DevicePatch& content)
{
    return [&content](DevicePatch& entry) {
        const auto number = entry.number;
        const auto entryId = entry.entryId;
        entry = content;
        entry.number = number;
        entry.entryId = entryId;
    };
}

bool patchFits(const Support& patch, const Support& device)
{
    if ((patch.flags & device.flags) == 0)
        return false;
    const uint64_t mask = patch.mask & device.mask;
    if (mask == 0 || device.version < patch.version)
        return false;
    for (size_t i = 0; i + 1 < 64; i += 2)
    {
        if (((mask >> i) & 1u) != 0 && device.levels[i] >= patch.levels[i])
            return true;
        if (((mask >> (i + 1)) & 1u) != 0 && device.levels[i + 1] >= patch.levels[i + 1])
            return true;
    }
    return false;
}

// One part of a displayed number: value v shown in `format`, `width` wide.
std::string numberPart(unsigned value, unsigned width, uint32_t format)
{
    switch (format)
    {
        case DevicePatchInfo::kNoDisplay:
            return std::string();
        case DevicePatchInfo::kLowerLetters:
        case DevicePatchInfo::kUpperLetters:
        {
            const char base = format == DevicePatchInfo::kLowerLetters ? 'a' : 'A';
            auto letter = [base](unsigned n) { return static_cast<char>(base + n % 26); };
            std::string letters;
            if (value > 25)
                letters += letter(value / 26 - 1);
            letters += letter(value % 26);
            if (letters.size() < width)
                letters.insert(0, width - letters.size(), ' ');
            return letters;
        }
        default:
        {
            std::string digits = std::to_string(value);
            if (digits.size() < width)
                digits.insert(0, width - digits.size(), '0');
            return digits;
        }
    }
}

std::string threeDigits(unsigned value)
{
    return numberPart(value, 3, DevicePatchInfo::kDecimal);
}
} // namespace

DevicePatchInfo TW::GetPatchInfo()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    assignEntryIdsLocked();
    return patchInfo;
}

void TW::loadPatches()
{
    std::lock_guard<std::mutex> listLock(patchListMutex);
    DevicePatchInfo numbering;
    {
        // A list read again keeps each slot's entry id (storePatchDump gives it back as the
        // slot is read), so a step made before the read still finds the entry it acted on.
        std::lock_guard<std::mutex> lock(dataMutex);
        dropListKeepingIdsLocked();
        numbering = patchInfo;
    }
    for (unsigned number = 0; number < numbering.patchCount; ++number)
    {
        unsigned group = 0;
        unsigned bank = 0;
        unsigned patch = 0;
        if (!numbering.GroupBankPatch(number, &group, &bank, &patch))
            continue;
        std::vector<unsigned char> bytes;
        Utils::Add14_L7(bytes, group);
        Utils::Add14_L7(bytes, bank);
        Utils::Add14_L7(bytes, patch);
        auto description = CommandDescription::For(TWCommand::PatchLoad);
        std::copy(bytes.begin(), bytes.end(), description.params.begin());
        ExecuteCommand(description);
    }
    // Every slot read has its id back; the ids of slots the pedal no longer has go.
    std::lock_guard<std::mutex> lock(dataMutex);
    carriedEntryIds.clear();
}

bool TW::WritePatch(DevicePatch* patch, bool nameOnly, bool fullWrite, int disableUI, bool async)
{
    if (patch != nullptr)
        Utils::LogMsg("WritePatch: %s (%u) writing. disableUI == %d", patch->name.c_str(), patch->number, disableUI);
    else
        Utils::LogMsg("WritePatch: %s (%d) writing. disableUI == %d", "<ALL>", 0, disableUI);
    if (nameOnly)
    {
        if (patch != nullptr)
            writeName(*patch);
        return true;
    }
    std::lock_guard<std::mutex> listLock(patchListMutex);
    return writePatchHoldingList(patch, fullWrite, async);
}

void TW::writeName(const DevicePatch& patch)
{
    uint32_t flags = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        flags = globalData.supportPatch.flags;
    }
    const uint8_t module = ParsingUtils::GetFirstBitPosition(flags) == 0 ? 9 : 95;
    for (uint8_t index = 0; index < 10; ++index)
    {
        // A character above 0x7F goes out as the negative value of a signed char.
        const int32_t character = index < patch.name.size() ? static_cast<signed char>(patch.name[index]) : 0x20;
        basicParamChange(module, index, static_cast<uint32_t>(character), false, true);
    }
}

bool TW::writePatchHoldingList(DevicePatch* patch, bool fullWrite, bool async)
{
    if (patch != nullptr)
    {
        // The file's or the caller's patch takes the place of the entry's content; the entry
        // keeps its place on the pedal and in the list.
        const DevicePatch content = *patch;
        DevicePatch stored;
        auto tellCaller = [patch, &stored] {
            if (stored.block == nullptr && stored.entryId == 0)
                return;
            patch->entryId = stored.entryId;
            patch->number = stored.number;
            patch->writePending = stored.writePending;
            patch->UpdateBlock();
        };
        try
        {
            const bool written = writeEntryHoldingList(
                patch->entryId, patch->number,
                takeContentOf(content),
                fullWrite, async, nullptr, &stored);
            tellCaller();
            return written;
        }
        catch (...)
        {
            tellCaller();
            throw;
        }
    }

    if (editorActive)
    {
        // Refused before any entry is flagged: a flag left behind would be taken by the
        // editor's next import in place of the patch it asks for.
        reportError(kEditorOpenText);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        patchInfo.UpdatePatchNumbers();
    }
    auto description = CommandDescription::For(TWCommand::PatchWrite);
    description.timeout = writeTimeoutMs();
    description.resetScratch = true;
    description.noMerge = true;
    description.param = kWriteAllPatches;
    if (async)
    {
        enqueuePatchWrite(description);
        return true;
    }
    // The entries not written keep their flags: the next list write writes them.
    executeWithRespondence(description);
    return true;
}

bool TW::writeEntryHoldingList(uint64_t entryId, std::optional<uint32_t> slot,
                               const std::function<void(DevicePatch&)>& change, bool fullWrite, bool async,
                               DevicePatch* replaced, DevicePatch* stored)
{
    const uint64_t id = fullWrite ? TWCommand::PatchWrite : TWCommand::PatchWriteOnly;
    // Read once: the flag below and the form of the write must agree.
    const bool intoEditor = editorActive;

    auto description = CommandDescription::For(id);
    description.timeout = writeTimeoutMs();
    description.resetScratch = true;
    description.noMerge = true;
    DevicePatch before;
    DevicePatch written;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        assignEntryIdsLocked();
        // The entry the write names, wherever it is now (the list may have been reordered
        // without being written yet); a patch that names none goes to the entry holding
        // its slot.
        auto row = rowOfEntryLocked(entryId);
        if (!row && entryId == 0 && slot)
            row = EntryHoldingSlot(patchInfo.patches, *slot);
        if (!row)
        {
            Utils::LogMsg("WritePatch: the entry has gone from the list");
            return false;
        }
        auto& entry = patchInfo.patches[*row];
        written = entry;
        change(written);
        written.entryId = entry.entryId;
        written.number = entry.number;
        if (!patchFits(written.support, globalData.supportPatch))
            return false;
        written.UpdateBlock();
        // Write Only carries the patch in its own request, so no handler looks for the flag;
        // the flag of the others goes once the pedal has taken the patch.
        written.writePending = id == TWCommand::PatchWriteOnly && !intoEditor ? 0 : 1;
        if (id == TWCommand::PatchWriteOnly && !intoEditor)
            description.data = patchDumpData(patchInfo, written.number, written.block.get());
        before = entry;
        entry = written;
    }
    if (stored != nullptr)
        *stored = written;

    if (intoEditor)
    {
        // The import names its entry: no flag decides which patch the edit buffer gets.
        auto import = CommandDescription::For(TWCommand::PatchImportClipboard);
        import.param = written.number + 1;
        EnqueueCommand(import);
        if (replaced != nullptr)
            *replaced = std::move(before);
        return true;
    }
    if (id == TWCommand::PatchWrite)
    {
        description.param = written.number;
        if (async)
        {
            enqueuePatchWrite(description);
            if (replaced != nullptr)
                *replaced = std::move(before);
            return true;
        }
    }

    try
    {
        executeWithRespondence(description);
    }
    catch (...)
    {
        // The pedal keeps its old patch, and the list takes back this write's change: what
        // the pedal reported during the round trip stays.
        std::lock_guard<std::mutex> lock(dataMutex);
        if (const auto row = rowOfEntryLocked(written.entryId))
            patchInfo.patches[*row].UndoWrite(before, written);
        throw;
    }
    if (replaced != nullptr)
        *replaced = std::move(before);
    return true;
}

void TW::WritePatch(juce::File file, unsigned int slot, bool fullWrite, int /*disableUI*/)
{
    std::lock_guard<std::mutex> listLock(patchListMutex);
    // The entry at the row now: the file goes there even when the list moves while the
    // file is read.
    const uint64_t entryId = PatchEntryId(slot);
    if (entryId == 0)
    {
        const std::string text = "ERROR writing patch file : no slot " + std::to_string(slot);
        reportError(text);
        throw std::runtime_error(text);
    }
    writePatchFileHoldingList(file, entryId, fullWrite, true);
}

bool TW::writePatchFileHoldingList(const juce::File& file, uint64_t entryId, bool fullWrite, bool async,
                                   DevicePatch* replaced)
{
    DevicePatch patch;
    if (!ParsingUtils::ParsePatchFile(file, patch))
    {
        const std::string text = "ERROR reading patch file : " + file.getFullPathName().toStdString();
        reportError(text);
        throw std::runtime_error(text);
    }
    // The file's patch takes the place of the entry's content: it stores into that entry,
    // which keeps its place.
    return writeEntryHoldingList(
        entryId, std::nullopt,
        takeContentOf(patch),
        fullWrite, async, replaced);
}

void TW::WritePatch(std::vector<DevicePatch>& patches)
{
    std::vector<std::string> names;
    for (const auto& patch : patches)
        names.push_back(patch.name);
    PostPatchWrite(GetConnectionSerial(), std::move(names), [this, patches]() mutable {
        std::unique_lock<std::mutex> listLock(patchListMutex);
        if (editorActive)
        {
            // The editor's form would send every name into the one edit buffer.
            reportError(kEditorOpenText);
            return false;
        }
        return writeWithAudioOff(listLock, [this, &patches] {
            for (auto& patch : patches)
                writePatchHoldingList(&patch, false, true);
        });
    });
}

void TW::WritePatch(std::vector<juce::File>& files, std::vector<unsigned int> slots)
{
    if (slots.size() < files.size())
    {
        reportError("ERROR writing patch files : " + std::to_string(files.size()) + " files for "
                    + std::to_string(slots.size()) + " slots");
        return;
    }
    std::vector<std::string> names;
    // The entries at those rows now: each file goes to its entry wherever the list has
    // moved it by the time the write runs.
    std::vector<uint64_t> entryIds;
    for (size_t i = 0; i < files.size(); ++i)
    {
        names.push_back(files[i].getFileName().toStdString());
        entryIds.push_back(PatchEntryId(slots[i]));
    }
    PostPatchWriteInPart(GetConnectionSerial(), names, [this, files, entryIds, names](std::vector<std::string>& notMade) {
        std::unique_lock<std::mutex> listLock(patchListMutex);
        std::vector<bool> written(files.size(), false);
        const bool ended = writeWithAudioOff(listLock, [this, &files, &entryIds, &written] {
            for (size_t i = 0; i < files.size(); ++i)
                written[i] = writePatchFileHoldingList(files[i], entryIds[i], false, true);
        });
        notMade.clear();
        for (size_t i = 0; i < names.size(); ++i)
            if (!written[i])
                notMade.push_back(names[i]);
        return ended && notMade.empty();
    });
}

bool TW::writeWithAudioOff(std::unique_lock<std::mutex>& listLock, const std::function<void()>& writeEach)
{
    try
    {
        executeWithRespondence(CommandDescription::For(TWCommand::DisableAudio));
        writeEach();
        executeWithRespondence(CommandDescription::For(TWCommand::EnableAudio));
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Writing patches failed: %s", error.what());
        listLock.unlock();
        try
        {
            executeWithRespondence(CommandDescription::For(TWCommand::EnableAudio));
        }
        catch (const std::exception&)
        {
            // Already failing: the pedal is probably gone.
        }
        return false;
    }
    listLock.unlock();
    countFxUsage(false);
    notifyInTurn([](Delegate& d) { d.PatchListUpdated(); });
    return true;
}

bool TW::WritePatchEntry(uint64_t entryId, const std::function<void(DevicePatch&)>& change,
                         const std::function<void(DevicePatch&)>& revert, DevicePatch* replaced)
{
    std::lock_guard<std::mutex> listLock(patchListMutex);
    bool written = false;
    try
    {
        // The entry as it is now takes only this write's change: what changed it meanwhile
        // (a notice from the pedal, an earlier write) stays.
        written = writeEntryHoldingList(entryId, std::nullopt, change, true, false, replaced);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("WritePatch: the entry was not written: %s", error.what());
    }
    if (!written)
    {
        if (revert)
            ChangePatchEntry(entryId, [&revert](DevicePatch& entry) {
                revert(entry);
                entry.UpdateBlock();
            });
        return false;
    }
    return true;
}

bool TW::WritePatchFilesNow(const std::vector<juce::File>& files, const std::vector<uint64_t>& entryIds,
                            std::vector<DevicePatch>* replaced)
{
    if (replaced != nullptr)
        replaced->assign(files.size(), DevicePatch());
    std::unique_lock<std::mutex> listLock(patchListMutex);
    bool all = true;
    const bool ended = writeWithAudioOff(listLock, [&] {
        for (size_t i = 0; i < files.size() && i < entryIds.size(); ++i)
        {
            // The write names its entry: a move while the file is read does not send the
            // file into whichever entry is at the row by then.
            DevicePatch before;
            if (!writePatchFileHoldingList(files[i], entryIds[i], false, false, &before))
            {
                all = false;
                continue;
            }
            if (replaced != nullptr)
                (*replaced)[i] = std::move(before);
        }
    });
    return ended && all;
}

bool TW::WritePatchContentsNow(const std::vector<DevicePatch>& patches)
{
    std::unique_lock<std::mutex> listLock(patchListMutex);
    bool all = true;
    const bool ended = writeWithAudioOff(listLock, [&] {
        for (const auto& content : patches)
        {
            const bool written = writeEntryHoldingList(
                content.entryId, std::nullopt,
                takeContentOf(content),
                false, false);
            if (!written)
                all = false;
        }
    });
    return ended && all;
}

bool TW::WritePatchListNow(bool* refusedInEditor, std::optional<uint32_t> listReads)
{
    if (refusedInEditor != nullptr)
        *refusedInEditor = false;
    std::unique_lock<std::mutex> listLock(patchListMutex);
    if (listReads)
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        if (listReadsDroppingChanges != *listReads)
        {
            // The list was read again from the pedal before this step's order was written:
            // the order is not on the list any more, and a write now would carry nothing of
            // it.
            Utils::LogMsg("Writing the patch list: the list was read again before the new order was written");
            return false;
        }
    }
    if (editorActive)
    {
        // Refused before any entry is renumbered or flagged: the list goes back to the order
        // the pedal holds, which a flag left behind would not show.
        {
            std::lock_guard<std::mutex> lock(dataMutex);
            restorePedalOrderLocked();
        }
        listLock.unlock();
        if (refusedInEditor != nullptr)
            *refusedInEditor = true;
        TellPatchWritesNotMade({}, true);
        notifyInTurn([](Delegate& d) { d.PatchListUpdated(); });
        return false;
    }
    try
    {
        writePatchHoldingList(nullptr, true, false);
    }
    catch (const std::exception& error)
    {
        // The entries not written keep their flags: the next list write writes them.
        Utils::LogMsg("Writing the patch list failed: %s", error.what());
        return false;
    }
    return true;
}

void TW::SelectPatch(DevicePatch* patch)
{
    if (patch == nullptr)
        return;
    uint16_t size = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        size = patchInfo.patchDataSize;
    }
    uint32_t crc = 0;
    const juce::MemoryBlock packed = ParsingUtils::ConvertBlockForHardware(patch->block.get(), size, crc);
    auto description = CommandDescription::For(TWCommand::PatchSelect);
    const auto* bytes = static_cast<const unsigned char*>(packed.getData());
    description.data.assign(bytes, bytes + packed.getSize());
    Utils::Add32_L7(description.data, crc);
    EnqueueCommand(description);
}

bool TW::IsPatchCompatible(DevicePatch* patch)
{
    if (patch == nullptr)
        return false;
    Support device;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        device = globalData.supportPatch;
    }
    return patchFits(patch->support, device);
}

std::string TW::GetPatchNumber(unsigned int number, std::string* patchText, std::string* bankText,
                               std::string* groupText)
{
    DevicePatchInfo info;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        // The numbering only; the patches stay where they are.
        info.patchesPerGroup = patchInfo.patchesPerGroup;
        info.patchesPerBank = patchInfo.patchesPerBank;
        info.numberingMode = patchInfo.numberingMode;
        info.patchNumberFirst = patchInfo.patchNumberFirst;
        info.patchNumberFormat = patchInfo.patchNumberFormat;
        info.patchNumberDigits = patchInfo.patchNumberDigits;
        info.bankNumberFirst = patchInfo.bankNumberFirst;
        info.bankNumberFormat = patchInfo.bankNumberFormat;
        info.bankNumberDigits = patchInfo.bankNumberDigits;
        info.groupNumberFirst = patchInfo.groupNumberFirst;
        info.groupNumberFormat = patchInfo.groupNumberFormat;
        info.groupNumberDigits = patchInfo.groupNumberDigits;
    }
    const uint32_t mode = info.numberingMode;
    if (mode != 0 && mode != 3)
        return threeDigits(mode == 2 ? number + 1 : number);

    unsigned group = 0;
    unsigned bank = 0;
    unsigned patch = 0;
    if (!info.GroupBankPatch(number, &group, &bank, &patch))
        return threeDigits(number + 1);
    if (mode == 3)
        patch = number;

    const unsigned groupValue = info.groupNumberFirst + group;
    const unsigned bankValue = info.bankNumberFirst + bank;
    const unsigned patchValue = info.patchNumberFirst + patch;
    const std::string parts[] = {
        numberPart(groupValue, info.groupNumberDigits, info.groupNumberFormat),
        numberPart(bankValue, info.bankNumberDigits, info.bankNumberFormat),
        numberPart(patchValue, info.patchNumberDigits, info.patchNumberFormat),
    };
    std::string result;
    for (const auto& part : parts)
    {
        if (!part.empty() && !result.empty())
            result += "-";
        result += part;
    }
    if (groupText != nullptr)
        *groupText = parts[0];
    if (bankText != nullptr)
        *bankText = numberPart(bankValue, 3, info.bankNumberFormat);
    if (patchText != nullptr)
        *patchText = parts[2];
    return result;
}
