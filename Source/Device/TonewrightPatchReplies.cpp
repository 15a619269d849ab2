#include "Device/TonewrightDevice.h"

#include "Device/PatchEntries.h"
#include "Device/Common/Respondence.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"

#include <optional>
#include <stdexcept>

// The patch commands' replies: parameter changes the pedal reports, its patch numbering,
// patch dumps and edit-buffer dumps, selections made on the pedal, and the dump requests of
// the write runs, which are filled here while the run goes on.
//
// Everything a reply changes in patchInfo or globalData is stored under dataMutex, decoded
// first and stored in one step, so a reply that cannot be read changes nothing. Work that
// waits for the pedal or for the delegates (parameter texts, usage counts, the in-turn
// notices) runs on follow-up threads: the MIDI input thread must stay free to deliver the
// replies such work waits for.

namespace
{
using Delegate = TonewrightDeviceDelegate;

constexpr size_t kChecksumBytes = 5;
constexpr size_t kNameLength = 10;

bool isEditCommand(uint64_t id)
{
    switch (id)
    {
        case TWCommand::PatchParamChange:
        case TWCommand::PatchParamChange2:
        case TWCommand::PatchParamTypeChange:
        case TWCommand::PatchParamTypeChange2:
        case TWCommand::PatchParamEdit:
        case TWCommand::PatchParamEdit2:
            return true;
        default:
            return false;
    }
}

bool isWriteRun(uint64_t id)
{
    return id == TWCommand::PatchWrite || id == TWCommand::PatchImportClipboard;
}

bool isSelection(const SysExMessage& reply)
{
    return reply == Messages::Patch_SelectedBankMSB || reply == Messages::Patch_SelectedBankLSB
           || reply == Messages::Patch_SelectedProgram;
}

// The packed patch block of a dump, from `pos` up to the checksum that ends the message,
// unpacked. The checksum itself is not checked.
juce::MemoryBlock unpackBlock(const SysExMessage& reply, uint32_t pos)
{
    const size_t size = reply.bytes.size();
    if (size < static_cast<size_t>(pos) + kChecksumBytes)
        throw std::runtime_error("ERROR: dump too short for its checksum: " + std::to_string(size) + " bytes");
    const size_t packed = size - kChecksumBytes - pos;
    // The packed length bounds the unpacked one.
    std::vector<unsigned char> buffer(packed);
    const uint64_t unpacked = packed > 0 ? VelkDevice::Convert78(buffer.data(), reply.bytes.data() + pos, packed) : 0;
    return juce::MemoryBlock(buffer.data(), static_cast<size_t>(unpacked));
}

// Clears the flag for the life of the object and then puts the old value back.
class EditCheckOff
{
public:
    explicit EditCheckOff(std::atomic<bool>& flag) : flag(flag), old(flag.exchange(false)) {}
    ~EditCheckOff() { flag.exchange(old); }

private:
    std::atomic<bool>& flag;
    bool old;
};
} // namespace

bool TW::patchCommandReceived(Command& command, bool received)
{
    try
    {
        if (!received)
            return preparePatchRequest(command);
        // A write run that failed keeps failing: a late reply of it changes nothing.
        if (isWriteRun(command.id) && command.scratch.flag)
        {
            command.state.store(CommandState::Error);
            return true;
        }
        if (const SysExMessage* reply = lastReply(command))
            handlePatchReply(command, *reply);
        return true;
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Error processing command %s : %s", command.GetName().c_str(), error.what());
        // A request that someone waits for ends in Error instead of completing on a reply it
        // could not read, and sends nothing more than a write run needs to close.
        if (!command.requests.empty())
        {
            if (isWriteRun(command.id))
                endWriteRun(command, received && command.replyIndex >= 1);
            else
                command.requestIndex = static_cast<uint32_t>(command.requests.size());
            command.CommandError();
        }
        return false;
    }
}

