#include "Device/TonewrightDevice.h"

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

// The replies of the effect-information commands: the display texts of the edited patch's
// parameters, the modules the pedal holds, the device-wide settings, the product values and
// the edit buffer. They arrive on the MIDI input thread; what the pages read is stored under
// dataMutex (module records under the module list's own lock).

namespace
{
using Delegate = TonewrightDeviceDelegate;

constexpr size_t kDisplayRecordSize = 14;
constexpr size_t kDisplayTextSize = 10;
constexpr uint8_t kEveryUnit = 0xFF;
// The first id given to the pedal's IR pseudo-modules; each one created takes the next.
constexpr uint32_t kFirstIrModuleId = 0x1B000010;
// Counts the IR records created since the program started, across reconnections.
std::atomic<uint32_t> irModulesCreated { 0 };

// The looper state a unit's parameter 0 text announces; -1 leaves the state as it is.
int32_t looperStateOf(const std::string& text)
{
    static const std::pair<const char*, int32_t> states[] = {
        { "NO_DATA", 0 }, { "", 1 },   { " ", 1 },        { "PRECOUNT", 2 }, { "REC", 3 },
        { "PLAY", 4 },    { "ODUB", 5 }, { "FINISH", 6 }, { "FADE OUT", 7 }, { "STOP", 8 },
    };
    for (const auto& [name, state] : states)
        if (text == name)
            return state;
    return -1;
}

// A value text that starts with one of the pedal's note glyphs (1/32 to 1/2) carries the
// note: the glyph with a dot or triplet mark after it, and a multiplier after an "x".
void readNote(const unsigned char* text, int32_t& code, uint8_t& multiplier)
{
    code = 0;
    multiplier = 0;
    if (text[0] < 22 || text[0] > 26)
        return;
    uint32_t value = text[0];
    bool digits = false;
    for (size_t k = 1; k <= 4; ++k)
    {
        const unsigned char c = text[k];
        if (c == 0 || (k == 4 && (c == ' ' || c == 'x')))
            break;
        if (c == ' ')
            continue;
        if (c == 'x')
            digits = true;
        else if (digits)
            multiplier = static_cast<uint8_t>(multiplier * 10 + (c - 0x30));
        else
            value = value * 256 + c;
    }
    code = static_cast<int32_t>(value);
}

} // namespace

// A module name from the pedal names files in the cache and on the server.
bool TW::isPlainModuleName(const std::string& name)
{
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && c != '/' && c != '\\' && c != ':';
    });
}

bool TW::fxCommandReceived(Command& command, bool /*received*/)
{
    const SysExMessage* reply = lastReply(command);
    if (reply == nullptr)
        // A prepare call is answered false, so the request is filled from the description.
        return false;
    if (*reply == Messages::Respondence)
        return true;
    try
    {
        switch (command.id)
        {
            case TWCommand::FxDisplayParam:
                readDisplayParams(*reply);
                break;
            case TWCommand::FxParamInfo:
                return readParamInfo(command, *reply);
            case TWCommand::FxGlobalData:
                readGlobalData(*reply);
                break;
            case TWCommand::FxProductInfo:
                readProductInfo(*reply);
                break;
            case TWCommand::FxEditPatchDump:
                // The dump is taken once the run is complete (after the acknowledgement).
                if (command.state.load() == CommandState::Completed)
                    readEditPatchDump(*reply);
                break;
            default:
                break;
        }
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Error processing command %s : %s", command.GetName().c_str(), error.what());
        // A request that someone waits for must not complete on a reply it could not read,
        // nor wait out its time-out for a reply that will not come in the middle of a run.
        if (command.state.load() == CommandState::Processing)
        {
            command.requestIndex = static_cast<uint32_t>(command.requests.size());
            command.CommandError();
        }
        throw;
    }
    return true;
}

DevicePatch* TW::selectedPatchLocked()
{
    const int32_t selected = patchInfo.selected;
    if (selected < 0 || static_cast<size_t>(selected) >= patchInfo.patches.size())
        return nullptr;
    return &patchInfo.patches[static_cast<size_t>(selected)];
}

