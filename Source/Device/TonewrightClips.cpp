/*
 * Moves runs of effect slots between the selected patch, a clip in memory and a clip file. Saving
 * cuts whole unit records out of the patch block and pairs them with ids; reading decodes a file
 * and looks its ids up as effect records, which the compatibility, slot and load checks then walk.
 * Pasting makes room, splices records and ids into a copy of the block, moves the slot masks and
 * decodes the result before storing it. It tests only the clip's shape, so a caller that wants the
 * other checks runs them first. Positions come in two counts, units and slots, and a unit can take
 * more than one slot.
 */
#include "Device/ClipFile.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Server/ServerConnection.h"
#include "Utils/EffectSnapshot.h"
#include "Utils/FileReplace.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Clips: cutting slots out of the selected patch into a clip file, reading clip files back,
// the rules for what may go into which slot, and pasting a clip into the selected patch.
//
// The patch is always worked on as a copy taken under dataMutex: the checks below ask the
// controller (through DeviceFacts) for effect records, which must not happen under that
// lock, and a paste is only stored back when the same patch is still selected.

namespace
{
constexpr uint32_t kUnitRecordsTag = ParsingUtils::MakeTag("EDTB");
constexpr uint32_t kValuesGen1Tag = ParsingUtils::MakeTag("PPRM");
constexpr uint32_t kValuesGen2Tag = ParsingUtils::MakeTag("PRM2");
// Chunks follow the fixed header and the name.
constexpr uint32_t kChunkSearchStart = 40;
// A paste raises this field by every byte it inserts, records and ids alike.
constexpr size_t kTotalSizeOffset = 4;
constexpr size_t kSlotCountOffset = 12;
// The table holds four bytes per slot, so the id of slot 3 stands at 36 + 4 * 3 = 48.
constexpr size_t kSlotIdsOffset = 36;
// Fills the id list at the second slot of a two-slot unit. It names no effect, so the record
// lookup and the resource marking both skip it.
constexpr uint32_t kSecondSlotId = 1;
constexpr uint32_t kInvalidId = 0xFFFFFFFF;
constexpr size_t kGen1ValueCount = 12;
constexpr size_t kGen1ValueBytes = 12;
constexpr size_t kGen2ValueBytes = 32;
// Of the 32 bytes packed for the second generation only the first 26 go into the chunk; whatever
// follows them there stays as it was.
constexpr size_t kGen2ValuesCopied = 26;

// The top byte of an effect id. It decides which shared resource of the patch an effect takes, and
// so which rule in CanInsertEffect applies to it.
enum Category : uint32_t
{
    kAmpCategory = 0x04,
    kPedalCategory = 0x0B,
    kSndRtnCategory = 0x1A,
    kTempoCategory = 0x1E,
    kLooperCategory = 0x1F,
};

uint32_t categoryOf(uint32_t id)
{
    return id >> 24;
}

// The slot at which unit `unit` begins (units past the last count as the end).
uint8_t firstSlotOfUnit(const DevicePatch& patch, size_t unit)
{
    // A unit's type is the number of slots it takes beyond the first. With types 0, 1, 0 unit 2
    // begins at slot 3: one slot for unit 0 and two for unit 1.
    const size_t count = std::min(unit, patch.units.size());
    uint8_t slot = 0;
    for (size_t i = 0; i < count; ++i)
        slot = static_cast<uint8_t>(slot + 1 + patch.units[i].type);
    return slot;
}

uint32_t bitAt(size_t position)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so a position past the mask gives
    // no bit at all.
    return position < 32 ? (1u << position) : 0;
}

// Moves the bits for slots at and above `from` up by `by`.
uint32_t shiftSlotBits(uint32_t value, size_t from, size_t by)
{
    // With value 1011 (binary), from 1 and by 2, the upper bits 1010 become 101000 and the low bit
    // stays, giving 101001. Both shifts are guarded against counts of 32 and more, and bits pushed
    // beyond bit 31 are lost.
    const uint32_t high = from < 32 ? (0xFFFFFFFFu << from) : 0;
    const uint32_t moved = by < 32 ? ((value & high) << by) : 0;
    return moved | (value & ~high);
}