bool TW::preparePatchRequest(Command& command)
{
    auto& description = command.description;
    switch (command.id)
    {
        case TWCommand::PatchSelectEditor:
        {
            uint32_t perBank = 0;
            {
                std::lock_guard<std::mutex> lock(dataMutex);
                perBank = patchInfo.patchesPerBank;
            }
            if (perBank == 0)
                throw std::runtime_error("no patch numbering: the pedal has not reported its patches per bank");
            const uint32_t number = command.runParam;
            const uint32_t bank = number / perBank;
            uint8_t value = 0;
            switch (command.requestIndex)
            {
                case 0:
                    value = static_cast<uint8_t>((bank >> 7) & 0x7F);
                    break;
                case 1:
                    value = static_cast<uint8_t>(bank & 0x7F);
                    break;
                default:
                    value = static_cast<uint8_t>(number % perBank);
                    break;
            }
            description.data.clear();
            description.text.clear();
            description.params[0] = value;
            return true;
        }
        case TWCommand::PatchParamEdit:
        case TWCommand::PatchParamEdit2:
        case TWCommand::PatchParamTypeChange:
        case TWCommand::PatchParamTypeChange2:
        {
            // The values of this run, from its own description.
            const auto edit = ParamEditValues::Unpack(command.runValue);
            uint8_t module = edit.module;
            uint8_t parameter = edit.parameter;
            uint32_t value = edit.value;
            if (edit.unit == kNoUnit)
            {
                // Without a unit there is no display window to move.
                if (command.requestIndex == 0)
                    command.requestIndex = 1;
            }
            else if (command.requestIndex == 0)
            {
                module = IsEmbedded() ? 100 : 10;
                parameter = 1;
                value = edit.unit;
            }
            std::vector<unsigned char> bytes { 0, module, parameter };
            Utils::Add32_L7(bytes, value);
            description.data.clear();
            description.text.clear();
            description.params.fill(0);
            std::copy(bytes.begin(), bytes.end(), description.params.begin());
            return true;
        }
        default:
            return true;
    }
}

