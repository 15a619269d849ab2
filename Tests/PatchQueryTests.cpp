/*
 * Checks what a DevicePatch answers about its slots, units, resources and effect lists. Most tests
 * are tables of cases: a patch is built, its bit masks are written into values, and the queries
 * are compared with the expected answers. The queries that depend on the pedal read it through
 * DeviceFacts, so a test makes a FakeFacts, which installs itself on construction and uninstalls
 * itself on destruction. Its scope therefore decides whether a pedal is present, and checks placed
 * after that scope cover the case without one. Effects are owned by the test and handed to the
 * fake as raw pointers.
 */
#include "PatchFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using PatchFixture::FakeFacts;

namespace
{
constexpr uint32_t kSndRtn = 0x1A000010; // + k

// Slots: X, Y over two slots, empty, Z.
DevicePatch chainPatch()
{
    // Five slots share four unit records, because the two-slot effect has only one. Slot 4
    // therefore belongs to units[3], and code that indexes units by slot number would read the
    // wrong record or run past the end.
    DevicePatch p;
    p.slotCount = 5;
    // Id 1 marks the second slot of the pair before it and 0 an empty slot.
    p.effectIds = { 0x0B000001, 0x01000002, 1, 0, 0x03000004 };
    p.units.resize(4);
    p.units[0].effectId = 0x0B000001;
    p.units[1].effectId = 0x01000002;
    // Type 1 is what makes this unit a pair; units[2] keeps its defaults as the empty slot's
    // record.
    p.units[1].type = 1;
    p.units[3].effectId = 0x03000004;
    return p;
}

// The caller must keep the returned pointer alive as long as a FakeFacts lists the effect, since
// the fake stores only the address.
std::unique_ptr<VfmEffect> effect(uint32_t id)
{
    auto e = std::make_unique<VfmEffect>();
    e->id = id;
    return e;
}
} // namespace

TEST(PatchQuery, SlotQueriesWithAndWithoutAPedal)
{
    const DevicePatch p = chainPatch();
    // max 0 is a pedal that is not connected; no facts at all answer the same.
    for (const std::optional<uint8_t> max : { std::optional<uint8_t>(9), std::optional<uint8_t>(0), std::optional<uint8_t>() })
    {
        // Declared inside the loop so that the fake is uninstalled before the next pass; the last
        // pass leaves it empty and runs with no facts at all.
        std::optional<FakeFacts> facts;
        if (max)
        {
            // Built in place because the constructor registers its own address, which a temporary
            // would leave dangling.
            facts.emplace();
            facts->maxUnits = *max;
        }
        const bool connected = max && *max > 0;
        const struct
        {
            // The mask 0b10001 has bits 0 and 4, so units 0 and 4 are set and unit 5 is not. Units
            // 9 and 200 still answer true, because reaching the maximum of 9 overrides the mask.
            uint8_t unit;
            bool slave, bypass, bit;
        } cases[] = {
            // unit, IsSlaveUnit, IsBypassUnit, isBitSet(mask 0b10001)
            { 0, false, false, true },
            { 1, false, false, false },
            { 2, true, false, false },
            { 3, false, true, false },
            { 4, false, false, true },
            { 5, false, true, false }, // beyond the slots: empty
            { 9, false, true, true },  // at the maximum
            { 200, false, true, true },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "max " << (max ? *max : -1) << " unit " << int(c.unit));
            // Expected the same in all three passes: the answer comes from the patch alone. The
            // two queries below turn true for any unit once no pedal is connected.
            EXPECT_EQ(p.IsSlaveUnit(c.unit), c.slave);
            EXPECT_EQ(p.IsBypassUnit(c.unit), connected ? c.bypass : true);
            EXPECT_EQ(p.isBitSet(c.unit, 0b10001), connected ? c.bit : true);
        }
    }
}

TEST(PatchQuery, AmpUnits)
{
    const struct
    {
        // GetAmpUnit searches only the patch's slots, while IsAmpUnit looks at the one unit asked
        // for. With bit 5 set and five slots the first finds nothing (-1), yet unit 5 counts as an
        // amp. With a maximum of 3, units 3 to 5 answer true although only bit 0 is set.
        uint32_t device;
        uint8_t max;
        uint32_t ampMask;
        int first;
        std::vector<bool> isAmp; // units 0 to 5
    } cases[] = {
        { 0x6E002800, 9, 0b01100, 2, { false, false, true, true, false, false } },
        { 0x6E002800, 9, 0, -1, { false, false, false, false, false, false } },
        { 0x6E002800, 9, 1u << 5, -1, { false, false, false, false, false, true } }, // beyond the slot count
        { 0x6E002800, 3, 0b00001, 0, { true, false, false, true, true, true } },     // at or past the maximum
        { 0x6E001900, 9, 0b01100, -1, { false, false, false, false, false, false } }, // a model without amp units
    };
    for (const auto& c : cases)
    {
        FakeFacts facts;
        facts.deviceId = c.device;
        facts.maxUnits = c.max;
        DevicePatch p = chainPatch();
        p.values[DevicePatch::kAmpUnits] = c.ampMask;
        EXPECT_EQ(p.GetAmpUnit(), c.first) << c.ampMask;
        for (uint8_t u = 0; u < c.isAmp.size(); ++u)
            EXPECT_EQ(p.IsAmpUnit(u), c.isAmp[u]) << c.ampMask << " unit " << int(u);
    }
}

