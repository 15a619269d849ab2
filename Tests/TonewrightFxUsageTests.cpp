// The compatibility rule between a module (or patch) and the pedal, the count of module use
// in the pedal's patches, and the patches' missing modules.

#include "FxSupport.h"

#include <gtest/gtest.h>

namespace
{
// Builds one side of a compatibility check. Each pair in levels is a bit number of the mask and
// the level for that bit; bits left out keep the level a fresh Support has.
Support support(uint32_t flags, uint64_t mask, uint8_t version, std::vector<std::pair<size_t, uint8_t>> levels = {})
{
    Support s;
    s.flags = flags;
    s.mask = mask;
    s.version = version;
    for (const auto& [index, level] : levels)
        s.levels[index] = level;
    return s;
}
} // namespace

// Each row goes through isCompatible on its own. The rows together ask for a common flag bit, a
// common mask bit, an offered version no lower than the required one, and a sufficient level on at
// least one shared bit of a pair.
TEST(TonewrightFxCompatibility, FollowsFlagsMaskVersionAndThePairsOfLevels)
{
    struct Case
    {
        // Printed on failure, since every row is checked by the same line.
        const char* what;
        Support required;
        Support offered;
        bool expected;
    };
    // Mask 0x30 is bits 4 and 5. Offered levels 1 and 2 against required 1 and 3 pass through bit
    // 4 alone; raising the requirement on bit 4 to 2 leaves neither bit, so the answer turns
    // false. A level counts only where both masks have the bit: offered 9 on bit 1 does not help
    // when the required mask is 0x1.
    const Case cases[] = {
        { "masks without a common bit", support(1, 0x1, 0), support(1, 0x2, 0), false },
        { "flags without a common bit", support(1, 0x1, 0), support(2, 0x1, 0), false },
        { "older pedal", support(1, 0x1, 3), support(1, 0x1, 2), false },
        { "pair 4/5 qualifies through bit 4", support(1, 0x30, 2, { { 4, 1 }, { 5, 3 } }),
          support(1, 0x30, 2, { { 4, 1 }, { 5, 2 } }), true },
        { "neither of the pair", support(1, 0x30, 2, { { 4, 2 }, { 5, 3 } }),
          support(1, 0x30, 2, { { 4, 1 }, { 5, 2 } }), false },
        { "second of a pair", support(1, 0x2, 0, { { 1, 2 } }), support(1, 0x3, 0, { { 1, 2 } }), true },
        { "a level too low where the other bit is not shared", support(1, 0x1, 0, { { 0, 5 }, { 1, 0 } }),
          support(1, 0x3, 0, { { 0, 4 }, { 1, 9 } }), false },
        { "the highest pair", support(4, 1ull << 63, 1, { { 63, 7 } }), support(6, 1ull << 63, 1, { { 63, 7 } }), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TW::isCompatible(c.required, c.offered), c.expected) << c.what;
}

class TonewrightFxUsage : public FxTest
{
protected:
    // A record of the controller's list with the id and state; names are unique to the test.
    VfmEffect* Module(const std::string& name, uint32_t id, int32_t status)
    {
        VfmEffect* effect = controller->fxInfo.effects.CreateVfm("USAGE_" + name + ".VF2", 100, nullptr);
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->id = id;
        effect->deviceStatus = status;
        // A value no test expects, so a count of 0 or 3 proves that the old number was replaced,
        // not left alone or added to.
        effect->useCount = 99;
        return effect;
    }

    static DevicePatch Patch(std::vector<uint32_t> ids, Support compatibility = support(1, 1, 0))
    {
        DevicePatch patch;
        patch.effectIds = std::move(ids);
        // Read from the patch, because ids has been moved from by now.
        patch.slotCount = static_cast<uint32_t>(patch.effectIds.size());
        patch.support = compatibility;
        return patch;
    }

    static uint32_t UseCount(VfmEffect* effect)
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        return effect->useCount;
    }
};