void TW::handlePatchReply(Command& command, const SysExMessage& reply)
{
    if (reply == Messages::Patch_ChangeParam || reply == Messages::Patch_ChangeParam2)
        applyParamChange(reply, &command);

    const bool completed = command.state.load() == CommandState::Completed;
    switch (command.id)
    {
        case TWCommand::PatchInfo:
            readPatchInfo(reply);
            break;
        case TWCommand::PatchLoad:
            storePatchDump(reply, true, nullptr);
            break;
        case TWCommand::PatchGetSelected:
        case TWCommand::PatchSave:
            if (reply == Messages::Patch_AdvancedDumpRep)
                storePatchDump(reply, false, nullptr);
            else
                readSelection(command, reply, command.replyIndex - (command.id == TWCommand::PatchSave ? 2 : 1));
            break;
        case TWCommand::PatchSelectEditor:
            readSelection(command, reply, command.replyIndex - 1);
            break;
        case TWCommand::PatchSelectionListen:
            readSelection(command, reply, command.replyIndex - 1);
            if (completed)
            {
                // Ready for the next selection from its first message.
                command.state.store(CommandState::Idle);
                command.replyIndex = 0;
            }
            break;
        case TWCommand::PatchDump:
        case TWCommand::PatchDelete:
        {
            uint32_t number = 0;
            if (!storePatchDump(reply, false, &number))
                break;
            const bool editor = editorActive.load();
            if (editor)
            {
                notifyAsync([](Delegate& d) { d.HwParamsReceived(kHwChangeStoredPatch); });
                bool selectedOne = false;
                {
                    std::lock_guard<std::mutex> lock(dataMutex);
                    selectedOne = patchInfo.selected >= 0 && static_cast<uint32_t>(patchInfo.selected) == number;
                }
                if (selectedOne)
                    startFollowUp([this] {
                        getFxParamStrings(0xFF, false, 200);
                        notifyAsync([](Delegate& d) { d.HwParamsReceived(kHwChangeEditBuffer); });
                    });
            }
            startFollowUp([this, editor] {
                if (!editor)
                    countFxUsage(false);
                notifyAsync([](Delegate& d) { d.PatchListUpdated(); });
            });
            updateUneditedPatch();
            break;
        }
        case TWCommand::PatchChangeListen:
        {
            uint8_t flag = 0;
            {
                EditCheckOff off(editCheckEnabled);
                if (!storeEditBufferDump(reply, &flag))
                    break;
            }
            startFollowUp([this, flag] {
                getFxParamStrings(0xFF, false, 0);
                if (flag != 0)
                    ResetCurrentPatchToUnedited();
                countFxUsage(false);
                notifyAsync([](Delegate& d) { d.HwParamsReceived(kHwChangeEditBuffer); });
            });
            break;
        }
        case TWCommand::PatchWrite:
            if (!checkWriteRespondence(command, reply))
                break;
            if (completed)
            {
                startFollowUp([this] {
                    countFxUsage(false);
                    notifyAsync([](Delegate& d) { d.PatchListUpdated(); });
                });
                break;
            }
            if (command.state.load() != CommandState::Processing)
                break;
            dumpTaken(command);
            if (command.replyIndex == 1)
            {
                command.writeAll = command.scratch.totalSize == kWriteAllPatches;
                command.writeCursor = 0;
            }
            if (command.replyIndex == 1 || command.writeAll)
                nextPatchToWrite(command);
            break;
        case TWCommand::PatchImportClipboard:
            if (!(reply == Messages::Respondence) || !checkWriteRespondence(command, reply))
                break;
            dumpTaken(command);
            if (command.requestIndex == 1)
            {
                // The run names its patch (its number plus one): a flag that another write
                // left on the list never decides what the edit buffer gets.
                std::lock_guard<std::mutex> lock(dataMutex);
                const auto& list = patchInfo.patches;
                const auto index = command.runParam != 0 ? EntryHoldingSlot(list, command.runParam - 1) : std::nullopt;
                if (index)
                {
                    fillPatchWrite(command, *index);
                }
                else
                {
                    // Nothing to import: the dump left from an earlier run must not go out.
                    command.requestIndex = 2;
                    command.replyIndex = 2;
                }
            }
            else if (command.requestIndex == 3)
            {
                startFollowUp([this] {
                    countFxUsage(false);
                    notifyInTurn([](Delegate& d) { d.PatchListUpdated(); });
                });
            }
            break;
        default:
            if (isEditCommand(command.id) && reply == Messages::FX_EditPatchDumpRep)
            {
                uint8_t flag = 0;
                EditCheckOff off(editCheckEnabled);
                if (!storeEditBufferDump(reply, &flag))
                    break;
                if (flag != 0)
                    updateUneditedPatch();
                // A paste's slot deletions: only the pasted patch is news.
                if (quietChainEdits.load() > 0)
                    break;
                startFollowUp([this] {
                    getFxParamStrings(0xFF, false, 50);
                    countFxUsage(false);
                    notifyInTurn([](Delegate& d) { d.EditorDataUpdated(); });
                });
                command.writeCursor = 0;
            }
            break;
    }
}