void TW::readDisplayParams(const SysExMessage& reply)
{
    const size_t size = reply.bytes.size();
    size_t pos = reply.VarDataIndex();
    const bool oneUnit = displayParamsForOneUnit.load();
    DevicePatch* announced = nullptr;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        for (; pos <= size && size - pos >= kDisplayRecordSize; pos += kDisplayRecordSize)
        {
            const unsigned char* record = reply.bytes.data() + pos;
            const uint8_t slot = record[0];
            const uint8_t param = record[1];
            const uint8_t flags = record[2];
            const unsigned char* textBytes = record + 4;

            if (fxInfo.units.size() <= slot)
                fxInfo.units.resize(static_cast<size_t>(slot) + 1);
            Unit& unit = fxInfo.units[slot];

            int32_t noteCode = 0;
            uint8_t multiplier = 0;
            readNote(textBytes, noteCode, multiplier);
            const std::string text = ParsingUtils::ReadString(textBytes, static_cast<int>(kDisplayTextSize));

            DevicePatch* patch = selectedPatchLocked();
            if (!text.empty() && param >= 2)
            {
                const size_t index = static_cast<size_t>(param) - 2;
                if (unit.params.size() <= index)
                    unit.params.resize(index + 1);
                EffectParameter& parameter = unit.params[index];
                if ((flags & 1) != 0)
                {
                    parameter.name = text;
                    parameter.attrA = (flags >> 1) & 1;
                    parameter.attrB = (flags >> 2) & 1;
                    parameter.attrC = (flags >> 3) & 1;
                }
                else
                {
                    parameter.valueText = text;
                    parameter.noteCode = noteCode;
                    parameter.noteMultiplier = multiplier;
                    parameter.attrA = noteCode != 0 ? 1 : 0;
                }
            }
            else if (param == 0 && flags == 0 && patch != nullptr)
            {
                const bool looper = slot < 32 && ((patch->values[DevicePatch::kLooperUnits] >> slot) & 1u) != 0;
                if (looper)
                {
                    const int32_t state = looperStateOf(text);
                    if (state >= 0)
                        unit.state = state;
                }
                else if (!text.empty() && slot < patch->slotCount)
                {
                    const uint8_t index = unitOfSlot(*patch, slot);
                    if (index < patch->units.size())
                    {
                        const uint8_t on = juce::String(text).getIntValue() != 0 ? 1 : 0;
                        const bool wasEnabled = editCheckEnabled.exchange(false);
                        if (slot < patch->effectIds.size() && patch->effectIds[slot] == 1)
                            patch->units[index].secondOn = on;
                        else
                            patch->units[index].on = on;
                        editCheckEnabled.exchange(wasEnabled);
                    }
                }
            }

            if (oneUnit && patch != nullptr)
                announced = patch;
        }
    }
    if (announced != nullptr)
        notifyAsync([announced](Delegate& d) { d.EditorParamsUpdated(announced); });
}

