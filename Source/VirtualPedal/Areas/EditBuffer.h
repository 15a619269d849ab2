#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The pedal's edits of a patch block in place: the header's slot ids, the unit records
// (one per slot) and the patch values, in the block's own generation (its header flags).
// An edit of a block that is not well formed changes nothing.
class EditBuffer
{
public:
    static constexpr uint32_t kUnitValueCount = 21; // on, effect id, parameters 2 to 20
    static constexpr uint32_t kPatchValueCount = 26;

    explicit EditBuffer(std::vector<uint8_t>& block) : block(block) {}

    // False when the header, the slot ids or the unit records do not fit the block.
    bool WellFormed() const;
    uint32_t SlotCount() const;
    uint32_t SlotId(uint32_t slot) const;
    // The unit record of a slot (all zeros for a slot it does not have).
    std::vector<uint32_t> Record(uint32_t slot) const;
    void SetRecord(uint32_t slot, const std::vector<uint32_t>& values);
    // The patch values; all zeros without a values chunk.
    std::vector<uint32_t> Values() const;
    void SetValues(const std::vector<uint32_t>& values);

    // One value of the unit record that starts in the slot: 0 on, 1 the effect (which also
    // becomes the slot's id), 2 and up its parameters. False for a slot it does not have.
    bool SetUnitValue(uint32_t slot, uint32_t index, uint32_t value);
    // Shows slots top to top + 4 in the display window (patch values 8 to 12).
    void SetWindowTop(uint32_t top);
    // The chain edits, by slot: an empty unit goes in at the slot (the last slot must be
    // empty, and goes); the unit at the slot goes (empty slots fill the end); the unit at
    // `from` becomes the unit at the index that the unit at `to` had. False when nothing
    // changed.
    bool AddUnit(uint32_t slot);
    bool DeleteUnit(uint32_t slot);
    bool MoveUnit(uint32_t from, uint32_t to);
    // The slot that the unit holding the slot starts at.
    uint32_t UnitStart(uint32_t slot) const;
    // 2 when the next slot is the unit's second slot, else 1.
    uint32_t Width(uint32_t slot) const;

private:
    struct Unit
    {
        std::vector<uint32_t> ids;
        std::vector<std::vector<uint32_t>> records;
    };
    std::vector<Unit> units() const;
    void setUnits(const std::vector<Unit>& list);
    // The data offset and size of the chunk with the tag; false when there is none.
    bool findChunk(const char (&tag)[5], size_t& offset, size_t& size) const;
    bool secondGeneration() const;

    std::vector<uint8_t>& block;
};