TEST_F(TonewrightFxUsage, WithoutPatchesEveryCountIsZeroAndTheUpdateIsStillSent)
{
    Build();
    // Registered before the count, so that its notice cannot be missed.
    controller->AddListener(&fx);
    VfmEffect* a = Module("ZERO_A", 0x05000001, VfmEffect::kOnDevice);
    controller->countFxUsage(false);
    EXPECT_EQ(UseCount(a), 0u);
    // The counts are read straight after the call, but the notice may come later, hence the wait.
    ASSERT_TRUE(WaitFor([this] { return fx.Count("EffectsUpdated") == 1; }));
}

TEST_F(TonewrightFxUsage, CountsUnitsAndListsTheModulesThePedalLacks)
{
    Build();
    controller->AddListener(&fx);
    VfmEffect* a = Module("A", 0x05000011, VfmEffect::kOnDevice);
    VfmEffect* b = Module("B", 0x06000012, VfmEffect::kOnDevice);
    VfmEffect* deleted = Module("C", 0x07000013, VfmEffect::kDeleted);
    VfmEffect* absent = Module("D", 0x07000014, VfmEffect::kNotOnDevice);
    // What the pedal offers patches: flags 1 shares no bit with the flags 2 of the second patch
    // below.
    controller->globalData.supportPatch = support(1, 1, 0);

    // A two-slot use of A (its second slot is id 1), empty slots, and an id nobody knows.
    controller->patchInfo.patches = {
        Patch({ 0x05000011, 1, 0x05000011, 0, 0x07000013 }),
        Patch({ 0x06000012, 0x07000014, 0x07000013, 0x0F0000FF }, support(2, 1, 0)),
        Patch({ 0x05000011 }),
    };
    controller->countFxUsage(false);

    // Two slots in the first patch and one in the third; ids 1 and 0 add nothing.
    EXPECT_EQ(UseCount(a), 3u);
    // Its only use is in the incompatible patch, which is counted all the same.
    EXPECT_EQ(UseCount(b), 1u);
    EXPECT_EQ(UseCount(deleted), 2u);
    EXPECT_EQ(UseCount(absent), 1u);
    const auto& patches = controller->patchInfo.patches;
    EXPECT_EQ(patches[0].unsupportedIds, (std::vector<uint32_t> { 0x07000013 }));
    // Missing modules appear in slot order, whether deleted or never on the pedal. The unknown id
    // 0x0F0000FF is not listed.
    EXPECT_EQ(patches[1].unsupportedIds, (std::vector<uint32_t> { 0x07000014, 0x07000013 }));
    EXPECT_TRUE(patches[2].unsupportedIds.empty());
    EXPECT_EQ(patches[0].incompatible, 0);
    EXPECT_EQ(patches[1].incompatible, 1);
    ASSERT_TRUE(WaitFor([this] { return fx.Count("EffectsUpdated") == 1; }));

    // A recount starts the lists afresh.
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        deleted->deviceStatus = VfmEffect::kOnDevice;
    }
    controller->countFxUsage(false);
    EXPECT_TRUE(controller->patchInfo.patches[0].unsupportedIds.empty());
}

TEST_F(TonewrightFxUsage, MissingModulesOfAPatch)
{
    Build();
    Module("M_ON", 0x05000021, VfmEffect::kOnDevice);
    Module("M_OFF", 0x05000022, VfmEffect::kDeleted);

    DevicePatch filled = Patch({ 0x05000021 });
    // This id is in none of the patch's slots, so its survival shows that a filled list is not
    // rebuilt.
    filled.unsupportedIds = { 0x0A0A0A0A };
    EXPECT_TRUE(controller->PatchHasMissingFx(&filled)); // answered from the list it has
    EXPECT_EQ(filled.unsupportedIds, (std::vector<uint32_t> { 0x0A0A0A0A }));

    // With an empty list the slots themselves are looked up, and the result is stored in the patch
    // without a prior countFxUsage.
    DevicePatch lacking = Patch({ 0x05000021, 0x05000022, 1, 0 });
    EXPECT_TRUE(controller->PatchHasMissingFx(&lacking));
    EXPECT_EQ(lacking.unsupportedIds, (std::vector<uint32_t> { 0x05000022 }));

    DevicePatch complete = Patch({ 0x05000021, 0 });
    EXPECT_FALSE(controller->PatchHasMissingFx(&complete));
    EXPECT_TRUE(complete.unsupportedIds.empty());
    EXPECT_FALSE(controller->PatchHasMissingFx(nullptr));
}
