/*
 * Plays the pedal's side of patch handling: its handlers read or change one shared state of stored
 * blocks, edit buffer and selection. A block travels packed into 7-bit bytes and followed by its
 * CRC-32, which is checked before a received block is taken. Parameter changes alter the edit
 * buffer, and stored slots stay as they are until a dump write or a save. The notice methods build
 * the same messages for changes made at the pedal; they take the mutex themselves and then call
 * the static builders and select, which do not lock.
 */
#include "VirtualPedal/Areas/PatchArea.h"

#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightDeviceDefines.h"
#include "Device/TonewrightMessages.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"
#include "VirtualPedal/Areas/EditBuffer.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/ModesArea.h"
#include "VirtualPedal/Areas/SupportArea.h"
#include "VirtualPedal/PedalNotices.h"
#include "VirtualPedal/VirtualPedal.h"

#include <algorithm>

namespace
{
// Result codes of the pedal's plain answer.
constexpr int kIllegalDataSize = 7;
constexpr int kBadCrc = 8;
constexpr int kIllegalPatchNumber = 10;

// The header ends with the ten-character name at offset 26, so 26 + 10 = 36 is also where the list
// of slot ids begins.
constexpr size_t kHeaderSize = 36;
constexpr size_t kPatchUnitRecordSize = 24;
constexpr size_t kPatchValuesSize = 32;
constexpr uint8_t kNameModule = 9;
constexpr uint8_t kEmbeddedNameModule = 95;
constexpr uint8_t kGlobalModule = 10;
constexpr uint8_t kEmbeddedGlobalModule = 100;
constexpr uint8_t kPatchTempoParameter = 2;
// The edits of the edit buffer.
constexpr uint8_t kWindowParameter = 1;
// The patch level, patch value 7 of the edit buffer.
constexpr uint8_t kPatchLevelParameter = 0;
constexpr uint8_t kEffectParameter = 1;
constexpr uint8_t kAddParameter = 7;
constexpr uint8_t kDeleteParameter = 8;
constexpr uint8_t kMoveParameter = 9;
constexpr uint8_t kFootswitchModule = 90;
constexpr uint8_t kPedalFootswitchA = 91;
constexpr uint8_t kPedalFootswitchB = 92;
constexpr uint8_t kFirstGenerationFootswitch = 3;
constexpr uint8_t kMaxWindowPositions = 7;
// Lies outside the window's positions, so pressFootswitch can tell the amp's own switch from a
// counted one.
constexpr uint32_t kAmpPosition = 17;
constexpr uint32_t kPressed = 1;
constexpr size_t kAmpUnitsValue = 18;

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The tag parameter has five characters because a four-letter literal carries its terminator. The
// size written counts the data alone, without the eight bytes of tag and size.
void appendChunk(Bytes& out, const char (&tag)[5], const Bytes& data)
{
    uint8_t head[8];
    ParsingUtils::Uint32to(ParsingUtils::MakeTag(tag), head);
    ParsingUtils::Uint32to(static_cast<uint32_t>(data.size()), head + 4);
    append(out, head, sizeof(head));
    out.insert(out.end(), data.begin(), data.end());
}

Bytes padded(const std::string& text)
{
    Bytes out(text.begin(), text.end());
    // Rounds up to a multiple of four and fills with zeros: 10 characters become 12, 8 stay 8, and
    // an empty text gives an empty chunk.
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

juce::MidiMessage filledReply(const SysExMessage& pattern, std::vector<unsigned char> data)
{
    // Works on a copy, so the message pattern shared by all replies keeps its placeholders.
    SysExMessage message(pattern);
    return message.PrepareMsg(data);
}

// The packed block and its CRC-32, as dumps carry them.
void appendPackedBlock(std::vector<unsigned char>& data, const Bytes& block)
{
    // Packing adds one byte for each started group of seven: 512 bytes need 512 + 74 = 586. Only
    // the length that Convert87 returns is sent.
    std::vector<unsigned char> packed(block.size() + (block.size() + 6) / 7);
    const uint32_t length = block.empty() ? 0 : VelkDevice::Convert87(packed.data(), block.data(), block.size());
    data.insert(data.end(), packed.begin(), packed.begin() + length);
    Utils::Add32_L7(data, VelkDevice::CalcCrc32(block.data(), block.size()));
}

// The block packed in `bytes` from `pos` to the five CRC bytes at the end; false when
// the CRC does not match.
bool unpackChecked(const std::vector<unsigned char>& bytes, size_t pos, Bytes& block)
{
    // The five CRC bytes must be there before their number is subtracted, or the unsigned packed
    // size would wrap around.
    if (bytes.size() < pos + 5)
        return false;
    const size_t packed = bytes.size() - 5 - pos;
    // The buffer starts at the packed size, which is enough because unpacking makes the data
    // shorter, and is then cut to the length Convert78 returns.
    block.assign(packed, 0);
    block.resize(packed > 0 ? VelkDevice::Convert78(block.data(), bytes.data() + pos, packed) : 0);
    const auto* crcBytes = bytes.data() + bytes.size() - 5;
    uint32_t crc = 0;
    // Four bytes give bits 0 to 27, lowest first, and the fifth supplies the last four bits. The
    // sum is taken over the unpacked block, as in appendPackedBlock.
    for (int i = 0; i < 4; ++i)
        crc |= static_cast<uint32_t>(crcBytes[i] & 0x7F) << (7 * i);
    crc |= static_cast<uint32_t>(crcBytes[4] & 0x0F) << 28;
    return crc == VelkDevice::CalcCrc32(block.data(), block.size());
}
} // namespace

PedalPatches::PedalPatches()
{
    // Shown as bank-patch: banks "01" to "25", patches "A" to "D" within a bank.
    bankDisplay.first = 1;
    // Two decimal digits for the bank and one letter for the patch: patch 57 is bank index 14,
    // patch index 1, shown as "15" and "B".
    bankDisplay.format = { 1, 1, 0, 0 };
    patchDisplay.first = 0;
    patchDisplay.format = { 2, 0, 0, 0 };

    struct Named
    {
        const char* name;
        const char* memo;
        std::vector<uint32_t> slots;
    };
    const Named named[] = {
        { "Clean Sky", "Chorus and hall", { 0x01000010, 0x03000012, 0x08000020 } },
        { "Crunch 1", "Edge of breakup", { 0x02000011, 0x04000013, 1 } },
        { "Lead Drive", "Solo boost", { 0x02000014, 0x05000015, 0x07000016 } },
        { "Ambient IR", "Cab IR and delay", { 0x1B000010, 0x07000017 } },
        { "Funk Wah", "Auto wah", { 0x06000018, 0x01000010 } },
        { "Doom Fuzz", "Octave fuzz", { 0x02000019, 1, 0x08000020 } },
        { "Slapback", "Rockabilly echo", { 0x0700001A } },
        { "Acoustic", "Piezo sim", { 0x0900001B, 0x08000020 } },
    };
    const size_t count = 100;
    for (size_t i = 0; i < count; ++i)
    {
        PedalPatchFields fields;
        if (i < std::size(named))
        {
            fields.name = named[i].name;
            fields.memo = named[i].memo;
            fields.slotIds = named[i].slots;
        }
        else
        {
            fields.name = "Empty";
        }
        // Every patch gets nine slots, with the unused ones holding id 0, so SlotCount-style
        // limits are the same for named and empty patches.
        fields.slotIds.resize(9, 0);
        memory.push_back(PatchArea::MakeBlock(fields, blockSize));
    }
    // Matches the initial selection of 0, so the pedal starts out playing the patch it reports as
    // selected.
    editBuffer = memory[0];
}

PatchArea::PatchArea(ModesArea& modesArea, SupportArea& supportArea)
    : PedalStateArea("patches"), modes(modesArea), support(supportArea)
{
    Answer(Messages::Patch_AdvancedInfoReq, [this](const PedalRequest&) { return Replies { InfoReply(state) }; });

    // Success is answered by the dump alone, failure by a plain result. A code already set on the
    // request takes precedence over the illegal patch number.
    Answer(Messages::Patch_AdvancedDumpReq, [this](const PedalRequest& request) {
        const auto& b = request.message.bytes;
        const uint32_t number = state.Number(field14(b, 4), field14(b, 6), field14(b, 8));
        if (request.resultCode != 0 || number >= state.memory.size())
            return Replies { VirtualPedal::Respondence(request.resultCode != 0 ? request.resultCode : kIllegalPatchNumber) };
        return Replies { DumpMessage(state, number, state.memory[number]) };
    });

    Answer(Messages::Patch_AdvancedDumpRep, [this](const PedalRequest& request) {
        const int result = request.resultCode != 0 ? request.resultCode : store(request);
        return Replies { VirtualPedal::Respondence(result) };
    });

    // Loads the patch into the edit buffer; the host expects no answer.
    Answer(Messages::Patch_SelectPatch, [this](const PedalRequest& request) {
        // The packed block starts at byte 4. A failed request or a wrong CRC leaves the edit
        // buffer as it was, and the host is not told.
        Bytes block;
        if (request.resultCode == 0 && unpackChecked(request.message.bytes, 4, block))
            state.editBuffer = std::move(block);
        return Replies {};
    });

    // Selection: bank select MSB and LSB, then the program change selects; each is echoed.
    Answer(Messages::Patch_SelectedBankMSB, [this](const PedalRequest& request) {
        state.bankMsb = request.message.bytes[2];
        return Replies { request.raw };
    });
    Answer(Messages::Patch_SelectedBankLSB, [this](const PedalRequest& request) {
        state.bankLsb = request.message.bytes[2];
        return Replies { request.raw };
    });
    // The bank bytes must have arrived earlier and stay in force for later program changes. With
    // MSB 0, LSB 14 and program 1 the number is 14 * 4 + 1 = 57. A number outside the memory is
    // still echoed, but select ignores it.
    Answer(Messages::Patch_SelectedProgram, [this](const PedalRequest& request) {
        const uint32_t bank = (static_cast<uint32_t>(state.bankMsb) << 7) + state.bankLsb;
        select(bank * state.patchesPerBank + request.message.bytes[1]);
        return Replies { request.raw };
    });
    Answer(Messages::Patch_GetSelected, [this](const PedalRequest&) { return Selection(state, state.selected); });

    Answer(Messages::FX_EditPatchDumpReq, [this](const PedalRequest&) {
        // A dump fetched by the host becomes its unedited state.
        return Replies { EditBufferDump(1, state.editBuffer) };
    });

    // Stores the edit buffer into a slot and answers with the stored patch and the
    // selection of that slot.
    Answer(Messages::Patch_Save, [this](const PedalRequest& request) {
        // Group, bank and patch sit one byte further on here than in the dump request.
        const auto& b = request.message.bytes;
        const uint32_t number = state.Number(field14(b, 5), field14(b, 7), field14(b, 9));
        if (request.resultCode != 0 || number >= state.memory.size())
            return Replies { VirtualPedal::Respondence(request.resultCode != 0 ? request.resultCode : kIllegalPatchNumber) };
        state.memory[number] = state.editBuffer;
        // Brings the copy to the block size, filling with zeros, so a slot keeps the fixed length
        // that the patch information announces. The edit buffer itself is not resized.
        state.memory[number].resize(state.blockSize, 0);
        // Nothing has to be loaded after this change of selection, because the edit buffer already
        // holds what the slot now contains.
        state.selected = number;
        Replies replies { DumpMessage(state, number, state.memory[number]) };
        for (auto& message : Selection(state, number))
            replies.push_back(message);
        return replies;
    });

    // The name and global changes are applied and echoed; other changes belong to the
    // editing of effect units.
    auto change = [this](const PedalRequest& request) {
        const auto& b = request.message.bytes;
        const uint8_t module = b[6];
        const uint8_t parameter = b[7];
        // The flags are read on each change rather than once in the constructor, so a later change
        // in the support area takes effect. The 0x2 bit decides the module numbers for name and
        // globals; the position of the first set bit decides the generation.
        const auto patchFlags = support.Get().patch.flags;
        const bool embedded = (patchFlags & 0x2) != 0;
        if (module == (embedded ? kEmbeddedNameModule : kNameModule))
        {
            // The ten name characters occupy header bytes 26 to 35. A character is split into its
            // low seven bits and a top bit: 0x49 followed by 1 gives 0xC9. A parameter of 10 or
            // more, or a buffer shorter than the header, changes nothing but is echoed all the
            // same.
            if (parameter < 10 && state.editBuffer.size() >= kHeaderSize)
                state.editBuffer[26 + parameter] = b[8] | static_cast<uint8_t>((b[9] & 1) << 7);
            return Replies { request.raw };
        }
        const bool second = ParsingUtils::GetFirstBitPosition(patchFlags) != 0;
        uint32_t pos = 8;
        const uint32_t value = request.message.UINT32_L7(pos);
        // Global values are kept where the effect side's global data can be read back.
        if (module == (embedded ? kEmbeddedGlobalModule : kGlobalModule) && globals != nullptr && b.size() >= 13)
            globals->StoreGlobalParam(parameter, value);
        return edit(module, parameter, value, embedded, second, request.raw);
    };
    // Both change messages share one handler; the generation is taken from the support flags, not
    // from which of the two messages arrived.
    Answer(Messages::Patch_ChangeParam, change);
    Answer(Messages::Patch_ChangeParam2, change);

    Answer(Messages::EnterTuner, [this](const PedalRequest&) {
        state.tunerOn = true;
        return Replies {};
    });
    Answer(Messages::LeaveTuner, [this](const PedalRequest&) {
        state.tunerOn = false;
        return Replies {};
    });
}

// Tries the global module first, then the footswitch modules, and finally takes the module as a
// slot number. The reply tells the host what happened: an echo for a global value, the whole
// buffer when the chain or an effect changed, and nothing for footswitches and ordinary unit
// parameters.
PedalArea::Replies PatchArea::edit(uint8_t module, uint8_t parameter, uint32_t value, bool embedded,
                                   bool secondGeneration, const juce::MidiMessage& raw)
{
    // Works directly on the state's edit buffer, which is why the dumps below already contain the
    // edit just made.
    EditBuffer buffer(state.editBuffer);
    const uint8_t global = embedded ? kEmbeddedGlobalModule : kGlobalModule;
    const bool footswitchModule = module == kFootswitchModule && (embedded || secondGeneration);
    // A second-generation pedal takes a move on module 100 whatever its form.
    const bool chainEdit = parameter == kAddParameter || parameter == kDeleteParameter || parameter == kMoveParameter;
    if (module == global || (secondGeneration && module == kEmbeddedGlobalModule && chainEdit))
    {
        switch (parameter)
        {
            case kWindowParameter:
                buffer.SetWindowTop(value);
                return Replies { raw };
            case kPatchLevelParameter:
            {
                // The values are read, changed and written back as a whole, so the other patch
                // values keep what they had.
                auto values = buffer.Values();
                values[DevicePatch::kPatchLevel] = value;
                buffer.SetValues(values);
                return Replies { raw };
            }
            case kAddParameter:
            case kDeleteParameter:
            case kMoveParameter:
                if (parameter == kAddParameter)
                    buffer.AddUnit(value);
                else if (parameter == kDeleteParameter)
                    buffer.DeleteUnit(value);
                else
                    buffer.MoveUnit(value & 0x7F, (value >> 7) & 0x7F);
                return Replies { EditBufferDump(0, state.editBuffer) };
            // Other global parameters, such as the tempo (2), leave the edit buffer untouched and
            // are echoed further down.
            default:
                break;
        }
        // The first generation's footswitches share the module with the global values.
        if (!secondGeneration && parameter >= kFirstGenerationFootswitch
            && parameter < kFirstGenerationFootswitch + kMaxWindowPositions)
        {
            // Each footswitch message is recorded, whatever its value, but only the value 1 acts
            // on a unit.
            state.footswitches.push_back({ module, parameter, value });
            if (value == kPressed)
                pressFootswitch(parameter - kFirstGenerationFootswitch);
            return Replies {};
        }
        return Replies { raw };
    }
    if (footswitchModule)
    {
        state.footswitches.push_back({ module, parameter, value });
        if (value == kPressed)
            pressFootswitch(parameter);
        return Replies {};
    }
    if ((module == kPedalFootswitchA || module == kPedalFootswitchB) && secondGeneration && !embedded)
    {
        state.footswitches.push_back({ module, parameter, value });
        // Here the parameter is the slot itself, not a position in the window, so it needs no
        // search, only a check against the slot count.
        if (value == kPressed && parameter < buffer.SlotCount())
        {
            // Going to the unit's start lets either slot of a two-slot unit switch it. Value 0 of
            // the record is its on state, which is flipped.
            const uint32_t start = buffer.UnitStart(parameter);
            buffer.SetUnitValue(start, 0, buffer.Record(start)[0] != 0 ? 0 : 1);
        }
        return Replies {};
    }
    // A module number that is no slot of this patch falls through and is dropped without a reply.
    if (module < buffer.SlotCount())
    {
        buffer.SetUnitValue(module, parameter, value);
        // A new effect changes the whole unit: the host gets the buffer back.
        if (parameter == kEffectParameter)
            return Replies { EditBufferDump(0, state.editBuffer) };
    }
    return Replies {};
}

// Finds the slot that a switch position stands for, then flips the on state of its unit. The slot
// count serves as "not found", so a position past the end of the chain, or the amp position in a
// patch without an amp, does nothing.
void PatchArea::pressFootswitch(uint32_t position)
{
    EditBuffer buffer(state.editBuffer);
    const auto values = buffer.Values();
    const uint32_t amps = values[kAmpUnitsValue];
    const uint32_t count = buffer.SlotCount();
    // Bit k of the amp value marks slot k. The limit of 32 keeps the shift within the width of the
    // word.
    auto isAmp = [amps](uint32_t slot) { return slot < 32 && ((amps >> slot) & 1u) != 0; };
    uint32_t slot = count;
    if (position == kAmpPosition)
    {
        // Stops at the first marked slot, since the condition fails as soon as slot differs from
        // count.
        for (uint32_t s = 0; s < count && slot == count; ++s)
            slot = isAmp(s) ? s : count;
    }
    else
    {
        // Positions count the window's slots from its top; the amp unit has a footswitch
        // of its own and takes no position.
        uint32_t left = position;
        // With the top at slot 2 and the amp in slot 3, position 0 is slot 2 and position 1 is
        // slot 4. The test uses the unit's start, so the second slot of an amp is passed over too.
        for (uint32_t s = values[8]; s < count; ++s)
        {
            if (isAmp(buffer.UnitStart(s)))
                continue;
            if (left-- == 0)
            {
                slot = s;
                break;
            }
        }
    }
    if (slot >= count)
        return;
    const uint32_t start = buffer.UnitStart(slot);
    buffer.SetUnitValue(start, 0, buffer.Record(start)[0] != 0 ? 0 : 1);
}

// Low seven bits come first: the bytes 0x00 0x04 give 4 * 128 = 512. The caller must make sure
// that both bytes exist.
unsigned PatchArea::field14(const std::vector<unsigned char>& bytes, size_t pos)
{
    return static_cast<unsigned>((bytes[pos] & 0x7F) | ((bytes[pos + 1] & 0x7F) << 7));
}

// Checks in a fixed order: message length, CRC, block size, then slot number. Nothing is changed
// until the checks that apply have passed, so a refused write leaves both memory and edit buffer
// as they were.
int PatchArea::store(const PedalRequest& request)
{
    const auto& b = request.message.bytes;
    // group, bank, patch and size (14 bits each), the packed block, its CRC-32.
    if (b.size() < 4 + 8 + 5)
        return kIllegalDataSize;
    const uint32_t number = state.Number(field14(b, 4), field14(b, 6), field14(b, 8));
    const unsigned size = field14(b, 10);
    Bytes block;
    if (!unpackChecked(b, 12, block))
        return kBadCrc;
    // The size must agree both with the length the message states and with the pedal's block size;
    // a shorter block is refused, not padded.
    if (block.size() != size || size != state.blockSize)
        return kIllegalDataSize;
    // With its controls locked the pedal takes the patch into the edit buffer.
    if (!modes.Get().uiEnabled)
    {
        // Returns before the slot number is checked, because no slot is written: in this state a
        // number beyond the memory is accepted as well.
        state.editBuffer = std::move(block);
        return 0;
    }
    if (number >= state.memory.size())
        return kIllegalPatchNumber;
    // Replaces the slot only. If it is the selected one, the edit buffer goes on holding the old
    // patch until the patch is selected again or Restarted runs.
    state.memory[number] = std::move(block);
    return 0;
}

// Takes no lock: ChoosePatch and Restarted call it while holding the mutex, and locking that again
// here would deadlock. An unknown number keeps the old selection and edit buffer.
void PatchArea::select(uint32_t number)
{
    if (number >= state.memory.size())
        return;
    state.selected = number;
    state.editBuffer = state.memory[number];
}

// Lays the block out as header, slot ids, two memo chunks, unit records and patch values. With
// nine slots and a 16-byte memo that makes 36 + 36 + 24 + 24 + 224 + 40 = 384 bytes, which then
// grow to the requested size.
std::vector<uint8_t> PatchArea::MakeBlock(const PedalPatchFields& fields, size_t size)
{
    const auto slots = static_cast<uint32_t>(fields.slotIds.size());
    Bytes block(kHeaderSize, 0);
    std::copy_n("PTCF", 4, block.begin());
    ParsingUtils::Uint32to(0x2, block.data() + 8); // second generation, embedded form
    ParsingUtils::Uint32to(slots, block.data() + 12);
    ParsingUtils::Uint32to(0x1, block.data() + 16); // support mask, low word
    ParsingUtils::WriteString(fields.name, block.data() + 26, 10);
    for (uint32_t id : fields.slotIds)
    {
        uint8_t word[4];
        ParsingUtils::Uint32to(id, word);
        append(block, word, sizeof(word));
    }

    appendChunk(block, "TXE1", padded(fields.memo));
    appendChunk(block, "TXJ1", padded(fields.memo));

    Bytes records(slots * kPatchUnitRecordSize, 0);
    for (uint32_t slot = 0; slot < slots; ++slot)
    {
        // Ids 0 and 1 name no effect of their own, so their records are switched off and have zero
        // parameters; the id itself is still stored.
        const uint32_t id = fields.slotIds[slot];
        // On, the id, then parameters at mid-scale.
        std::vector<uint32_t> values { id > 1 ? 1u : 0u, id };
        // A record has 21 values: the on state, the id and 19 parameters. They are bit-packed into
        // 24 bytes by the unit table.
        values.resize(21, id > 1 ? 50u : 0u);
        ParsingUtils::CompressDataArray(records.data() + slot * kPatchUnitRecordSize, kPatchUnitRecordSize, values.data(),
                                        static_cast<uint32_t>(values.size()), UNIT_COMP_BIT_TABLE);
    }
    appendChunk(block, "EDTB", records);

    std::vector<uint32_t> values(TOTAL_COMP_BIT_TABLE_GEN2.size(), 0);
    values[DevicePatch::kPatchLevel] = fields.level;
    for (uint32_t k = 0; k < 5; ++k)
        values[DevicePatch::kFirstShownUnit + k] = k;
    // Applied after the defaults, so an entry can override the level or the shown units. An index
    // beyond the table is ignored.
    for (const auto& [index, value] : fields.values)
        if (index < values.size())
            values[index] = value;
    Bytes packedValues(kPatchValuesSize, 0);
    ParsingUtils::CompressDataArray(packedValues.data(), packedValues.size(), values.data(),
                                    static_cast<uint32_t>(values.size()), TOTAL_COMP_BIT_TABLE_GEN2);
    appendChunk(block, "PRM2", packedValues);

    // Written once all chunks are in place and before the padding, so the header states the used
    // length, for example 384, and not 512. A requested size that is too small does not shorten
    // the block.
    ParsingUtils::Uint32to(static_cast<uint32_t>(block.size()), block.data() + 4);
    if (size > block.size())
        block.resize(size, 0);
    return block;
}

juce::MidiMessage PatchArea::InfoReply(const PedalPatches& patches)
{
    // The device byte first: it fills the template's placeholder.
    std::vector<unsigned char> data { 0x00 };
    Utils::Add14_L7(data, static_cast<unsigned>(patches.memory.size()));
    Utils::Add14_L7(data, patches.blockSize);
    Utils::Add14_L7(data, patches.patchesPerGroup);
    Utils::Add14_L7(data, patches.patchesPerBank);
    data.push_back(patches.numberingMode);
    for (const auto* display : { &patches.patchDisplay, &patches.bankDisplay, &patches.groupDisplay })
    {
        data.push_back(display->first);
        data.insert(data.end(), display->format.begin(), display->format.end());
    }
    return filledReply(Messages::Patch_AdvancedInfoRep, data);
}

juce::MidiMessage PatchArea::DumpMessage(const PedalPatches& patches, uint32_t number, const std::vector<uint8_t>& block)
{
    std::vector<unsigned char> data;
    const unsigned perGroup = patches.patchesPerGroup;
    const unsigned perBank = patches.patchesPerBank;
    // Splits the number from the largest unit down: 57 with 100 per group and 4 per bank gives
    // group 0, bank 14, patch 1. A size of zero means that level is not used, and its field is
    // sent as 0.
    const unsigned rest = perGroup != 0 ? number % perGroup : number;
    Utils::Add14_L7(data, perGroup != 0 ? number / perGroup : 0u);
    Utils::Add14_L7(data, perBank != 0 ? rest / perBank : 0u);
    Utils::Add14_L7(data, perBank != 0 ? rest % perBank : rest);
    Utils::Add14_L7(data, static_cast<unsigned>(block.size()));
    appendPackedBlock(data, block);
    return filledReply(Messages::Patch_AdvancedDumpRep, data);
}

juce::MidiMessage PatchArea::EditBufferDump(uint8_t flag, const std::vector<uint8_t>& block)
{
    // The device byte comes first, then the flag: 1 when the host asked for the dump, 0 when an
    // edit caused it.
    std::vector<unsigned char> data { 0x00, flag };
    Utils::Add14_L7(data, static_cast<unsigned>(block.size()));
    appendPackedBlock(data, block);
    return filledReply(Messages::FX_EditPatchDumpRep, data);
}

std::vector<juce::MidiMessage> PatchArea::Selection(const PedalPatches& patches, uint32_t number)
{
    // The minimum of 1 avoids a division by zero when the pedal has no banks. Patch 57 gives bank
    // 14 and program 1, which the program change handler turns back into 57.
    const unsigned perBank = std::max<unsigned>(patches.patchesPerBank, 1);
    const unsigned bank = number / perBank;
    return {
        filledReply(Messages::Patch_SelectedBankMSB, { static_cast<unsigned char>((bank >> 7) & 0x7F) }),
        filledReply(Messages::Patch_SelectedBankLSB, { static_cast<unsigned char>(bank & 0x7F) }),
        filledReply(Messages::Patch_SelectedProgram, { static_cast<unsigned char>(number % perBank) }),
    };
}

juce::MidiMessage PatchArea::StoredPatchNotice(uint32_t number) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (number >= state.memory.size())
        return juce::MidiMessage();
    return DumpMessage(state, number, state.memory[number]);
}

