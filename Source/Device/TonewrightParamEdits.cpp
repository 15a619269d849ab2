/*
 * Turns edits into commands for the pedal. Unit edits find the slot, move the display window held
 * in the selected patch's values so that the slot lies in it, and pass through paramEdit, which
 * packs window, slot, parameter and value into one number. Chain edits go through
 * effectParamChange and then fetch the parameter strings again, while patch and global values are
 * stored locally with a mark and sent by basicParamChange. Methods that take dataMutex themselves
 * must not be called with it held; those whose names end in Locked are called under it.
 */
#include "Device/TonewrightDevice.h"

#include "Device/TonewrightCommandIds.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"

#include <algorithm>

// The changes the interface makes to the edited patch and to the pedal's global values:
// unit parameters, footswitches, effect types, patch and global values and the effect
// chain. Each one translates the interface's unit index into the pedal's slots, keeps the
// pedal's display window in step and picks the command of the pedal's generation.
//
// The DevicePatch queries ask the controller for facts, which take dataMutex: they run on
// copies, outside that lock.

namespace
{
using Delegate = TonewrightDeviceDelegate;

constexpr uint8_t kAllUnitsOfAnEdit = 0xFF;
constexpr uint8_t kFootswitchModule = 90;
// Sent in place of a window position when the edit is for the amp unit.
constexpr uint8_t kAmpParameter = 17;
constexpr uint8_t kAmpCategory = 4;
constexpr uint32_t kFirstShown = DevicePatch::kFirstShownUnit;
} // namespace

// The value fills bits 0 to 31, followed by one byte each for parameter, module and unit. The
// casts come before the shifts because a byte would otherwise be shifted as an int, which is too
// narrow. Unit 1, module 2, parameter 3 and value 5 give 0x0001020300000005.
uint64_t TW::ParamEditValues::Pack() const
{
    return static_cast<uint64_t>(value) | (static_cast<uint64_t>(parameter) << 32)
           | (static_cast<uint64_t>(module) << 40) | (static_cast<uint64_t>(unit) << 48);
}

TW::ParamEditValues TW::ParamEditValues::Unpack(uint64_t packed)
{
    ParamEditValues values;
    values.value = static_cast<uint32_t>(packed & 0xFFFFFFFFu);
    values.parameter = static_cast<uint8_t>((packed >> 32) & 0xFF);
    values.module = static_cast<uint8_t>((packed >> 40) & 0xFF);
    values.unit = static_cast<uint8_t>((packed >> 48) & 0xFF);
    return values;
}

// The position of the first set bit in the patch support flags decides: zero means the first
// generation, anything else the second. Callers must have released dataMutex, which is taken here.
bool TW::secondGeneration()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return ParsingUtils::GetFirstBitPosition(globalData.supportPatch.flags) != 0;
}

// The optional selected output tells whether a patch is selected at all; callers that do not need
// to know pass null.
uint8_t TW::slotOfUnit(uint8_t unit, bool* selected)
{
    if (selected != nullptr)
        *selected = GetSelectedPatch() != nullptr;
    return GetRealUnitIndex(unit, false);
}

// On false the copy is left as it was.
bool TW::copySelectedPatch(DevicePatch& copy)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    const DevicePatch* patch = selectedPatchLocked();
    if (patch == nullptr)
        return false;
    copy = *patch;
    return true;
}

// At least 1, so that the window arithmetic has a slot to work with even while the unit count is
// zero.
int TW::displayWidthLocked() const
{
    return std::max<int>(fxInfo.lcdUnitCount, 1);
}

// Moves the window by the least amount that shows the slot. With top 2 and width 3 it shows slots
// 2 to 4: slot 3 leaves it alone, slot 1 moves the top to 1, and slot 6 moves it to 2 + (6 - 4) =
// 4. Without a selected patch it returns false and both tops are 0.
bool TW::bringIntoView(uint8_t slot, uint8_t& oldTop, uint8_t& newTop)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    oldTop = 0;
    newTop = 0;
    DevicePatch* patch = selectedPatchLocked();
    if (patch == nullptr)
        return false;
    const int top = static_cast<int>(patch->values[kFirstShown] & 0xFF);
    const int width = displayWidthLocked();
    const int s = slot;
    const int moved = s < top ? s : top + std::max(0, s - (top + width - 1));
    oldTop = static_cast<uint8_t>(top);
    newTop = static_cast<uint8_t>(moved);
    // The five values hold consecutive slots starting at the top, so they are rewritten together.
    for (uint32_t k = 0; k < 5; ++k)
        patch->values[kFirstShown + k] = static_cast<uint32_t>((moved + static_cast<int>(k)) & 0xFF);
    return true;
}

