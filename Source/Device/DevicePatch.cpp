/*
 * Answers questions about a patch (kinds of unit, resources in use, modules) and keeps its raw
 * block in step with its name and memo. effectIds has an entry for each slot: 0 is an empty slot,
 * and 1 is a slot that forms no unit of its own. A unit index therefore is a slot number less the
 * id 1 entries before it. Limits, resources and module records come through DeviceFacts, so the
 * same patch can give other answers when another pedal, or none, is connected.
 */
#include "Device/TonewrightDeviceDefines.h"

#include "Device/DeviceFacts.h"
#include "Utils/ParsingUtils.h"
#include "Server/ServerConnection.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr uint32_t kNoAmpUnitsDevice = 0x6e001900; // a model without amp units
constexpr uint32_t kSlaveId = 1;

uint8_t maxUnitCount()
{
    return DeviceFacts::Ask<uint8_t>([](DeviceFacts& facts) { return facts.MaxUnitCount(); }, 0);
}

uint32_t deviceId()
{
    return DeviceFacts::Ask<uint32_t>([](DeviceFacts& facts) { return facts.DeviceId(); }, 0);
}

uint8_t realEffectIndex(uint8_t slot)
{
    return DeviceFacts::Ask<uint8_t>([slot](DeviceFacts& facts) { return facts.GetRealEffectIndex(slot); }, slot);
}

bool hasFirstPedalResource()
{
    return DeviceFacts::Ask<bool>([](DeviceFacts& facts) { return facts.HasFirstPedalResource(); }, false);
}

bool hasSecondPedalResource()
{
    return DeviceFacts::Ask<bool>([](DeviceFacts& facts) { return facts.HasSecondPedalResource(); }, false);
}

// Shifting a 32-bit value by 32 or more is undefined, so such bits read as clear.
bool bitOf(uint32_t mask, uint32_t bit)
{
    return bit < 32 && ((mask >> bit) & 1u) != 0;
}

// The send/return resource groups (bit g for group g) that an effect uses.
uint32_t sndRtnGroups(uint32_t id)
{
    constexpr uint32_t kFirst = 0x1A000010;
    if (id < kFirst)
        return 0;
    // For id 0x1A000011 the difference is 1 and the mask 0b1010, which is groups 1 and 3.
    switch (id - kFirst)
    {
        case 0: return 0b0101;
        case 1: return 0b1010;
        case 2: return 0b1111;
        case 3: return 0b0001;
        case 4: return 0b0010;
        case 5: return 0b0011;
        case 6: return 0b0100;
        case 7: return 0b1000;
        case 8: return 0b1100;
        case 16: return 0b0101;
        case 19: return 0b0001;
        case 22: return 0b0100;
        default: return 0;
    }
}
} // namespace

// The block is copied by content, so that writing texts into one patch does not change the other.
// The members are listed by hand: one that is added to the class and not here would be
// default-initialized in each copy.
DevicePatch::DevicePatch(const DevicePatch& other)
    : number(other.number)
    , writePending(other.writePending)
    , entryId(other.entryId)
    , reserved(other.reserved)
    , slotCount(other.slotCount)
    , name(other.name)
    , memo(other.memo)
    , unsupportedIds(other.unsupportedIds)
    , effectIds(other.effectIds)
    , units(other.units)
    , values(other.values)
    , support(other.support)
    , incompatible(other.incompatible)
    , block(other.block != nullptr ? std::make_shared<juce::MemoryBlock>(*other.block) : nullptr)
{
}