void TW::readPatchInfo(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    DevicePatchInfo read;
    read.patchCount = reply.UINT16_L7(pos);
    read.patchDataSize = reply.UINT16_L7(pos);
    read.patchesPerGroup = reply.UINT16_L7(pos);
    read.patchesPerBank = reply.UINT16_L7(pos);
    read.numberingMode = reply.BYTE(pos);

    // A first number, then four format bytes: the digits are the bytes that are not 0, the
    // format comes from the first of them.
    auto display = [&reply, &pos](uint8_t& first, uint32_t& format, uint8_t& digits) {
        first = reply.BYTE(pos);
        format = DevicePatchInfo::kNoDisplay;
        digits = 0;
        for (int i = 0; i < 4; ++i)
        {
            const uint8_t byte = reply.BYTE(pos);
            if (byte == 0)
                continue;
            if (digits++ > 0)
                continue;
            switch (byte)
            {
                case 2:
                    format = DevicePatchInfo::kUpperLetters;
                    break;
                case 3:
                    format = DevicePatchInfo::kLowerLetters;
                    break;
                default:
                    format = DevicePatchInfo::kDecimal;
                    break;
            }
        }
    };
    display(read.patchNumberFirst, read.patchNumberFormat, read.patchNumberDigits);
    if (read.numberingMode == 3)
        read.patchNumberFirst = 1;
    display(read.bankNumberFirst, read.bankNumberFormat, read.bankNumberDigits);
    display(read.groupNumberFirst, read.groupNumberFormat, read.groupNumberDigits);

    std::lock_guard<std::mutex> lock(dataMutex);
    auto& info = patchInfo;
    info.patchCount = read.patchCount;
    info.patchDataSize = read.patchDataSize;
    info.patchesPerGroup = read.patchesPerGroup;
    info.patchesPerBank = read.patchesPerBank;
    info.numberingMode = read.numberingMode;
    info.patchNumberFirst = read.patchNumberFirst;
    info.patchNumberFormat = read.patchNumberFormat;
    info.patchNumberDigits = read.patchNumberDigits;
    info.bankNumberFirst = read.bankNumberFirst;
    info.bankNumberFormat = read.bankNumberFormat;
    info.bankNumberDigits = read.bankNumberDigits;
    info.groupNumberFirst = read.groupNumberFirst;
    info.groupNumberFormat = read.groupNumberFormat;
    info.groupNumberDigits = read.groupNumberDigits;
}

// Decoding into the old entry itself would keep unit records of a longer chain behind the
// new ones, and a block the parser refuses half-way would leave the entry half-changed.
DevicePatch TW::decodePatchBlock(juce::MemoryBlock& block, const DevicePatch* replaced)
{
    DevicePatch decoded;
    if (!ParsingUtils::ParsePatchData(block, decoded))
        throw std::runtime_error("ERROR: the dump holds no valid patch block");
    if (replaced != nullptr)
    {
        decoded.number = replaced->number;
        decoded.writePending = replaced->writePending;
        decoded.entryId = replaced->entryId;
        decoded.reserved = replaced->reserved;
        decoded.unsupportedIds = replaced->unsupportedIds;
        decoded.incompatible = replaced->incompatible;
    }
    return decoded;
}

bool TW::storePatchDump(const SysExMessage& reply, bool append, uint32_t* numberOut)
{
    uint32_t pos = reply.VarDataIndex();
    const uint16_t group = reply.UINT16_L7(pos);
    const uint16_t bank = reply.UINT16_L7(pos);
    const uint16_t patch = reply.UINT16_L7(pos);
    reply.UINT16_L7(pos); // the block size; the block runs to the checksum whatever it says
    juce::MemoryBlock block = unpackBlock(reply, pos);

    uint32_t number = 0;
    std::optional<DevicePatch> replaced;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        number = patchInfo.PatchNumber(group, bank, patch);
        if (!append)
        {
            const auto index = EntryHoldingSlot(patchInfo.patches, number);
            if (!index)
                return false;
            replaced = patchInfo.patches[*index];
        }
    }
    DevicePatch decoded = decodePatchBlock(block, replaced ? &*replaced : nullptr);
    decoded.number = number;

    std::lock_guard<std::mutex> lock(dataMutex);
    if (append)
    {
        // A slot read again takes back the id its entry had before the list was dropped.
        if (const auto carried = carriedEntryIds.find(number); carried != carriedEntryIds.end())
        {
            decoded.entryId = carried->second;
            carriedEntryIds.erase(carried);
        }
        patchInfo.patches.push_back(std::move(decoded));
    }
    else
    {
        // The list may have changed while the block was decoded.
        const auto index = EntryHoldingSlot(patchInfo.patches, number);
        if (!index)
            return false;
        patchInfo.patches[*index] = std::move(decoded);
    }
    if (numberOut != nullptr)
        *numberOut = number;
    return true;
}