// The unit byte carries the top of the window or kNoUnit, and the module byte a slot or a fixed
// module number. False means that queueing or executing threw; with async set, true says only that
// the command was queued.
bool TW::paramEdit(uint8_t unit, uint8_t module, uint8_t parameter, uint32_t value, uint64_t id, bool async,
                   bool mergingOff)
{
    CommandDescription description;
    description.id = id;
    description.noMerge = mergingOff;
    ParamEditValues values;
    values.unit = unit;
    values.module = module;
    values.parameter = parameter;
    values.value = value;
    // The target below is this number without its value: for 0x0001020300000005 it is 0x00010203.
    description.value = values.Pack();
    // Only a later change of the same parameter, moving the window the same way, may take
    // this one's place in the queue.
    description.target = description.value >> 32;
    try
    {
        if (async)
            EnqueueCommand(description);
        else
            ExecuteCommand(description);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("paramEdit (module %d, parameter %d) failed: %s", module, parameter, error.what());
        return false;
    }
    Utils::LogMsg("Enqueued cmd: unit %d, module %d, paramIx %d, value: %d", unit, module, parameter,
                  static_cast<int>(value));
    return true;
}

// Used for changes to the effect chain. Merging is off because each such change acts on the chain
// that the one before it left, so none may replace another.
bool TW::effectParamChange(uint32_t value, uint8_t parameter, uint8_t module, bool refresh)
{
    CommandDescription description;
    description.id = secondGeneration() ? TWCommand::PatchParamChange2 : TWCommand::PatchParamChange;
    std::vector<unsigned char> bytes { 0, module, parameter };
    Utils::Add32_L7(bytes, value);
    std::copy(bytes.begin(), bytes.end(), description.params.begin());
    description.noMerge = true;
    try
    {
        ExecuteCommand(description);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("effectParamChange (module %d, parameter %d) failed: %s", module, parameter, error.what());
        return false;
    }
    // Reached only when the command did not throw. The strings are fetched before the delegate
    // hears of it, so that the editor does not redraw from the old ones.
    if (refresh)
    {
        startFollowUp([this] {
            getFxParamStrings(kAllUnitsOfAnEdit, false, 0);
            notifyInTurn([](Delegate& d) { d.EditorDataUpdated(); });
        });
    }
    return true;
}

void TW::ChangePatchParam(uint8_t unit, uint8_t parameter, uint32_t value)
{
    const bool embedded = IsEmbedded();
    bool selected = false;
    const uint8_t slot = slotOfUnit(unit, &selected);
    uint8_t unitByte = embedded ? 0 : kNoUnit;
    uint8_t oldTop = 0;
    uint8_t newTop = 0;
    // An embedded pedal is told the top each time, others only when the window has moved. With top
    // 2 and width 3, slot 6 sends 4, while slot 3 sends kNoUnit.
    if (selected && bringIntoView(slot, oldTop, newTop))
        unitByte = (embedded || newTop != oldTop) ? newTop : kNoUnit;
    const uint64_t id = secondGeneration() ? TWCommand::PatchParamEdit2 : TWCommand::PatchParamEdit;
    // The unit's own parameters start at 2, so parameter 0 goes out as 2; number 1 is the effect
    // type, as ChangePatchEffectType sends it.
    paramEdit(unitByte, slot, static_cast<uint8_t>(parameter + 2), value, id, true, false);
}

// With translate off, unit is already a slot of the pedal. The top is sent whether or not the
// window moved, and is 0 when no patch is selected.
void TW::ChangePatchEffectType(uint8_t unit, uint32_t id, bool translate)
{
    startFollowUp([this, unit, id, translate] {
        const uint8_t slot = translate ? slotOfUnit(unit, nullptr) : unit;
        uint8_t oldTop = 0;
        uint8_t newTop = 0;
        bringIntoView(slot, oldTop, newTop);
        const uint64_t command = secondGeneration() ? TWCommand::PatchParamTypeChange2 : TWCommand::PatchParamTypeChange;
        paramEdit(newTop, slot, 1, id, command, true, false);
    });
}

// Expects a slot of the pedal, not a unit index of the interface. An embedded pedal is served by
// SetBypass, which finds its own window because the amp unit is left out of it.
void TW::SetFootswitch(uint8_t slot, FootswitchCommand command, uint32_t category, bool async)
{
    if (IsEmbedded())
    {
        if (GetSelectedPatch() != nullptr)
            SetBypass(slot, false, command, category);
        return;
    }
    uint8_t oldTop = 0;
    uint8_t newTop = 0;
    bringIntoView(slot, oldTop, newTop);
    // The pedal knows a footswitch by its place in the window, so this needs the top after the
    // move: slot 6 under top 4 is position 2, sent to a first-generation pedal as parameter 5.
    const auto position = static_cast<uint8_t>(slot - newTop);
    if (!secondGeneration())
    {
        paramEdit(newTop, 10, static_cast<uint8_t>(position + 3), command, TWCommand::PatchParamEdit, true, false);
        return;
    }
    // These two categories address the slot itself, so no window position is sent.
    if (category == 30 || category == 31)
    {
        basicParamChange(category == 30 ? 91 : 92, slot, command, false, false);
        return;
    }
    paramEdit(newTop, kFootswitchModule, category == kAmpCategory ? kAmpParameter : position, command,
              TWCommand::PatchParamEdit2, async, false);
}

