/*
 * Edits a patch block byte by byte, inside a vector that belongs to the caller and must outlive
 * the editor. Slot edits first ask SlotCount, which is 0 for a block that is not well formed, so
 * their range check also keeps them off a broken block. The chain edits unpack the slots into a
 * list of units, rearrange the list and write it back over the same slots: ids and records move
 * together, and the block keeps its size.
 */
#include "VirtualPedal/Areas/EditBuffer.h"

#include "Device/TonewrightDeviceDefines.h"
#include "Utils/ParsingUtils.h"

#include <algorithm>

namespace
{
constexpr size_t kFlagsOffset = 8;
constexpr size_t kSlotCountOffset = 12;
constexpr size_t kSlotIdsOffset = 36;
constexpr size_t kUnitRecordSize = 24;
// Not an effect of its own: this id marks a slot as the second half of the unit before it. Id 0 is
// an empty slot.
constexpr uint32_t kSecondSlotId = 1;
constexpr uint32_t kFirstShown = 8;
} // namespace

bool EditBuffer::WellFormed() const
{
    if (block.size() < kSlotIdsOffset)
        return false;
    // Held in 64 bits and capped before it is multiplied, so a wild count cannot wrap the sum: 64
    // slots need 36 + 4 * 64 = 292 bytes. This check comes before findChunk, which takes the count
    // as it stands to find the first chunk.
    const uint64_t slots = ParsingUtils::Uint32at(block.data() + kSlotCountOffset);
    if (slots > 64 || kSlotIdsOffset + 4 * slots > block.size())
        return false;
    size_t offset = 0;
    size_t size = 0;
    return findChunk("EDTB", offset, size) && size >= slots * kUnitRecordSize;
}

uint32_t EditBuffer::SlotCount() const
{
    return WellFormed() ? ParsingUtils::Uint32at(block.data() + kSlotCountOffset) : 0;
}

uint32_t EditBuffer::SlotId(uint32_t slot) const
{
    if (slot >= SlotCount())
        return 0;
    return ParsingUtils::Uint32at(block.data() + kSlotIdsOffset + 4 * static_cast<size_t>(slot));
}

bool EditBuffer::secondGeneration() const
{
    // The size is tested first, so that the four flag bytes at offset 8 lie inside the block.
    return block.size() > kFlagsOffset + 4
           && ParsingUtils::GetFirstBitPosition(ParsingUtils::Uint32at(block.data() + kFlagsOffset)) == 1;
}

bool EditBuffer::findChunk(const char (&tag)[5], size_t& offset, size_t& size) const
{
    if (block.size() < kSlotIdsOffset)
        return false;
    // The chunks follow the slot ids, one after the other: tag, size, data.
    size_t pos = kSlotIdsOffset + 4 * static_cast<size_t>(ParsingUtils::Uint32at(block.data() + kSlotCountOffset));
    // With 6 slots the first chunk head is at 36 + 4 * 6 = 60. The walk ends without a match at a
    // zero tag, at a chunk longer than the rest of the block, or where fewer than 8 bytes remain.
    const uint32_t wanted = ParsingUtils::MakeTag(tag);
    while (pos + 8 <= block.size())
    {
        const uint32_t found = ParsingUtils::Uint32at(block.data() + pos);
        const size_t length = ParsingUtils::Uint32at(block.data() + pos + 4);
        // Compared by subtraction, which cannot go below zero here because the loop has made sure
        // of the 8 head bytes.
        if (length > block.size() - pos - 8)
            return false;
        if (found == wanted)
        {
            offset = pos + 8;
            size = length;
            return true;
        }
        if (found == 0)
            return false;
        pos += 8 + length;
    }
    return false;
}