bool TW::storeEditBufferDump(const SysExMessage& reply, uint8_t* flag)
{
    uint32_t pos = reply.VarDataIndex();
    const uint8_t updateFlag = reply.BYTE(pos);
    reply.UINT16_L7(pos);
    juce::MemoryBlock block = unpackBlock(reply, pos);

    std::optional<DevicePatch> replaced;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        const int32_t selected = patchInfo.selected;
        if (selected < 0 || static_cast<size_t>(selected) >= patchInfo.patches.size())
            return false;
        replaced = patchInfo.patches[static_cast<size_t>(selected)];
    }
    DevicePatch decoded = decodePatchBlock(block, &*replaced);

    std::lock_guard<std::mutex> lock(dataMutex);
    const int32_t selected = patchInfo.selected;
    if (selected < 0 || static_cast<size_t>(selected) >= patchInfo.patches.size())
        return false;
    patchInfo.patches[static_cast<size_t>(selected)] = std::move(decoded);
    *flag = updateFlag;
    return true;
}

void TW::readSelection(Command& command, const SysExMessage& reply, uint32_t handleIndex)
{
    if (!isSelection(reply) || handleIndex >= 3)
        return;
    command.scratch.handle[handleIndex] = reply.BYTE_raw(reply.VarIndex(0));
    if (command.state.load() != CommandState::Completed)
        return;
    uint32_t perBank = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        perBank = patchInfo.patchesPerBank;
    }
    const auto& h = command.scratch.handle;
    const uint32_t bank = (static_cast<uint32_t>(h[0]) << 7) + h[1];
    setEditingPatchFromHw(bank * perBank + h[2]);
}

bool TW::checkWriteRespondence(Command& command, const SysExMessage& reply)
{
    if (!(reply == Messages::Respondence))
        return true;
    BasicRespondence result(reply);
    if (result.GetResultCode() == 0)
        return true;
    const std::string text = command.GetName() + " - " + result.GetErrorString();
    Utils::LogMsg("ERROR in command : %s", text.c_str());
    // A refused dump leaves its patch flagged: the flag goes only when the pedal took it.
    endWriteRun(command, command.replyIndex >= 2);
    command.CommandError();
    return false;
}

void TW::endWriteRun(Command& command, bool openingAnswered)
{
    // The opening request switched the audio (or the pedal's controls) off; the closing one
    // switches it on again and is all that may still go out. A dump is never sent after a
    // failure: its data could be a stale one.
    const auto count = static_cast<uint32_t>(command.requests.size());
    const uint32_t closing = count > 0 ? count - 1 : 0;
    if (openingAnswered && command.requestIndex <= closing)
        command.requestIndex = closing;
    else
        command.requestIndex = count;
    command.scratch.flag = true;
}

void TW::nextPatchToWrite(Command& command)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    const auto& list = patchInfo.patches;
    std::optional<size_t> found;
    if (!command.writeAll)
    {
        const auto index = EntryHoldingSlot(list, command.scratch.totalSize);
        if (index && list[*index].writePending != 0)
            found = index;
    }
    else
    {
        while (const auto index = EntryHoldingSlot(list, command.writeCursor))
        {
            ++command.writeCursor;
            if (list[*index].writePending != 0)
            {
                found = index;
                break;
            }
        }
    }
    if (!found)
    {
        // Nothing (more) to write: on to the closing Enable Audio.
        command.requestIndex = 2;
        command.replyIndex = 2;
        return;
    }
    if (command.writeAll && command.requestIndex == 2)
    {
        // A patch was just written: send the dump request again for this one.
        --command.replyIndex;
        command.requestIndex = 1;
    }
    fillPatchWrite(command, *found);
}

void TW::fillPatchWrite(Command& command, size_t index)
{
    const auto& entry = patchInfo.patches[index];
    CommandDescription fresh;
    fresh.data = patchDumpData(patchInfo, entry.number, entry.block.get());
    command.description = fresh;
    // Which patch the dump carries: its flag stays until the pedal has taken it, so a dump
    // that is lost or refused leaves the patch to be written again.
    command.scratch.receivedSize = entry.number + 1;
}