// Works out the window and the position of the footswitch from a copy of the patch, then sends the
// edit without queueing it. The unnamed bool has no effect.
void TW::SetBypass(uint8_t slot, bool, FootswitchCommand command, uint32_t category)
{
    if (!IsEmbedded())
    {
        Utils::LogMsg("ERROR: SetBypass not implemented for !Embedded");
        return;
    }
    DevicePatch patch;
    if (!copySelectedPatch(patch))
        return;
    int width = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        width = displayWidthLocked();
    }
    const int amp = patch.GetAmpUnit();
    // Taken from the copy made before the scroll. The scroll changes the live patch, so reading
    // the top from there afterwards and adding the distance would count the move twice.
    const int top = static_cast<int>(patch.values[kFirstShown] & 0xFF);
    int newTop = top;
    int parameter = kAmpParameter;
    // An edit for the amp category leaves the window where it is, provided that the patch has an
    // amp unit.
    if (!(category == kAmpCategory && amp >= 0))
    {
        newTop = top + getScrollUnit2DispOnLcd(slot);
        if (amp != slot)
        {
            parameter = slot - newTop;
            // The amp unit has a footswitch of its own: the positions after it in the
            // window count without it.
            if (newTop <= amp && amp < slot && amp <= newTop + width - 1)
            {
                // With the window at 2 and a two-slot amp in 3 and 4, slot 5 starts as 5 - 2 = 3
                // and ends as 1, since the window shows 2, 5 and 6.
                parameter -= 1;
                const size_t next = static_cast<size_t>(amp) + 1;
                if (next < patch.effectIds.size() && patch.effectIds[next] == 1)
                    parameter -= 1;
            }
        }
    }
    const uint64_t id = secondGeneration() ? TWCommand::PatchParamEdit2 : TWCommand::PatchParamEdit;
    paramEdit(static_cast<uint8_t>(newTop), kFootswitchModule, static_cast<uint8_t>(parameter), command, id, false,
              false);
}

// Returns how far the top has to move to show the slot, negative for a move back, and also writes
// the moved window to the selected patch. A caller must therefore add the result to the top it
// read before the call.
int TW::getScrollUnit2DispOnLcd(int slot)
{
    DevicePatch patch;
    if (!copySelectedPatch(patch))
        return 0;
    int width = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        width = displayWidthLocked();
    }
    const int top = static_cast<int>(patch.values[kFirstShown] & 0xFF);
    auto isSecondSlot = [&patch](int s) {
        return s >= 0 && static_cast<size_t>(s) < patch.effectIds.size() && patch.effectIds[static_cast<size_t>(s)] == 1;
    };
    // The range check comes first because the cast would wrap a slot of 256 or more onto a low
    // one.
    auto isAmp = [&patch](int s) { return s >= 0 && s < 256 && patch.IsAmpUnit(static_cast<uint8_t>(s)); };
    // Becomes the first slot past the window. With top 2, width 3 and a two-slot amp in 3 and 4,
    // it goes from 2 to 3, 6 and 7.
    int end = top;
    for (int step = 0; step < width; ++step)
    {
        // The amp unit is not shown in the window: the window reaches one slot (two for a
        // two-slot amp) further.
        if (isAmp(end))
            end += isSecondSlot(end + 1) ? 2 : 1;
        end += 1;
    }
    int delta = 0;
    if (slot < top)
    {
        delta = slot - top;
    }
    else if (slot >= end)
    {
        // Counts the steps from the last slot shown up to the wanted one, leaving out the amp
        // unit. Without an amp, top 2 and width 3 give an end of 5, and slot 6 needs two steps.
        for (int s = end - 1; s <= slot - 1; ++s)
            delta += isAmp(s) ? 0 : 1;
    }
    std::lock_guard<std::mutex> lock(dataMutex);
    if (DevicePatch* selected = selectedPatchLocked())
        for (uint32_t k = 0; k < 5; ++k)
            selected->values[kFirstShown + k] = static_cast<uint32_t>((top + delta + static_cast<int>(k)) & 0xFF);
    return delta;
}