std::vector<uint32_t> EditBuffer::Record(uint32_t slot) const
{
    std::vector<uint32_t> values(kUnitValueCount, 0);
    size_t offset = 0;
    size_t size = 0;
    // WellFormed, behind SlotCount, has made sure that the chunk holds a record for this slot:
    // slot 2 starts 48 bytes into its data.
    if (slot < SlotCount() && findChunk("EDTB", offset, size))
        ParsingUtils::DecompressDataArray(block.data() + offset + slot * kUnitRecordSize, kUnitRecordSize, values.data(),
                                          kUnitValueCount, UNIT_COMP_BIT_TABLE);
    return values;
}

void EditBuffer::SetRecord(uint32_t slot, const std::vector<uint32_t>& values)
{
    size_t offset = 0;
    size_t size = 0;
    if (slot >= SlotCount() || !findChunk("EDTB", offset, size))
        return;
    uint8_t* record = block.data() + offset + slot * kUnitRecordSize;
    // Cleared before packing, so that no bits of the old record survive where the new values write
    // none.
    std::fill(record, record + kUnitRecordSize, 0);
    ParsingUtils::CompressDataArray(record, kUnitRecordSize, values.data(), static_cast<uint32_t>(values.size()),
                                    UNIT_COMP_BIT_TABLE);
}

std::vector<uint32_t> EditBuffer::Values() const
{
    std::vector<uint32_t> values(kPatchValueCount, 0);
    const bool second = secondGeneration();
    size_t offset = 0;
    size_t size = 0;
    if (findChunk(second ? "PRM2" : "PPRM", offset, size))
    {
        const auto& table = second ? TOTAL_COMP_BIT_TABLE_GEN2 : TOTAL_COMP_BIT_TABLE_GEN1;
        // Values beyond the generation's table stay zero, and a table longer than the vector is
        // not followed past its end.
        ParsingUtils::DecompressDataArray(block.data() + offset, size, values.data(),
                                          static_cast<uint32_t>(std::min<size_t>(values.size(), table.size())), table);
    }
    return values;
}

void EditBuffer::SetValues(const std::vector<uint32_t>& values)
{
    const bool second = secondGeneration();
    size_t offset = 0;
    size_t size = 0;
    if (!findChunk(second ? "PRM2" : "PPRM", offset, size))
        return;
    const auto& table = second ? TOTAL_COMP_BIT_TABLE_GEN2 : TOTAL_COMP_BIT_TABLE_GEN1;
    // Packed aside and copied only on success: a failed packing leaves the block's old values
    // whole. The buffer has the chunk's exact size, so the chunks behind it stay where they are.
    std::vector<uint8_t> packed(size, 0);
    if (ParsingUtils::CompressDataArray(packed.data(), packed.size(), values.data(),
                                        static_cast<uint32_t>(std::min<size_t>(values.size(), table.size())), table))
        std::copy(packed.begin(), packed.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

uint32_t EditBuffer::UnitStart(uint32_t slot) const
{
    // Stops at slot 0 even if that holds the second-slot id. A slot past the end has id 0 and
    // comes back unchanged.
    while (slot > 0 && SlotId(slot) == kSecondSlotId)
        --slot;
    return slot;
}

uint32_t EditBuffer::Width(uint32_t slot) const
{
    return slot + 1 < SlotCount() && SlotId(slot + 1) == kSecondSlotId ? 2 : 1;
}

bool EditBuffer::SetUnitValue(uint32_t slot, uint32_t index, uint32_t value)
{
    if (slot >= SlotCount() || index >= kUnitValueCount)
        return false;
    const uint32_t start = UnitStart(slot);
    auto record = Record(start);
    record[index] = value;
    SetRecord(start, record);
    // The effect is stored twice, in the record and among the header's slot ids. The chain edits
    // tell units apart by the ids, so the two must change together.
    if (index == 1)
        ParsingUtils::Uint32to(value, block.data() + kSlotIdsOffset + 4 * static_cast<size_t>(start));
    return true;
}

void EditBuffer::SetWindowTop(uint32_t top)
{
    auto values = Values();
    // Each number is kept to one byte: a top of 254 gives 254, 255, 0, 1, 2.
    for (uint32_t k = 0; k < 5; ++k)
        values[kFirstShown + k] = (top + k) & 0xFF;
    SetValues(values);
}

// Steps by unit width, so each slot lands in exactly one unit and the widths add up to the slot
// count.
std::vector<EditBuffer::Unit> EditBuffer::units() const
{
    std::vector<Unit> list;
    const uint32_t count = SlotCount();
    for (uint32_t slot = 0; slot < count;)
    {
        Unit unit;
        const uint32_t width = Width(slot);
        for (uint32_t k = 0; k < width; ++k)
        {
            unit.ids.push_back(SlotId(slot + k));
            unit.records.push_back(Record(slot + k));
        }
        list.push_back(unit);
        slot += width;
    }
    return list;
}

// Lays the units out from slot 0 without checking the room: the list may not cover more slots than
// the block has, which the chain edits ensure by keeping the total width unchanged.
void EditBuffer::setUnits(const std::vector<Unit>& list)
{
    uint32_t slot = 0;
    for (const auto& unit : list)
    {
        for (size_t k = 0; k < unit.ids.size(); ++k, ++slot)
        {
            ParsingUtils::Uint32to(unit.ids[k], block.data() + kSlotIdsOffset + 4 * static_cast<size_t>(slot));
            SetRecord(slot, unit.records[k]);
        }
    }
}

bool EditBuffer::AddUnit(uint32_t slot)
{
    const uint32_t count = SlotCount();
    // An id of 0 also means that the last slot is a unit of its own, so the pop_back below drops
    // exactly one slot.
    if (slot >= count || SlotId(count - 1) != 0)
        return false;
    auto list = units();
    // The empty last slot goes; an empty unit goes in before the unit at the slot.
    list.pop_back();
    size_t at = 0;
    // With widths 1, 2, 1, slot 3 gives index 2. Slot 2, the second half of the wide unit, gives 2
    // as well, which is behind that unit.
    for (uint32_t s = 0; at < list.size() && s < slot; ++at)
        s += static_cast<uint32_t>(list[at].ids.size());
    Unit empty;
    empty.ids = { 0 };
    empty.records = { std::vector<uint32_t>(kUnitValueCount, 0) };
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), empty);
    setUnits(list);
    return true;
}