// The send/return groups (patch values 14 to 17) that a pasted send/return module takes.
void markSndRtnGroups(std::array<uint32_t, DevicePatch::kValueCount>& values, uint32_t id, uint32_t bit)
{
    // One id can stand in several lists and then marks each of those groups: 0x1A000013 is in the
    // first list only, while 0x1A000012 is in all four. The order of the lists matters, since list
    // g belongs to the patch value kSndRtnGroup0 + g.
    static const std::vector<uint32_t> groups[4] = {
        { 0x1A000010, 0x1A000012, 0x1A000013, 0x1A000015, 0x1A000020, 0x1A000023 },
        { 0x1A000011, 0x1A000012, 0x1A000014, 0x1A000015 },
        { 0x1A000010, 0x1A000012, 0x1A000016, 0x1A000018, 0x1A000020, 0x1A000026 },
        { 0x1A000011, 0x1A000012, 0x1A000017, 0x1A000018 },
    };
    for (size_t g = 0; g < 4; ++g)
        if (std::find(groups[g].begin(), groups[g].end(), id) != groups[g].end())
            values[DevicePatch::kSndRtnGroup0 + g] |= bit;
}

void add32(juce::MemoryBlock& block, size_t offset, uint32_t amount)
{
    // There is no bounds check here: the caller must know that four bytes exist at the offset.
    auto* p = static_cast<unsigned char*>(block.getData()) + offset;
    ParsingUtils::Uint32to(ParsingUtils::Uint32at(p) + amount, p);
}

// Writes the patch values back into the values chunk of the block; a missing chunk is
// left alone. Only the bytes that the packed values occupy are replaced.
void writeValues(juce::MemoryBlock& block, const DevicePatch& patch, bool secondGeneration)
{
    // The generation picks the tag, the bit table, the number of values packed and the number of
    // bytes copied, and these four must agree.
    unsigned char packed[kGen2ValueBytes] = {};
    const uint32_t tag = secondGeneration ? kValuesGen2Tag : kValuesGen1Tag;
    size_t bytes = 0;
    if (secondGeneration)
    {
        ParsingUtils::CompressDataArray(packed, kGen2ValueBytes, patch.values.data(), DevicePatch::kValueCount,
                                        TOTAL_COMP_BIT_TABLE_GEN2);
        bytes = kGen2ValuesCopied;
    }
    else
    {
        ParsingUtils::CompressDataArray(packed, kGen1ValueBytes, patch.values.data(), kGen1ValueCount,
                                        TOTAL_COMP_BIT_TABLE_GEN1);
        bytes = kGen1ValueBytes;
    }
    uint32_t size = 0;
    uint32_t offset = 0;
    unsigned char* data = ParsingUtils::FindChunk(block, kChunkSearchStart, tag, size, &offset);
    if (data == nullptr)
        return;
    // The copy is held to the chunk's stated size and to the end of the block, so a short or
    // cut-off chunk takes only the leading bytes and the chunk after it is not touched.
    const size_t room = std::min<size_t>(size, block.getSize() - offset);
    std::memcpy(data, packed, std::min(bytes, room));
}
} // namespace

// Returns the file it was given whether or not the write succeeded; a failure shows only in the
// log.
juce::File TW::SaveClipboardFile(juce::File file, ClipboardData& clip)
{
    const juce::MemoryBlock bytes = ClipFile::Encode(clip);
    if (!FileReplace::Write(file, [&bytes](juce::FileOutputStream& out) { return out.write(bytes.getData(), bytes.getSize()); }))
        Utils::LogMsg("Clip file not written: %s", file.getFullPathName().toRawUTF8());
    return file;
}