void TW::dumpTaken(Command& command)
{
    // Only the answer to the dump itself (the second reply of a write run) means that.
    if (command.replyIndex != 2 || command.scratch.receivedSize == 0)
        return;
    std::lock_guard<std::mutex> lock(dataMutex);
    if (const auto index = EntryHoldingSlot(patchInfo.patches, command.scratch.receivedSize - 1))
        patchInfo.patches[*index].writePending = 0;
    command.scratch.receivedSize = 0;
}

std::vector<unsigned char> TW::patchDumpData(const DevicePatchInfo& info, uint32_t number,
                                             const juce::MemoryBlock* block)
{
    unsigned group = 0;
    unsigned bank = 0;
    unsigned patch = 0;
    if (block == nullptr)
        throw std::runtime_error("ERROR: patch " + std::to_string(number) + " has no data to write");
    if (!info.GroupBankPatch(number, &group, &bank, &patch) || info.patchDataSize == 0)
        throw std::runtime_error("ERROR: no patch numbering from the pedal for patch " + std::to_string(number));
    std::vector<unsigned char> data;
    Utils::Add14_L7(data, group);
    Utils::Add14_L7(data, bank);
    Utils::Add14_L7(data, patch);
    Utils::Add14_L7(data, info.patchDataSize);
    uint32_t crc = 0;
    const juce::MemoryBlock packed = ParsingUtils::ConvertBlockForHardware(block, info.patchDataSize, crc);
    const auto* bytes = static_cast<const unsigned char*>(packed.getData());
    data.insert(data.end(), bytes, bytes + packed.getSize());
    Utils::Add32_L7(data, crc);
    return data;
}

void TW::setEditingPatchFromHw(unsigned int number)
{
    bool autoSave = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        autoSave = globalData.autoSave;
    }
    if (!autoSave)
        ResetCurrentPatchToUnedited();

    int32_t old = -1;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        old = patchInfo.selected;
        patchInfo.selected = static_cast<int32_t>(number);
        patchInfo.preselected = -1;
    }
    editingPatchNumber = number;
    Utils::LogMsg("Patch %u selected", number);

    if (old == static_cast<int32_t>(number))
    {
        updateUneditedPatch();
        return;
    }
    // Runs a command and waits for it: never on the thread that delivers its reply.
    startFollowUp([this] {
        // Without a pedal there is no edit buffer to read; the request would only time out.
        // The state itself, not the virtual accessor: this thread may still be starting
        // while the controller is being destroyed, which waits for it only later.
        if (state.load() != Connected)
            return;
        try
        {
            CommandDescription description;
            description.id = TWCommand::FxEditPatchDump;
            ExecuteCommand(description);
        }
        catch (const std::exception& error)
        {
            Utils::LogMsg("Edit buffer of the selected patch not read: %s", error.what());
            return;
        }
        notifyAsync([](Delegate& d) { d.HwParamsReceived(kHwChangePatchSelected); });
    });
}

// Parameter changes reported by the pedal.