TEST(PatchQuery, UnitTypeOfEachSlot)
{
    DevicePatch p = chainPatch();
    // Slot 1 gives 1 as the first half of the pair and slot 2 gives 2 as its second half; single,
    // empty and absent slots give 0.
    const uint8_t expected[] = { 0, 1, 2, 0, 0, 0 }; // slot 5 does not exist
    for (uint8_t slot = 0; slot < 6; ++slot)
        EXPECT_EQ(p.GetPatchUnitType(slot), expected[slot]) << int(slot);

    // A slot whose unit record is missing.
    p.units.resize(2);
    // Slot 4 maps to units[3], which the resize removed, so the answer falls back to 0.
    EXPECT_EQ(p.GetPatchUnitType(4), 0);
    // Slot 2 of the pair right after the first slot: its unit is the second one.
    DevicePatch pair;
    // One second-half slot lies before slot 2, so its unit is 2 - 1 = 1. Both units are pairs,
    // which makes a wrong index show up as a wrong type.
    pair.effectIds = { 0x0B000001, 1, 0x0B000002 };
    pair.units.resize(2);
    pair.units[0].type = 1;
    pair.units[1].type = 1;
    EXPECT_EQ(pair.GetPatchUnitType(0), 1);
    EXPECT_EQ(pair.GetPatchUnitType(1), 2);
    EXPECT_EQ(pair.GetPatchUnitType(2), 1);
}

TEST(PatchQuery, TempoParameter)
{
    FakeFacts facts;
    DevicePatch p = chainPatch();
    p.values[DevicePatch::kTempoUnits] = 0b10001;
    const struct
    {
        // Only parameter 2 of a unit in the mask counts, here units 0 and 4. Unlike isBitSet, this
        // query answers false at or past the maximum: unit 4 has its bit set but fails with a
        // maximum of 4.
        uint8_t max;
        size_t units;
        uint8_t unit;
        uint8_t parameter;
        bool expected;
    } cases[] = {
        { 9, 4, 0, 2, true },   { 9, 4, 4, 2, true },  { 9, 4, 0, 3, false }, { 9, 4, 1, 2, false },
        { 9, 2, 0, 2, false },  // fewer than 3 units
        { 9, 4, 5, 2, false },  // beyond the slot count
        { 4, 4, 4, 2, false },  // at the maximum
        { 0, 4, 0, 2, false },  // no pedal
    };
    for (const auto& c : cases)
    {
        facts.maxUnits = c.max;
        // Growing back from 2 to 4 adds default records, so the later rows rely on the number of
        // units and not on their contents.
        p.units.resize(c.units);
        EXPECT_EQ(p.IsBpmParam(c.unit, c.parameter), c.expected)
            << int(c.max) << " " << c.units << " " << int(c.unit) << " " << int(c.parameter);
    }
}

TEST(PatchQuery, PedalResourceOfThePatch)
{
    const struct
    {
        bool first, second;
        // Masks of the units using each resource; nonzero means taken. The patch is full when no
        // resource that the pedal has is still free: 1 and 0 with both present leaves the second,
        // 1 and 2 leaves none.
        uint32_t used1, used2;
        bool full;
    } cases[] = {
        { false, false, 0, 0, true }, { true, true, 0, 1, false }, { true, false, 1, 0, true },
        { true, true, 1, 0, false },  { true, true, 1, 2, true },
    };
    for (const auto& c : cases)
    {
        FakeFacts facts;
        facts.firstPedalResource = c.first;
        facts.secondPedalResource = c.second;
        DevicePatch p;
        p.values[DevicePatch::kPedalResource1Units] = c.used1;
        p.values[DevicePatch::kPedalResource2Units] = c.used2;
        EXPECT_EQ(p.IsPedalResourceFull(), c.full) << c.first << c.second << c.used1 << c.used2;
    }
    DevicePatch none;
    EXPECT_TRUE(none.IsPedalResourceFull()); // no pedal: no resource
}