// Takes a half-open range of units: first is included, end is not. An empty File means that no
// patch with a block was selected.
juce::File TW::SaveClipboardFile(juce::File file, std::string name, uint8_t first, uint8_t end)
{
    DevicePatch patch;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        const DevicePatch* selected = selectedPatchLocked();
        if (selected == nullptr || selected->block == nullptr)
            return {};
        patch = *selected;
    }

    ClipboardData clip;
    // The clip carries the support bits of the patch it came from, which HasIncompatibleEffects
    // later compares with those of the connected pedal.
    clip.supportFlags = patch.support.flags;
    clip.supportMask = patch.support.mask;
    clip.name = std::move(name);

    // Unit records are counted in slots, so the unit range is turned into a slot range first. With
    // types 0, 1, 0, units 1 to 2 (end 3) cover slots 1 to 3.
    const uint8_t firstSlot = firstSlotOfUnit(patch, first);
    const uint8_t endSlot = firstSlotOfUnit(patch, end);
    uint32_t size = 0;
    uint32_t offset = 0;
    const unsigned char* records = ParsingUtils::FindChunk(*patch.block, kChunkSearchStart, kUnitRecordsTag, size, &offset);
    if (records != nullptr && patch.slotCount != 0)
    {
        // The record size is derived, not assumed: a chunk of 400 bytes for 4 slots would give
        // records of 100 bytes, with slot 2 at byte 200.
        const size_t recordSize = size / patch.slotCount;
        // A chunk that claims more than the block holds is read only as far as it goes.
        const size_t inside = std::min<size_t>(size, patch.block->getSize() - offset);
        // Only whole records are taken: slot k counts only if its last byte, just before (k + 1) *
        // recordSize, still lies inside. A chunk smaller than its slot count gives a record size
        // of 0 and no records.
        for (size_t k = firstSlot; recordSize != 0 && k < endSlot && (k + 1) * recordSize <= inside; ++k)
            clip.unitRecords.emplace_back(records + k * recordSize, recordSize);
    }
    // The ids come from the unit records themselves, so a module unknown here keeps its
    // place instead of moving the ids after it up.
    for (size_t j = first; j < end && j < patch.units.size(); ++j)
    {
        clip.effectIds.push_back(patch.units[j].effectId);
        // The marker keeps the ids in step with the records, one per slot. InsertClipboard turns
        // down a clip in which the two counts differ.
        if (patch.units[j].type != 0)
            clip.effectIds.push_back(kSecondSlotId);
    }
    return SaveClipboardFile(file, clip);
}

bool TW::ReadClipboardFile(juce::File file, ClipboardData& out)
{
    if (!file.existsAsFile())
        return false;
    // Read on the message thread, again on every effects update: a file larger than any
    // clip is not read at all.
    juce::MemoryBlock data;
    // An empty file is turned down here too, before the decoder sees it.
    if (Utils::ReadFileUpTo(file, ClipFile::kMaxFileSize, data) != Utils::FileRead::Read || data.getSize() == 0)
        return false;
    // Remembers how many ids the clip already had, so that the lookup below adds no second record
    // for them.
    const size_t firstId = out.effectIds.size();
    if (!ClipFile::Decode(data.getData(), data.getSize(), out))
    {
        Utils::LogMsg("Not a clip file: %s", file.getFullPathName().toRawUTF8());
        return false;
    }
    // Without a model the ids are still read and the call still succeeds, but no effect records
    // are added.
    TWModel* model = ConnectedModelInfo();
    for (size_t k = firstId; k < out.effectIds.size(); ++k)
    {
        const uint32_t id = out.effectIds[k];
        if (id == kSecondSlotId || model == nullptr)
            continue;
        VfmEffect* effect = model->effects.GetVfm(id, 0, false);
        if (effect == nullptr && id == kInvalidId)
            effect = &invalidEffect;
        else if (effect == nullptr && id == 0)
            effect = &bypassEffect;
        if (effect != nullptr)
            out.effectRecords.push_back(effect);
    }
    return true;
}

bool TW::HasIncompatibleEffects(ClipboardData& clip)
{
    Support patchSupport;
    Support vfmSupport;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        patchSupport = globalData.supportPatch;
        vfmSupport = globalData.supportVfm;
    }
    // One shared bit in the flags and one in the mask are enough. Clip flags 0x1 against patch
    // flags 0x2 share none, so the whole clip is refused before any effect is looked at.
    if ((clip.supportFlags & patchSupport.flags) == 0 || (clip.supportMask & patchSupport.mask) == 0)
        return true;
    for (const VfmEffect* effect : clip.effectRecords)
    {
        if (effect == nullptr)
            continue;
        // A loading thread may publish the record's id and support meanwhile.
        const EffectSnapshot record = EffectSnapshot::Of(*effect);
        // Id 0 is an empty slot, which fits everywhere.
        if (record.id == 0)
            continue;
        if (record.id == kInvalidId || !isCompatible(record.support, vfmSupport))
            return true;
    }
    return false;
}

