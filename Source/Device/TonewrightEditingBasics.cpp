#include "Device/TonewrightDevice.h"

#include "Device/TonewrightCommandIds.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <memory>

// The small editing operations that the patch replies and the name write lean on: the
// slot at which a unit starts, the unedited copy of the selected patch, and a plain
// module/parameter/value change.

namespace
{
uint64_t valueKey(uint8_t module, uint8_t parameter)
{
    return (static_cast<uint64_t>(module) << 8) | parameter;
}

// The value (module and parameter) that a change message names, a request as sent or a
// reply as received: kind, module and parameter lead its data.
uint64_t changedValue(const SysExMessage& message)
{
    uint32_t pos = message.VarDataIndex();
    message.BYTE(pos); // the kind
    const uint8_t module = message.BYTE(pos);
    const uint8_t parameter = message.BYTE(pos);
    return valueKey(module, parameter);
}
} // namespace

uint8_t TW::GetRealUnitIndex(uint8_t unit, bool pedalCounting)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    const int32_t selected = patchInfo.selected;
    if (selected < 0 || static_cast<size_t>(selected) >= patchInfo.patches.size())
        return unit;
    const bool embedded = (globalData.supportPatch.flags & 0x2) != 0;
    const auto& units = patchInfo.patches[static_cast<size_t>(selected)].units;
    const size_t count = std::min<size_t>(unit, units.size());
    uint8_t slot = 0;
    for (size_t i = 0; i < count; ++i)
    {
        // The pedal's own counting leaves out two slots for each unit of category 4.
        const bool category4 = pedalCounting && embedded && (units[i].effectId >> 24) == 4;
        slot = static_cast<uint8_t>(slot + 1 + units[i].type - (category4 ? 2 : 0));
    }
    return slot;
}

void TW::updateUneditedPatch()
{
    // Copy and store under one hold of editMutex: of two updates from different threads, the
    // older copy must never be the one stored last. editMutex before dataMutex, as the reset.
    std::lock_guard<std::mutex> lock(editMutex);
    std::lock_guard<std::mutex> dataLock(dataMutex);
    const int32_t selected = patchInfo.selected;
    if (selected < 0 || static_cast<size_t>(selected) >= patchInfo.patches.size())
        return;
    uneditedPatch = patchInfo.patches[static_cast<size_t>(selected)];
}

void TW::ResetCurrentPatchToUnedited()
{
    std::lock_guard<std::mutex> lock(editMutex);
    if (uneditedPatch.slotCount != 0)
    {
        std::lock_guard<std::mutex> dataLock(dataMutex);
        auto& list = patchInfo.patches;
        if (uneditedPatch.number < list.size())
            list[uneditedPatch.number] = uneditedPatch;
    }
    // The delegates get a copy of their own: the unedited patch itself is only ever
    // touched under editMutex, which their calls do not hold.
    auto unedited = std::make_shared<DevicePatch>(uneditedPatch);
    notifyAsync([unedited](TonewrightDeviceDelegate& d) { d.PatchChangesDiscarded(unedited.get()); });
}

std::shared_ptr<RunOutcome> TW::basicParamChange(uint8_t module, uint8_t parameter, uint32_t value, bool async,
                                                 bool awaitReply, uint64_t mark, uint32_t timeoutMs)
{
    uint32_t flags = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        flags = globalData.supportPatch.flags;
    }
    const bool secondGeneration = ParsingUtils::GetFirstBitPosition(flags) != 0;
    CommandDescription description;
    description.id = awaitReply ? TWCommand::PatchParamScroll : TWCommand::PatchParamFsw;
    if (secondGeneration)
        description.id += 0x200000;
    std::vector<unsigned char> bytes { 0, module, parameter };
    Utils::Add32_L7(bytes, value);
    std::copy(bytes.begin(), bytes.end(), description.params.begin());
    description.value = mark;
    if (timeoutMs != 0)
        description.timeout = timeoutMs;
    try
    {
        if (async)
        {
            // An embedded pedal takes only the latest of a burst of changes of the same
            // value; changes of different values all go out.
            description.noMerge = (flags & 0x2) == 0;
            description.target = valueKey(module, parameter);
            EnqueueCommand(description);
        }
        else
        {
            ExecuteCommand(description);
        }
        return description.outcome;
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Parameter change (module %d, parameter %d) failed: %s", module, parameter, error.what());
    }
    return nullptr;
}

uint64_t TW::markHostChangeLocked(uint8_t module, uint8_t parameter)
{
    const uint64_t mark = ++hostChangeMarks;
    newestHostChange[valueKey(module, parameter)] = mark;
    return mark;
}

bool TW::echoesAnOvertakenChangeLocked(const Command& command, const SysExMessage& reply)
{
    const bool awaitedChange = command.id == TWCommand::PatchParamScroll || command.id == TWCommand::PatchParamScroll2;
    if (!awaitedChange || command.runValue == 0 || command.requests.empty())
        return false;
    // Any change message the pedal sends ends the run, whichever value it names. Only one
    // that names the run's own value is its echo; a report of another value is the pedal's
    // word even while that value's own echo is outstanding (lost, or late).
    const uint64_t value = changedValue(reply);
    if (value != changedValue(command.requests.front()))
        return false;
    const auto newest = newestHostChange.find(value);
    if (newest == newestHostChange.end())
        return false;
    if (newest->second == command.runValue)
    {
        newestHostChange.erase(newest);
        return false;
    }
    return true;
}