bool EditBuffer::DeleteUnit(uint32_t slot)
{
    if (slot >= SlotCount())
        return false;
    const uint32_t start = UnitStart(slot);
    auto list = units();
    size_t at = 0;
    for (uint32_t s = 0; at < list.size() && s < start; ++at)
        s += static_cast<uint32_t>(list[at].ids.size());
    if (at >= list.size())
        return false;
    const size_t width = list[at].ids.size();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    // One empty unit for each slot freed keeps the total width: deleting a two-slot unit adds two
    // at the end.
    for (size_t k = 0; k < width; ++k)
    {
        Unit empty;
        empty.ids = { 0 };
        empty.records = { std::vector<uint32_t>(kUnitValueCount, 0) };
        list.push_back(empty);
    }
    setUnits(list);
    return true;
}

bool EditBuffer::MoveUnit(uint32_t from, uint32_t to)
{
    const uint32_t count = SlotCount();
    if (from >= count || to >= count)
        return false;
    auto list = units();
    // The index of the unit whose slots include the given one, the first whose running end lies
    // beyond it: with widths 2, 1, slot 1 gives 0 and slot 2 gives 1.
    auto indexOf = [&list](uint32_t slot) {
        size_t at = 0;
        for (uint32_t s = 0; at < list.size(); ++at)
        {
            s += static_cast<uint32_t>(list[at].ids.size());
            if (s > slot)
                break;
        }
        return at;
    };
    const size_t a = indexOf(from);
    const size_t b = std::min(indexOf(to), list.size() - 1);
    if (a == b || a >= list.size())
        return false;
    Unit moved = list[a];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(a));
    // The index dates from before the erase. Moving A to C in A B C D leaves B C D, and inserting
    // at 2 gives B C A D: A stands at C's old index whichever way it moved.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(b), moved);
    setUnits(list);
    return true;
}