bool TW::IsClipboardValid(ClipboardData& clip)
{
    if (HasIncompatibleEffects(clip))
        return false;
    // The count is read in a scope of its own because CanInsertEffect locks dataMutex again, and a
    // std::mutex must not be locked twice by one thread.
    uint32_t slots = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        const DevicePatch* selected = selectedPatchLocked();
        if (selected == nullptr)
            return false;
        slots = selected->slotCount;
    }
    for (const VfmEffect* effect : clip.effectRecords)
    {
        if (effect == nullptr)
            continue;
        const uint32_t id = EffectSnapshot::Of(*effect).id;
        // The clip passes only if each effect could go into each present slot, since the target is
        // not known here. Two effects and three slots make up to six checks, and the first refusal
        // ends them.
        for (uint32_t k = 0; k < slots; ++k)
            if (!CanInsertEffect(id, static_cast<uint8_t>(k)))
                return false;
    }
    return true;
}

bool TW::CanInsertEffect(uint32_t id, uint8_t slot)
{
    if (id == kInvalidId)
        return false;
    DevicePatch patch;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        const DevicePatch* selected = selectedPatchLocked();
        if (selected == nullptr)
            return false;
        patch = *selected;
    }

    // Stays 0 for a new slot, so an effect of any category above 0 is then judged as an addition
    // and not as a replacement.
    uint32_t present = 0;
    if (slot >= patch.effectIds.size())
    {
        // A new slot at the end: only while there is room for one more.
        if (!IsConnected() || patch.effectIds.size() >= MaxUnitCount())
            return false;
    }
    else
    {
        present = categoryOf(patch.effectIds[slot]);
    }

    const uint32_t wanted = categoryOf(id);
    // Send/return modules are settled before the same-category shortcut, because even a swap of
    // one for another can need different groups.
    if (wanted == kSndRtnCategory)
        return !patch.IsSndRtnResourceFull(slot, id);
    // A replacement of the same category takes over what the old effect held: a looper may replace
    // the looper although kLooperUnits is not 0. Pedals are still asked about, with the slot in
    // question passed along.
    if (wanted == present)
        return wanted == kPedalCategory ? !patch.IsPedalResourceFull(slot) : true;
    switch (wanted)
    {
        case kPedalCategory:
            return !patch.IsPedalResourceFull();
        case kLooperCategory:
            // The value is a mask of the slots that hold a looper, so 0 means there is none yet.
            // The tempo rule below works the same way.
            return patch.values[DevicePatch::kLooperUnits] == 0;
        case kTempoCategory:
            return patch.values[DevicePatch::kTempoUnits] == 0;
        case kAmpCategory:
        {
            if (!IsEmbedded())
                return true;
            const int amp = patch.GetAmpUnit();
            if (amp < 0)
                return true;
            // With an amp unit already noted, another amp is allowed only while the slot it points
            // to is empty. Swapping amp for amp never gets here, as the same-category test has
            // accepted it.
            return static_cast<size_t>(amp) < patch.effectIds.size() && patch.effectIds[static_cast<size_t>(amp)] == 0;
        }
        default:
            return true;
    }
}

float TW::GetProcessingLoad(ClipboardData& clip)
{
    uint16_t capacity = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        capacity = fxInfo.dspCapacity;
    }
    float total = 0.0f;
    for (const VfmEffect* effect : clip.effectRecords)
    {
        if (effect == nullptr)
            continue;
        // Unknown capacity counts as an endless load, so no limit can be met by accident. A clip
        // without records returns 0 before this matters.
        if (capacity == 0)
            return std::numeric_limits<float>::infinity();
        // A loading thread may be filling the record meanwhile.
        const float share = EffectSnapshot::Of(*effect).power / static_cast<float>(capacity);
        // The result is in percent: power 50 at capacity 200 is a share of 0.25 and adds 25.
        total = static_cast<float>(static_cast<double>(total) + static_cast<double>(share) * 100.0);
    }
    return total;
}