void TW::applyParamChange(const SysExMessage& reply, const Command* run)
{
    uint32_t pos = reply.VarDataIndex();
    const uint8_t kind = reply.BYTE(pos);
    const uint8_t module = reply.BYTE(pos);
    const uint8_t parameter = reply.BYTE(pos);
    const uint32_t value = reply.UINT32_L7(pos);

    const bool embedded = IsEmbedded();
    const uint8_t globalModule = embedded ? 100 : 10;
    const uint8_t nameModule = embedded ? 95 : 9;
    EditCheckOff off(editCheckEnabled);
    int followUp = 0;

    // Asked under dataMutex by each store below, in the step that stores.
    auto overtakenLocked = [this, run, &reply] {
        if (run == nullptr || !echoesAnOvertakenChangeLocked(*run, reply))
            return false;
        Utils::LogMsg("Echo of an overtaken value change ignored");
        return true;
    };

    // Runs `change` on the selected patch under the lock; false without one, or when the
    // message echoes an overtaken change.
    auto onSelected = [this, &overtakenLocked](const std::function<void(DevicePatch&)>& change) {
        std::lock_guard<std::mutex> lock(dataMutex);
        if (overtakenLocked())
            return false;
        const int32_t selected = patchInfo.selected;
        if (selected < 0 || static_cast<size_t>(selected) >= patchInfo.patches.size())
            return false;
        change(patchInfo.patches[static_cast<size_t>(selected)]);
        return true;
    };

    if (module == globalModule)
    {
        followUp = applyGlobalParam(kind, parameter, value, overtakenLocked);
    }
    else if (module == 90 && embedded)
    {
        // Unit on/off. The slot walk and the unit index take the lock themselves.
        const uint8_t unit = GetRealEffectIndex(parameter);
        const bool firstSlot = GetRealUnitIndex(unit, false) == parameter;
        onSelected([&](DevicePatch& patch) {
            if (unit >= patch.units.size())
                return;
            (firstSlot ? patch.units[unit].on : patch.units[unit].secondOn) = value != 0 ? 1 : 0;
        });
    }
    else if (module == nameModule)
    {
        const bool selected = onSelected([&](DevicePatch& patch) {
            const char character = static_cast<char>(value & 0xFF);
            if (parameter < patch.name.size())
                patch.name[parameter] = character;
            else if (patch.name.size() < kNameLength)
                patch.name.push_back(character);
        });
        if (selected)
        {
            notifyAsync([](Delegate& d) { d.PatchListUpdated(); });
            followUp = kHwChangeNameCharacter;
        }
    }
    else
    {
        const uint8_t unit = GetRealEffectIndex(module);
        const uint8_t maxUnits = MaxUnitCount();
        bool refreshTexts = false;
        bool selected = false;
        if (parameter >= 2)
        {
            const size_t p = parameter - 2u;
            bool inRange = false;
            selected = onSelected([&](DevicePatch& patch) {
                inRange = unit < patch.units.size() && p < patch.units[unit].params.size();
                if (inRange && kind == 0)
                    patch.units[unit].params[p] = value;
            });
            if (selected)
            {
                followUp = kHwChangeEffectParam;
                refreshTexts = inRange;
                if (!inRange)
                    Utils::LogMsg("Warning: PrmChange received for invalid index (mod: %d, param: %d)!", module, parameter);
            }
        }
        else if (parameter == 0)
        {
            bool toggled = false;
            bool inRange = false;
            selected = onSelected([&](DevicePatch& patch) {
                inRange = unit < patch.units.size();
                if (!inRange)
                    return;
                auto& target = patch.units[unit];
                const uint32_t tempoUnits = patch.values[DevicePatch::kTempoUnits];
                // DevicePatch::isBitSet would ask the controller for its unit count under this lock.
                if (module >= maxUnits || (module < 32 && ((tempoUnits >> module) & 1u) != 0))
                {
                    target.on = target.on != 0 ? 0 : 1;
                    toggled = true;
                    return;
                }
                const bool secondSlot = module < patch.effectIds.size() && patch.effectIds[module] == 1;
                (secondSlot ? target.secondOn : target.on) = value != 0 ? 1 : 0;
            });
            if (selected && !inRange)
                Utils::LogMsg("Warning: PrmChange received for invalid index (mod: %d, param: %d)!", module, parameter);
            if (selected && inRange && !toggled)
            {
                refreshTexts = true;
                followUp = kHwChangeUnitOnOff;
            }
        }
        if (refreshTexts)
            getFxParamStrings(module, true, 0);
    }

    if (followUp == 0 || kind != 0)
        return;
    auto notice = [followUp](Delegate& d) { d.HwParamsReceived(static_cast<HwChangeType>(followUp)); };
    // Only an effect parameter has work to wait for before its notice; the others go to
    // the delivery thread straight away, in the order the pedal sent them.
    if (followUp != kHwChangeEffectParam)
    {
        notifyAsync(notice);
        return;
    }
    startFollowUp([this, module, notice] {
        getFxParamStrings(module, false, 0);
        notifyAsync(notice);
    });
}