TEST(PatchQuery, PedalResourceOfAUnit)
{
    auto pedalEffect = effect(0x0B000001);
    auto ampEffect = effect(0x01000002);
    auto otherEffect = effect(0x03000004);
    const struct
    {
        const char* what;
        uint8_t unit;
        uint8_t max;
        bool first, second;
        uint32_t used1, used2;
        // For a single unit, true means that its effect needs a pedal resource and the unit holds
        // none. That is why the first row expects true with both masks at 0, and why bit 0 in
        // either mask turns it false for unit 0, provided the pedal has that resource.
        bool full;
    } cases[] = {
        { "pedal effect, resources free", 0, 9, true, true, 0, 0, true },
        { "holds the first resource", 0, 9, true, true, 1, 0, false },
        { "holds the second resource", 0, 9, true, true, 0, 1, false },
        { "second resource bit without a second resource", 0, 9, true, false, 0, 1, true },
        { "no first resource", 0, 9, false, true, 1, 1, true },
        { "not a pedal effect", 1, 9, true, true, 0, 0, false },
        { "at the maximum", 0, 0, true, true, 0, 0, false },
        { "index beyond the effects", 7, 9, true, true, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        FakeFacts facts;
        facts.deviceEffects = { pedalEffect.get(), ampEffect.get(), otherEffect.get() };
        // Slots 1 and 2 share unit 1, matching the pair in chainPatch.
        facts.unitOfSlot = { 0, 1, 1, 2, 3 };
        facts.maxUnits = c.max;
        facts.firstPedalResource = c.first;
        facts.secondPedalResource = c.second;
        DevicePatch p = chainPatch();
        p.values[DevicePatch::kPedalResource1Units] = c.used1;
        p.values[DevicePatch::kPedalResource2Units] = c.used2;
        EXPECT_EQ(p.IsPedalResourceFull(c.unit), c.full) << c.what;
    }
}

TEST(PatchQuery, SendReturnGroups)
{
    auto holdsK0 = effect(kSndRtn + 0); // groups 0 and 2
    auto holdsK1 = effect(kSndRtn + 1); // groups 1 and 3
    auto plain = effect(0x0B000001);
    const struct
    {
        const char* what;
        VfmEffect* atUnit;
        // The id that would replace the effect at unit 0. It is not among the fake's effects, so
        // the groups it wants must follow from the id itself.
        uint32_t newId;
        // Groups held by the effect being replaced do not count against the new one. The first two
        // rows both have group 2 taken and differ only in the current effect: the one holding
        // groups 0 and 2 frees it, the one holding 1 and 3 does not.
        std::vector<size_t> usedGroups;
        bool full;
    } cases[] = {
        { "all groups wanted, group 2 taken elsewhere", holdsK1.get(), kSndRtn + 2, { 2 }, true },
        { "the unit itself holds group 2", holdsK0.get(), kSndRtn + 2, { 2 }, false },
        { "group 1 taken", holdsK0.get(), kSndRtn + 2, { 1 }, true },
        { "group 3 taken", holdsK0.get(), kSndRtn + 2, { 3 }, true },
        { "nothing taken", plain.get(), kSndRtn + 2, {}, false },
        { "k 22 wants group 2 only", plain.get(), kSndRtn + 22, { 0, 1, 3 }, false },
        { "k 22 and group 2 taken", plain.get(), kSndRtn + 22, { 2 }, true },
        { "an id of no group", plain.get(), kSndRtn + 9, { 0, 1, 2, 3 }, false },
        { "a plain effect at the unit holds no group", plain.get(), kSndRtn + 3, { 0 }, true },
    };
    for (const auto& c : cases)
    {
        FakeFacts facts;
        facts.deviceEffects = { c.atUnit };
        DevicePatch p;
        p.effectIds = { c.atUnit->id };
        for (size_t g : c.usedGroups)
            p.values[DevicePatch::kSndRtnGroup0 + g] = 1;
        EXPECT_EQ(p.IsSndRtnResourceFull(0, c.newId), c.full) << c.what;
    }
}

TEST(PatchQuery, EffectLists)
{
    auto a = effect(0x0B000001);
    auto b = effect(0x03000004);
    auto bypass = effect(0);
    auto modelA1 = effect(0x0B000001);
    auto modelA2 = effect(0x0B000001);
    auto modelEmpty = effect(0);
    auto modelSecond = effect(1);

    DevicePatch p;
    // The list holds a known effect, a second-half mark, an empty slot, an id that no list knows,
    // and another known effect.
    p.effectIds = { 0x0B000001, 1, 0, 0x7F000000, 0x03000004 };

    {
        FakeFacts facts;
        facts.deviceEffects = { a.get(), b.get() };
        EXPECT_EQ(p.GetDeviceEffects(), (std::vector<VfmEffect*> { a.get(), b.get() })); // no placeholder
        facts.bypass = bypass.get();
        EXPECT_EQ(p.GetDeviceEffects(), (std::vector<VfmEffect*> { a.get(), bypass.get(), b.get() }));

        EXPECT_TRUE(p.GetEffects().empty()); // no model record
        // The records are deliberately out of slot order. The result follows the patch's slots,
        // and two records with the same id both appear, in the order the model lists them; ids
        // without a record add nothing.
        facts.modelEffects = { modelSecond.get(), modelA1.get(), modelEmpty.get(), modelA2.get() };
        EXPECT_EQ(p.GetEffects(),
                  (std::vector<VfmEffect*> { modelA1.get(), modelA2.get(), modelSecond.get(), modelEmpty.get() }));
    }
    EXPECT_TRUE(p.GetDeviceEffects().empty()); // no pedal
    EXPECT_TRUE(p.GetEffects().empty());
}