void TW::deleteSlotQuietly(uint8_t slot)
{
    const GlobalData global = GetGlobalData();
    // The generation is judged from the connected pedal's flags, whereas InsertClipboard uses
    // those of the patch.
    const bool secondGeneration = ParsingUtils::GetFirstBitPosition(global.supportPatch.flags) != 0;
    const bool embedded = (global.supportPatch.flags & 0x2) != 0;
    CommandDescription description;
    description.id = secondGeneration ? TWCommand::PatchParamChange2 : TWCommand::PatchParamChange;
    std::vector<unsigned char> bytes { 0, static_cast<unsigned char>(embedded ? 100 : 10), 8 };
    Utils::Add32_L7(bytes, static_cast<uint32_t>(slot));
    std::copy(bytes.begin(), bytes.end(), description.params.begin());
    // The destructor lowers the count even when ExecuteCommand throws, which InsertClipboard
    // expects and catches. A count, unlike a flag, stays above zero until the last of several
    // overlapping edits has ended.
    struct Quiet
    {
        std::atomic<int>& count;
        explicit Quiet(std::atomic<int>& c) : count(c) { ++count; }
        ~Quiet() { --count; }
    } quiet(quietChainEdits);
    ExecuteCommand(description);
}

bool TW::InsertClipboard(ClipboardData& clip, uint8_t unit)
{
    const size_t recordCount = clip.unitRecords.size();
    const size_t idCount = clip.effectIds.size();
    if (recordCount == 0)
        return false;
    // The records are spliced in at offsets counted in unit records and the ids into the
    // slot table: a clip whose parts disagree would leave a block that says one thing in
    // its header and another in its chunks.
    const size_t recordSize = clip.unitRecords.front().getSize();
    if (recordSize != ClipFile::kUnitRecordSize || idCount != recordCount)
        return false;
    for (const auto& record : clip.unitRecords)
        if (record.getSize() != recordSize)
            return false;

    DevicePatch patch;
    uint8_t limit = 0;
    auto copySelected = [&]() {
        std::lock_guard<std::mutex> lock(dataMutex);
        const DevicePatch* selected = selectedPatchLocked();
        if (selected == nullptr || selected->block == nullptr)
            return false;
        patch = *selected;
        // The version field serves as the largest number of slots a patch may have.
        limit = globalData.supportPatch.version;
        return true;
    };
    if (!copySelected())
        return false;

    // The paste goes behind the given unit: with types 0, 1, unit 0 gives slot 1 and unit 1 gives
    // slot 3. Unit 255 wraps to 0 in the cast and so means the front of the patch.
    size_t at = firstSlotOfUnit(patch, static_cast<uint8_t>(unit + 1));

    // Signed arithmetic lets spare room come out negative instead of wrapping: 7 slots plus 2 ids
    // at a limit of 8 give 1, and 3 plus 2 give -3.
    const long excess = static_cast<long>(patch.slotCount) + static_cast<long>(idCount) - static_cast<long>(limit);
    if (excess > 0)
    {
        std::vector<uint8_t> empty;
        for (size_t k = 0; k < patch.effectIds.size(); ++k)
            if (patch.effectIds[k] == 0)
                empty.push_back(static_cast<uint8_t>(k));
        // Tested before the first deletion, so a patch that cannot make enough room is not
        // changed.
        if (empty.size() < static_cast<size_t>(excess))
            return false;
        try
        {
            for (long i = 0; i < excess; ++i)
            {
                // Deletes from the highest empty slot down, because each deletion moves the slots
                // behind it. With empty slots 2 and 5, slot 5 goes first and 2 still names the
                // right one.
                const uint8_t slot = empty[empty.size() - 1 - static_cast<size_t>(i)];
                deleteSlotQuietly(slot);
                // A slot removed in front of the paste position pulls it down by one: with
                // position 4, deleting 5 changes nothing and deleting 2 makes it 3.
                if (slot < at)
                    --at;
            }
        }
        catch (const std::exception& error)
        {
            Utils::LogMsg("Paste: deleting an empty slot failed: %s", error.what());
            return false;
        }
        // The pedal's answers have replaced the selected patch with its shorter self.
        const uint32_t number = patch.number;
        if (!copySelected() || patch.number != number)
            return false;
    }

    juce::MemoryBlock block = *patch.block;
    uint32_t chunkSize = 0;
    uint32_t chunkOffset = 0;
    if (ParsingUtils::FindChunk(block, kChunkSearchStart, kUnitRecordsTag, chunkSize, &chunkOffset) == nullptr)
        return false;
    // The paste must land inside the patch's own records and table.
    if (at > patch.slotCount || static_cast<uint64_t>(chunkOffset) + chunkSize > block.getSize()
        || static_cast<uint64_t>(at) * recordSize > chunkSize || kSlotIdsOffset + 4 * at > chunkOffset)
        return false;

    juce::MemoryBlock records;
    for (const auto& record : clip.unitRecords)
        records.append(record.getData(), record.getSize());
    // Records go in before ids. The id table lies in front of the chunk, so inserting ids first
    // would move the chunk and make chunkOffset stale for this insert and for the size field four
    // bytes before the data.
    block.insert(records.getData(), records.getSize(), chunkOffset + at * recordSize);
    add32(block, chunkOffset - 4, static_cast<uint32_t>(records.getSize()));
    add32(block, kTotalSizeOffset, static_cast<uint32_t>(records.getSize() + 4 * idCount));
    // Fetched after the insert, since growing the block may move its memory.
    auto* bytes = static_cast<unsigned char*>(block.getData());
    bytes[kSlotCountOffset] = static_cast<unsigned char>(bytes[kSlotCountOffset] + idCount);
    juce::MemoryBlock ids(4 * idCount, true);
    for (size_t k = 0; k < idCount; ++k)
        ParsingUtils::Uint32to(clip.effectIds[k], static_cast<unsigned char*>(ids.getData()) + 4 * k);
    block.insert(ids.getData(), ids.getSize(), kSlotIdsOffset + 4 * at);

    const bool secondGeneration = ParsingUtils::GetFirstBitPosition(patch.support.flags) != 0;
    auto& values = patch.values;
    const size_t lastShifted = secondGeneration ? DevicePatch::kAmpUnits : DevicePatch::kTempoUnits;
    // Old masks are moved before the pasted slots are marked, or the new bits would be moved as
    // well. With position 2 and 2 ids, the bit of slot 3 goes to slot 5. Values between
    // kTempoUnits and kSndRtnGroup0 are left as they are, and the first generation stops at
    // kTempoUnits.
    for (size_t v = 0; v <= lastShifted; ++v)
        if (v <= DevicePatch::kTempoUnits || v >= DevicePatch::kSndRtnGroup0)
            values[v] = shiftSlotBits(values[v], at, idCount);
    for (size_t k = 0; k < idCount; ++k)
    {
        const uint32_t id = clip.effectIds[k];
        if (id == kSecondSlotId)
            continue;
        const uint32_t bit = bitAt(at + k);
        switch (categoryOf(id))
        {
            case kPedalCategory:
                // The first pedal takes resource 1 if it is free and later ones share resource 2.
                // Two pedals pasted at slot 3 into a patch without any give 0x8 and 0x10.
                if (values[DevicePatch::kPedalResource1Units] == 0)
                    values[DevicePatch::kPedalResource1Units] = bit;
                else
                    values[DevicePatch::kPedalResource2Units] |= bit;
                break;
            case kLooperCategory:
                values[DevicePatch::kLooperUnits] |= bit;
                break;
            case kTempoCategory:
                values[DevicePatch::kTempoUnits] |= bit;
                break;
            case kSndRtnCategory:
                if (secondGeneration)
                    markSndRtnGroups(values, id, bit);
                break;
            case kAmpCategory:
                if (secondGeneration && values[DevicePatch::kAmpUnits] != 0)
                    values[DevicePatch::kAmpUnits] = bit;
                break;
            default:
                break;
        }
    }
    // Done after both inserts: the chunk is searched for anew, so its shifted place does not
    // matter, and the decode below gets a block with the new masks.
    writeValues(block, patch, secondGeneration);

    DevicePatch spliced = patch;
    if (!ParsingUtils::ParsePatchData(block, spliced))
    {
        Utils::LogMsg("Paste: the spliced patch does not decode");
        return false;
    }
    spliced.number = patch.number;

    DevicePatch* stored = nullptr;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        DevicePatch* selected = selectedPatchLocked();
        // The lock was free during the splice, so the selection is tested again before anything is
        // overwritten.
        if (selected == nullptr || selected->number != patch.number)
            return false;
        *selected = std::move(spliced);
        stored = selected;
    }
    SelectEditingPatch(stored, true, false);
    return true;
}