DevicePatch& DevicePatch::operator=(const DevicePatch& other)
{
    if (this != &other)
    {
        // The copy is complete before anything here changes, so an allocation that throws leaves
        // this patch as it was. The second step must pick the move assignment; it would otherwise
        // call this operator again.
        DevicePatch copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool DevicePatch::UpdateBlock()
{
    constexpr size_t kNameOffset = 26;
    constexpr int kNameLength = 10;
    // The name takes bytes 26 to 35, so the block needs at least 36 bytes.
    if (block == nullptr || block->getSize() < kNameOffset + kNameLength)
        return false;
    ParsingUtils::WriteString(name, static_cast<unsigned char*>(block->getData()) + kNameOffset, kNameLength);
    if (ServerConnection::Shared().IsEnglish())
        return ParsingUtils::WritePaddedStringChunk(*block, ParsingUtils::MakeTag("TXE1"), memo);
    // A memo with a character Shift-JIS cannot hold converts to nothing; writing that would
    // wipe the stored memo and still report success.
    const std::string stored = ParsingUtils::convertString(memo, false);
    // A memo that begins with a NUL counts as empty, so its empty conversion is written and not
    // refused.
    if (stored.empty() && !memo.empty() && memo.front() != '\0')
        return false;
    return ParsingUtils::WritePaddedStringChunk(*block, ParsingUtils::MakeTag("TXJ1"), stored);
}

namespace
{
// A part goes back only when it is still what the write made it.
template <typename T, typename Same>
void undoPart(T& current, const T& before, const T& written, Same same)
{
    if (same(current, written))
        current = before;
}

template <typename T>
void undoPart(T& current, const T& before, const T& written)
{
    undoPart(current, before, written, [](const T& a, const T& b) { return a == b; });
}

// A field that is not compared here does not protect its unit: an undo would overwrite a later
// change to it.
bool sameUnit(const UnitParameters& a, const UnitParameters& b)
{
    return a.on == b.on && a.secondOn == b.secondOn && a.type == b.type && a.effectId == b.effectId
           && a.params == b.params;
}

bool sameSupport(const Support& a, const Support& b)
{
    return a.mask == b.mask && a.levels == b.levels && a.flags == b.flags && a.version == b.version;
}

// Compares contents, since copies of a patch own separate blocks. Two missing blocks are equal; a
// missing one never equals a present one.
bool sameBlock(const std::shared_ptr<juce::MemoryBlock>& a, const std::shared_ptr<juce::MemoryBlock>& b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return *a == *b;
}
} // namespace

// Takes back a write part by part, leaving alone what has changed since. If the write turned a
// value from 30 to 50, a value still at 50 returns to 30, while one that the pedal has since moved
// to 70 stays 70. The number and entryId are not touched.
void DevicePatch::UndoWrite(const DevicePatch& before, const DevicePatch& written)
{
    undoPart(writePending, before.writePending, written.writePending);
    undoPart(reserved, before.reserved, written.reserved);
    undoPart(slotCount, before.slotCount, written.slotCount);
    undoPart(name, before.name, written.name);
    undoPart(memo, before.memo, written.memo);
    undoPart(unsupportedIds, before.unsupportedIds, written.unsupportedIds);
    undoPart(effectIds, before.effectIds, written.effectIds);
    // The units go back all together or not at all: one changed unit, or a different count, keeps
    // the present list.
    undoPart(units, before.units, written.units, [](const std::vector<UnitParameters>& a, const std::vector<UnitParameters>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameUnit);
    });
    // Value by value: the pedal reports one value at a time (a level turned on the pedal).
    for (size_t i = 0; i < values.size(); ++i)
        undoPart(values[i], before.values[i], written.values[i]);
    undoPart(support, before.support, written.support, sameSupport);
    undoPart(incompatible, before.incompatible, written.incompatible);
    // A fresh copy each time, because UpdateBlock below may write into it and must not alter the
    // block of `before`.
    auto blockBefore = [&before] {
        return before.block != nullptr ? std::make_shared<juce::MemoryBlock>(*before.block) : nullptr;
    };
    if (sameBlock(block, written.block))
    {
        block = blockBefore();
        return;
    }
    if (block == nullptr || written.block == nullptr)
        return;
    // A step that has renamed the entry since wrote the texts into the block as well: the
    // block goes back with the texts it holds now. A block that differs in more than the
    // texts is the pedal's and stays.
    DevicePatch renamed(written);
    renamed.name = name;
    renamed.memo = memo;
    renamed.UpdateBlock();
    if (sameBlock(block, renamed.block))
    {
        block = blockBefore();
        UpdateBlock();
    }
}

bool DevicePatch::IsSlaveUnit(uint8_t unit) const
{
    return unit < effectIds.size() && effectIds[unit] == kSlaveId;
}

// The index goes straight into effectIds, so it counts slots. With no pedal the limit is 0 and
// every slot counts as bypass.
bool DevicePatch::IsBypassUnit(uint8_t unit) const
{
    return unit >= maxUnitCount() || unit >= effectIds.size() || effectIds[unit] == 0;
}

// An index at or past the pedal's limit counts as set, so callers that need a real bit must check
// the range first.
bool DevicePatch::isBitSet(uint8_t unit, uint32_t mask) const
{
    return unit >= maxUnitCount() || bitOf(mask, unit);
}

bool DevicePatch::IsAmpUnit(uint8_t unit) const
{
    // Must come before isBitSet, which would report an amp for indexes past the limit even on this
    // model.
    if (deviceId() == kNoAmpUnitsDevice)
        return false;
    return isBitSet(unit, values[kAmpUnits]);
}

// Gives the lowest marked slot below slotCount, or -1. A mask of 0b0100 gives 2 with five slots
// and -1 with two.
int DevicePatch::GetAmpUnit() const
{
    if (deviceId() == kNoAmpUnitsDevice)
        return -1;
    for (uint32_t slot = 0; slot < slotCount && slot < 32; ++slot)
        if (bitOf(values[kAmpUnits], slot))
            return static_cast<int>(slot);
    return -1;
}

uint8_t DevicePatch::GetPatchUnitType(uint8_t slot) const
{
    if (slot >= effectIds.size())
        return 0;
    if (effectIds[slot] == kSlaveId)
        return 2;
    size_t unit = slot;
    // units has no entry for id 1 slots, so each one before this slot moves the index down. With
    // ids { A, 1, B }, slot 2 reads units[1].
    for (size_t i = 0; i < slot; ++i)
        if (effectIds[i] == kSlaveId)
            --unit;
    return unit < units.size() ? units[unit].type : 0;
}

bool DevicePatch::IsBpmParam(uint8_t unit, uint8_t parameter) const
{
    return parameter == 2 && unit < maxUnitCount() && units.size() >= 3 && unit < slotCount
           && bitOf(values[kTempoUnits], unit);
}

// A mask of 0 means that no unit holds that resource. The answer is false as soon as one resource
// that the pedal has is unheld, and true when it has none.
bool DevicePatch::IsPedalResourceFull() const
{
    if (!hasFirstPedalResource())
        return true;
    if (values[kPedalResource1Units] == 0)
        return false;
    if (!hasSecondPedalResource())
        return true;
    return values[kPedalResource2Units] != 0;
}

// True for a pedal-category unit that holds neither resource. With a first mask of 0b0001 and a
// second of 0, such a unit 3 gets true; with a first mask of 0b1000 it gets false.
bool DevicePatch::IsPedalResourceFull(uint8_t unit) const
{
    if (unit >= maxUnitCount())
        return false;
    // The unit's own module: a module the controller does not know earlier in the chain
    // must not make this unit read a later unit's.
    const UnitModule module = GetUnitModule(realEffectIndex(unit));
    if (module.record == nullptr || (module.snapshot.id >> 24) != VfmEffect::kPedalCategory)
        return false;
    if (!hasFirstPedalResource())
        return true;
    if (isBitSet(unit, values[kPedalResource1Units]))
        return false;
    if (hasSecondPedalResource() && isBitSet(unit, values[kPedalResource2Units]))
        return false;
    return true;
}

bool DevicePatch::IsSndRtnResourceFull(uint8_t unit, uint32_t newId) const
{
    const UnitModule module = GetUnitModule(realEffectIndex(unit));
    uint32_t current = 0;
    if (module.record != nullptr && (module.snapshot.id >> 24) == VfmEffect::kSndRtnCategory)
        current = sndRtnGroups(module.snapshot.id);
    const uint32_t wanted = sndRtnGroups(newId);
    for (uint32_t group = 0; group < 4; ++group)
    {
        // Groups that the unit already uses are not counted against the new module, which would
        // take its place. Going from 0b0001 to 0b0101 tests group 2 alone. The four group entries
        // must stay consecutive in values.
        const uint32_t bit = 1u << group;
        if ((wanted & bit) != 0 && (current & bit) == 0 && values[kSndRtnGroup0 + group] != 0)
            return true;
    }
    return false;
}

VfmEffect* DevicePatch::DeviceEffectOf(uint32_t id)
{
    // A module record holds id 0 from its creation until its loader publishes the id from
    // the module file: a lookup of 0 would find such a record, still loading, and show an
    // empty slot as whatever module it turns out to be.
    if (id == 0)
        return DeviceFacts::Ask<VfmEffect*>([](DeviceFacts& facts) { return facts.BypassEffect(); }, nullptr);
    return DeviceFacts::Ask<VfmEffect*>([id](DeviceFacts& facts) { return facts.FindDeviceEffect(id); }, nullptr);
}

namespace
{
DevicePatch::UnitModule moduleOf(uint32_t id)
{
    DevicePatch::UnitModule module;
    // Set even when no record is found, so the caller can still tell which id is unknown.
    module.unitId = id;
    module.record = DevicePatch::DeviceEffectOf(id);
    if (module.record != nullptr)
        module.snapshot = EffectSnapshot::Of(*module.record);
    return module;
}
} // namespace

// Counts the ids other than 1, known or not: with { A, 1, B }, unit 1 is B. Past the last unit the
// result has a null record.
DevicePatch::UnitModule DevicePatch::GetUnitModule(size_t unit) const
{
    size_t u = 0;
    for (const uint32_t id : effectIds)
    {
        if (id == kSlaveId)
            continue;
        if (u == unit)
            return moduleOf(id);
        ++u;
    }
    return {};
}

// Unknown modules keep their place with a null record, so a position in the result is a unit
// index.
std::vector<DevicePatch::UnitModule> DevicePatch::GetUnitModules() const
{
    std::vector<UnitModule> modules;
    for (const uint32_t id : effectIds)
        if (id != kSlaveId)
            modules.push_back(moduleOf(id));
    return modules;
}

// Unknown modules are dropped here, so positions can fall behind the unit indexes.
std::vector<VfmEffect*> DevicePatch::GetDeviceEffects() const
{
    std::vector<VfmEffect*> effects;
    for (const uint32_t id : effectIds)
    {
        if (id == kSlaveId)
            continue;
        if (VfmEffect* effect = DeviceEffectOf(id))
            effects.push_back(effect);
    }
    return effects;
}

// Looks only in the connected model's own list and follows the order of the patch. An id used
// twice in the patch appears twice, and without a model list the result is empty.
std::vector<VfmEffect*> DevicePatch::GetEffects() const
{
    const auto model = DeviceFacts::Ask<std::vector<VfmEffect*>>(
        [](DeviceFacts& facts) { return facts.ConnectedModelEffects(); }, {});
    std::vector<VfmEffect*> effects;
    if (model.empty())
        return effects;
    for (const uint32_t id : effectIds)
        for (VfmEffect* effect : model)
            if (effect != nullptr && effect->id == id)
                effects.push_back(effect);
    return effects;
}