int TW::applyGlobalParam(uint8_t kind, uint8_t parameter, uint32_t value, const std::function<bool()>& overtakenLocked)
{
    const auto byte = static_cast<uint8_t>(value & 0xFF);
    const bool flag = value != 0;
    bool tuner = false;
    int followUp = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        if (overtakenLocked())
            return 0;
        auto& g = globalData;
        DevicePatch* selected = nullptr;
        if (patchInfo.selected >= 0 && static_cast<size_t>(patchInfo.selected) < patchInfo.patches.size())
            selected = &patchInfo.patches[static_cast<size_t>(patchInfo.selected)];

        switch (parameter)
        {
            case 0:
                if (selected != nullptr)
                    selected->values[DevicePatch::kPatchLevel] = value;
                followUp = kHwChangePatchLevel;
                break;
            case 1:
                if (selected != nullptr)
                    for (uint32_t k = 0; k < 5; ++k)
                        selected->values[DevicePatch::kFirstShownUnit + k] = (value + k) & 0xFF;
                followUp = kHwChangeUnitsMoved;
                break;
            case 2:
                if (kind == 1)
                    return 0;
                g.tempo = static_cast<uint16_t>(value);
                followUp = kHwChangeTempo;
                break;
            case 10:
                g.hasFirstPedalResource = flag;
                followUp = kHwChangePedalResources;
                break;
            case 11:
                g.hasSecondPedalResource = flag;
                followUp = kHwChangePedalResources;
                break;
            case 12:
                g.tuner.calibration = byte;
                tuner = true;
                break;
            case 13:
                g.tuner.type = byte;
                tuner = true;
                break;
            case 14:
                g.tuner.flatSteps = byte;
                tuner = true;
                break;
            case 16:
                g.tuner.output = byte;
                tuner = true;
                break;
            case 17:
                g.usbMonitorBalance = byte;
                tuner = true;
                break;
            case 18:
                g.usbRecordingGain = byte;
                tuner = true;
                break;
            case 19:
                g.usbLoopback = byte;
                tuner = true;
                break;
            case 15:
                g.autoSave = flag;
                followUp = kHwChangeAutoSave;
                break;
            case 20: case 21: case 22: case 23: case 24: case 25:
                g.params20to25[parameter - 20u] = byte;
                break;
            case 40:
            case 41:
                g.params40to41[parameter - 40u] = byte;
                break;
            case 50:
                g.param50 = byte;
                break;
            case 54:
                g.param54 = byte;
                break;
            case 70:
                g.param70 = byte;
                break;
            case 30:
            case 31:
                g.params30to31[parameter - 30u] = flag;
                break;
            case 51: case 52: case 53:
                g.params51to53[parameter - 51u] = flag;
                break;
            case 55:
            case 56:
                g.params55to56[parameter - 55u] = flag;
                break;
            case 57: case 58: case 59: case 60: case 61:
                if (selected != nullptr)
                    selected->values[20 + (parameter - 57u)] = value;
                break;
            case 80:
                g.param80 = static_cast<uint16_t>(value);
                followUp = kHwChangePedalResources;
                break;
            case 90:
            case 91:
                g.params90to91[parameter - 90u] = byte;
                followUp = kHwChangeGlobals90;
                break;
            case 92:
                g.param92 = flag;
                followUp = kHwChangeGlobals90;
                break;
            case 93:
                g.param93 = byte;
                followUp = kHwChangeGlobals93;
                break;
            case 95:
                g.param95 = byte;
                followUp = kHwChangeGlobals93;
                break;
            case 94:
                g.param94 = value;
                followUp = kHwChangeGlobals93;
                break;
            case 97:
                g.param97 = value;
                followUp = kHwChangeGlobals93;
                break;
            case 96:
                g.param96 = flag;
                followUp = kHwChangeGlobals93;
                break;
            default:
                Utils::LogMsg("Warning: PrmChange::Other case not handled!");
                break;
        }
    }
    if (tuner)
        notifyAsync([](Delegate& d) { d.TunerUpdated(Delegate::kTunerReading); });
    return followUp;
}