bool TW::readParamInfo(Command& command, const SysExMessage& reply)
{
    // The all-info reply and the acknowledgement carry nothing for the list.
    if (!(reply == Messages::FX_ParamInfoRep))
        return true;

    uint32_t pos = reply.VarDataIndex();
    const std::string name = reply.STRING(pos, 14);
    std::array<uint8_t, 16> deviceInfo {};
    reply.DATA(pos, static_cast<uint32_t>(deviceInfo.size()), deviceInfo.data());
    const uint8_t deviceInfoByte = reply.BYTE(pos);
    std::vector<EffectParamInfo> paramInfos;
    bool first = true;
    while (reply.bytes.size() >= pos + 11u)
    {
        EffectParamInfo info;
        info.maxValue = reply.UINT16_L7(pos);
        info.value2 = reply.UINT16_L7(pos);
        info.value3 = reply.UINT16_L7(pos);
        info.flags = reply.UINT32_L7(pos);
        // The first group describes no parameter of the module.
        if (!first)
            paramInfos.push_back(info);
        first = false;
    }

    if (isPlainModuleName(name))
    {
        // Under dataMutex: a disconnect replaces the list view.
        std::lock_guard<std::mutex> dataLock(dataMutex);
        VfmEffect* effect = fxInfo.effects.GetVfm(name, 0);
        if (effect == nullptr)
        {
            effect = fxInfo.effects.CreateVfm(name, 100, nullptr);
            const bool ir = name.rfind("IR", 0) == 0;
            uint32_t id = 0;
            std::string category;
            {
                std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                effect->deviceStatus = VfmEffect::kOnDevice;
                if (ir)
                {
                    effect->isIrModule = 1;
                    effect->id = kFirstIrModuleId + irModulesCreated.fetch_add(1);
                    effect->categoryName = "IR";
                    // A model record would give the DSP load; the served pedal has none.
                    effect->support = Support();
                    effect->support.flags = 12;
                    effect->support.mask = (1ull << 0) | (1ull << 32);
                    effect->support.levels[0] = 0x80;
                    effect->support.levels[32] = 0x80;
                }
                id = effect->id;
                category = effect->categoryName;
            }
            effect->parseState.store(VfmEffect::kNotParsed);
            effect->Parse();
            Utils::LogMsg("Creating VFM %s [0x%X] [cat: %s]", name.c_str(), id, category.c_str());
        }
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->deviceInfo = deviceInfo;
        effect->deviceInfoByte = deviceInfoByte;
        effect->paramInfos = std::move(paramInfos);
    }
    else
    {
        Utils::LogMsg("Skipping a module whose name is not a plain file name");
    }

    // Asks for the next module: the pedal answers the request after the last one with the
    // all-info reply, which ends the run.
    if (command.requestIndex > 0 && command.replyIndex > 0)
    {
        --command.requestIndex;
        --command.replyIndex;
    }
    return true;
}

void TW::readGlobalData(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    const uint16_t tempo = reply.UINT16_L7(pos);
    std::array<uint8_t, 10> b {};
    for (auto& byte : b)
        byte = reply.BYTE(pos);
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        GlobalData& g = globalData;
        g.tempo = tempo;
        g.hasFirstPedalResource = b[0] != 0;
        g.hasSecondPedalResource = b[1] != 0;
        g.tuner.calibration = b[2];
        g.tuner.type = b[3];
        g.tuner.flatSteps = b[4];
        g.autoSave = b[5] != 0;
        g.tuner.output = b[6];
        g.usbMonitorBalance = b[7];
        g.usbRecordingGain = b[8];
        g.usbLoopback = b[9];
        if (reply.bytes.size() <= pos)
        {
            g.tuner.colorTuner = false;
            return;
        }
    }

    std::array<uint8_t, 31> x {};
    for (auto& byte : x)
        byte = reply.BYTE(pos);
    std::lock_guard<std::mutex> lock(dataMutex);
    GlobalData& g = globalData;
    std::copy_n(x.begin(), 6, g.params20to25.begin());
    g.params30to31 = { x[6] != 0, x[7] != 0 };
    g.params40to41 = { x[8], x[9] };
    g.param50 = x[10];
    g.params51to53 = { x[11] != 0, x[12] != 0, x[13] != 0 };
    g.param54 = x[14];
    g.params55to56 = { x[15] != 0, x[16] != 0 };
    g.param70 = x[17];
    std::copy_n(x.begin() + 18, 4, g.replyOnly.begin());
    g.tuner.colorTuner = x[22] != 0;
    g.params90to91 = { x[23], x[24] };
    g.param92 = x[25] != 0;
    g.param93 = x[26];
    g.param94 = x[27];
    g.param95 = x[28];
    g.param96 = x[29] != 0;
    g.param97 = x[30];
}

void TW::readProductInfo(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    const uint16_t capacity = reply.UINT16_L7(pos);
    const uint8_t productCode = reply.BYTE(pos);
    const uint8_t lcdUnits = reply.BYTE(pos);
    const uint8_t instrument = reply.BYTE(pos);
    std::lock_guard<std::mutex> lock(dataMutex);
    fxInfo.dspCapacity = capacity;
    fxInfo.productCode = productCode;
    fxInfo.lcdUnitCount = lcdUnits;
    fxInfo.instrumentType = instrument;
}