// Stores the value and sends it, but only for the ids listed here and only when it differs from
// the stored one.
void TW::SetPatchParam(uint8_t id, uint32_t value)
{
    size_t index = 0;
    switch (id)
    {
        case 0:
            index = DevicePatch::kPatchLevel;
            break;
        case 57: case 58: case 59: case 60: case 61:
            // Ids 57 to 61 lie at indexes 20 to 24 of the patch values.
            index = 20u + (id - 57u);
            break;
        default:
            Utils::LogMsg("Invalid PatchChange type - %d", id);
            return;
    }
    const uint8_t module = IsEmbedded() ? 100 : 10;
    uint64_t mark = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        DevicePatch* patch = selectedPatchLocked();
        if (patch == nullptr)
            return;
        if (patch->values[index] == value)
        {
            Utils::LogMsg("Invalid PatchChange type - %d", id);
            return;
        }
        patch->values[index] = value;
        // Made under the same lock as the store, so that no other thread holding the lock can find
        // the new value without its mark. The sending waits until the lock is released.
        mark = markHostChangeLocked(module, id);
    }
    basicParamChange(module, id, value, true, true, mark);
}

// Each id updates its own field and is then sent with the full value. Apart from the tempo, an
// unchanged value is sent again, and an id without a field is still marked and sent.
void TW::SetGlobalParam(uint8_t id, uint32_t value)
{
    // Byte fields keep the low eight bits; flag fields take any nonzero value as true.
    const auto byte = static_cast<uint8_t>(value & 0xFF);
    const bool flag = value != 0;
    const uint8_t module = IsEmbedded() ? 100 : 10;
    uint64_t mark = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        auto& g = globalData;
        switch (id)
        {
            case 2:
                // The same tempo again is no change at all.
                if (g.tempo == static_cast<uint16_t>(value))
                    return;
                g.tempo = static_cast<uint16_t>(value);
                break;
            case 10: g.hasFirstPedalResource = flag; break;
            case 11: g.hasSecondPedalResource = flag; break;
            case 12: g.tuner.calibration = byte; break;
            case 13: g.tuner.type = byte; break;
            case 14: g.tuner.flatSteps = byte; break;
            case 15: g.autoSave = flag; break;
            case 16: g.tuner.output = byte; break;
            case 17: g.usbMonitorBalance = byte; break;
            case 18: g.usbRecordingGain = byte; break;
            case 19: g.usbLoopback = flag ? 1 : 0; break;
            // In the grouped cases the first id of the range is subtracted to give the index, so
            // 20 to 25 fill elements 0 to 5.
            case 20: case 21: case 22: case 23: case 24: case 25: g.params20to25[id - 20u] = byte; break;
            case 30: case 31: g.params30to31[id - 30u] = flag; break;
            case 40: case 41: g.params40to41[id - 40u] = byte; break;
            case 50: g.param50 = byte; break;
            case 51: case 52: case 53: g.params51to53[id - 51u] = flag; break;
            case 54: g.param54 = byte; break;
            case 55: case 56: g.params55to56[id - 55u] = flag; break;
            case 70: g.param70 = byte; break;
            case 90: case 91: g.params90to91[id - 90u] = byte; break;
            case 92: g.param92 = flag; break;
            case 93: g.param93 = byte; break;
            case 94: g.param94 = value; break;
            case 95: g.param95 = byte; break;
            case 96: g.param96 = flag; break;
            case 97: g.param97 = value; break;
            default: break; // no field: sent only
        }
        mark = markHostChangeLocked(module, id);
    }
    basicParamChange(module, id, value, true, true, mark);
    if (id == 2)
        notifyAsync([](Delegate& d) { d.HwParamsReceived(kHwChangeTempo); });
}

void TW::AddPatchEffect(uint8_t unit)
{
    startFollowUp([this, unit] {
        const uint8_t slot = slotOfUnit(unit, nullptr);
        effectParamChange(slot, 7, IsEmbedded() ? 100 : 10, true);
    });
}

void TW::DeletePatchEffect(uint8_t unit)
{
    // Translated before the follow-up starts, so the slot belongs to the chain as it stood when
    // the caller asked.
    const uint8_t slot = slotOfUnit(unit, nullptr);
    startFollowUp([this, slot] { effectParamChange(slot, 8, IsEmbedded() ? 100 : 10, true); });
}

void TW::ReorderPatchEffect(uint8_t from, uint8_t to)
{
    if (from == to)
        return;
    // Both slots travel in one value, seven bits each with the source lowest: moving slot 3 to
    // slot 5 gives 3 + 5 * 128 = 643.
    const uint32_t value = (slotOfUnit(from, nullptr) & 0x7Fu) | ((slotOfUnit(to, nullptr) & 0x7Fu) << 7);
    startFollowUp([this, value] { effectParamChange(value, 9, secondGeneration() ? 100 : 10, true); });
}