juce::MidiMessage PatchArea::EditBufferNotice(uint8_t flag) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return EditBufferDump(flag, state.editBuffer);
}

// Only describes the given number; the pedal's own selection does not change and the number is not
// checked against the memory.
std::vector<juce::MidiMessage> PatchArea::SelectionNotice(uint32_t number) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return Selection(state, number);
}

juce::MidiMessage PatchArea::ParamChangeNotice(bool secondGeneration, uint8_t kind, uint8_t module, uint8_t parameter,
                                               uint32_t value)
{
    std::vector<unsigned char> data { kind, module, parameter };
    Utils::Add32_L7(data, value);
    return filledReply(secondGeneration ? Messages::Patch_ChangeParam2 : Messages::Patch_ChangeParam, data);
}

std::vector<juce::MidiMessage> PatchArea::ChoosePatch(uint32_t number)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Tested here as well as in select, which would ignore the number silently and leave a
    // selection to be announced that never took place.
    if (number >= state.memory.size())
        return {};
    select(number);
    return Selection(state, number);
}

void PatchArea::Restarted()
{
    std::lock_guard<std::mutex> lock(mutex);
    select(state.selected);
}

juce::MidiMessage PatchArea::ChooseTempo(uint16_t bpm)
{
    // Uses the same flag tests as the change handler, so the notice carries the module number and
    // message form that the host would use itself.
    const auto flags = support.Get().patch.flags;
    const bool embedded = (flags & 0x2) != 0;
    const bool second = ParsingUtils::GetFirstBitPosition(flags) != 0;
    // Without an effects area the tempo is kept nowhere; the notice is sent regardless.
    if (globals != nullptr)
        globals->StoreGlobalParam(kPatchTempoParameter, bpm);
    return ParamChangeNotice(second, 0, embedded ? kEmbeddedGlobalModule : kGlobalModule, kPatchTempoParameter, bpm);
}

juce::MidiMessage PatchArea::SwitchTuner(bool on)
{
    Change([on](PedalPatches& patches) { patches.tunerOn = on; });
    return on ? PedalNotices::TunerOn() : PedalNotices::TunerOff();
}

std::vector<juce::MidiMessage> PatchArea::TunerReading(uint8_t noteIndex, uint8_t cents) const
{
    if (!Get().tunerOn)
        return {};
    return { PedalNotices::TunerNote(noteIndex), PedalNotices::TunerCents(cents) };
}

uint32_t PatchArea::EditBufferValue(uint32_t slot, uint32_t index) const
{
    // Reads from a copy of the edit buffer, so the lookup leaves the pedal's own buffer alone.
    auto block = Get().editBuffer;
    EditBuffer buffer(block);
    if (!buffer.WellFormed() || slot >= buffer.SlotCount())
        return 0;
    // Starts from the unit's first slot, so asking for the second slot of a two-slot unit gives
    // the values of that same unit.
    const auto record = buffer.Record(buffer.UnitStart(slot));
    return index < record.size() ? record[index] : 0;
}