void TW::readEditPatchDump(const SysExMessage& reply)
{
    // Update flag, a 14-bit value, the packed patch block and five closing bytes.
    constexpr size_t kHead = 3;
    constexpr size_t kTail = 5;
    uint32_t pos = reply.VarDataIndex();
    const size_t size = reply.bytes.size();
    if (size < pos + kHead + kTail)
        throw std::runtime_error("edit buffer dump shorter than its fixed fields");
    const bool update = reply.bytes[pos] == 1;
    const unsigned char* packed = reply.bytes.data() + pos + kHead;
    const uint64_t packedLength = size - pos - kHead - kTail;

    juce::MemoryBlock block(static_cast<size_t>(packedLength), true);
    const uint64_t length = Convert78(static_cast<unsigned char*>(block.getData()), packed, packedLength);
    block.setSize(static_cast<size_t>(length));

    std::optional<DevicePatch> replaced;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        const DevicePatch* patch = selectedPatchLocked();
        if (patch == nullptr || patch->number != editingPatchNumber.load())
            return;
        replaced = *patch;
    }
    // Decoded apart and stored whole: a dump the parser refuses fails the run (the throw)
    // and leaves the patch and its unedited copy as they were.
    DevicePatch decoded = decodePatchBlock(block, &*replaced);
    {
        // The unedited copy is written here too: editMutex first, as everywhere.
        std::lock_guard<std::mutex> editLock(editMutex);
        std::lock_guard<std::mutex> lock(dataMutex);
        DevicePatch* patch = selectedPatchLocked();
        // The selection may have moved on while the block was decoded.
        if (patch == nullptr || patch->number != replaced->number || patch->number != editingPatchNumber.load())
            return;
        const bool wasEnabled = editCheckEnabled.exchange(false);
        *patch = std::move(decoded);
        if (update)
            uneditedPatch = *patch;
        editCheckEnabled.exchange(wasEnabled);
    }

    startFollowUp([this] {
        getFxParamStrings(kEveryUnit, false, 50);
        notifyAsync([](Delegate& d) { d.EditorDataUpdated(); });
    });
}

void TW::getFxParamStrings(uint8_t unit, bool async, int delayMs)
{
    // The member itself, not the virtual accessor: a follow-up may still run while the
    // controller is being destroyed, and waits for it there.
    if (state.load() != Connected)
        return;
    if (async)
    {
        startFollowUp([this, unit, delayMs] { getFxParamStrings(unit, false, delayMs); });
        return;
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::lock_guard<std::mutex> lock(paramStringMutex);
    // Asked again after the pause and the wait for the lock, and before each request: a
    // request sent after a disconnect goes nowhere and holds this thread, and whoever waits
    // for it (a shutdown), for the whole time-out.
    if (state.load() != Connected)
        return;
    try
    {
        const bool embedded = IsEmbedded();
        uint32_t count = embedded ? 11u : 9u;
        uint32_t first = 0;
        uint32_t last = 0;
        {
            std::lock_guard<std::mutex> dataLock(dataMutex);
            const DevicePatch* patch = selectedPatchLocked();
            if (patch != nullptr)
                count = patch->slotCount;
            if (unit != kEveryUnit)
            {
                // Without the unit's record the one slot is asked for on its own.
                first = unit;
                last = unit;
                if (patch != nullptr)
                {
                    const uint8_t index = unitOfSlot(*patch, unit);
                    if (index < patch->units.size())
                        last = unit + patch->units[index].type;
                }
            }
        }
        if (count == 0)
            return;
        if (unit == kEveryUnit)
            last = count - 1;

        auto request = [this, unit](uint32_t from, uint32_t to) {
            if (state.load() != Connected)
                throw std::runtime_error("the pedal is no longer connected");
            CommandDescription description;
            description.id = TWCommand::FxDisplayParam;
            description.params = { 0, static_cast<unsigned char>(from), static_cast<unsigned char>(to), 0 };
            description.noMerge = true;
            displayParamsForOneUnit = unit != kEveryUnit;
            ExecuteCommand(description);
        };
        if (embedded)
        {
            request(first, last);
        }
        else
        {
            for (uint32_t i = first; i < count; i += 2)
                request(i, i + 1 >= count ? i : i + 1);
        }
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Display texts not read: %s", error.what());
    }
}

std::vector<Unit> TW::GetFxUnits()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return fxInfo.units;
}

DeviceFxInfo TW::GetFxInfo()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return fxInfo;
}
