/*
 * Counts how often the patches use each effect in the list, marks effects and patches that do not
 * fit the connected pedal, and answers whether one patch uses an effect that is not on it. The
 * count and the query follow one pattern: copy under dataMutex, compare under the master effects
 * list mutex, write back under dataMutex, with the two locks never held together. The unsupported
 * ids that the count stores on a patch let a later query answer without a search.
 */
#include "Device/TonewrightDevice.h"

#include <vector>

// Which modules the pedal's patches use, which of them the pedal lacks, and the rule by
// which a module or a patch runs on the pedal.

namespace
{
using Delegate = TonewrightDeviceDelegate;
} // namespace

// Needs one common flag, an offered version no lower than the required one, and one bit set in
// both masks whose offered level reaches the required level. A single such bit is enough: with
// bits 1 and 2 in common, required levels 3 and 5 and offered levels 2 and 5, bit 1 fails but bit
// 2 gives true.
bool TW::isCompatible(const Support& required, const Support& offered)
{
    if ((required.flags & offered.flags) == 0)
        return false;
    const uint64_t mask = required.mask & offered.mask;
    if (mask == 0 || offered.version < required.version)
        return false;
    for (size_t i = 0; i < 64; i += 2)
    {
        if (((mask >> i) & 1) != 0 && offered.levels[i] >= required.levels[i])
            return true;
        if (((mask >> (i + 1)) & 1) != 0 && offered.levels[i + 1] >= required.levels[i + 1])
            return true;
    }
    return false;
}

void TW::countFxUsage(bool markModelUnsupported)
{
    // Copies of what the count reads, so that no lookup of a record runs under dataMutex.
    std::vector<std::vector<uint32_t>> patchIds;
    std::vector<Support> patchSupport;
    Support supportVfm;
    Support supportPatch;
    std::vector<VfmEffect*> effects;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        for (const auto& patch : patchInfo.patches)
        {
            patchIds.push_back(patch.effectIds);
            patchSupport.push_back(patch.support);
        }
        supportVfm = globalData.supportVfm;
        supportPatch = globalData.supportPatch;
        effects = fxInfo.effects.Effects();
    }

    // One entry per unit: the second slot of a two-slot unit and empty slots name none.
    auto unitsOf = [](const std::vector<uint32_t>& ids) {
        std::vector<uint32_t> units;
        for (uint32_t id : ids)
            if (id != 0 && id != 1)
                units.push_back(id);
        return units;
    };

    const auto model = markModelUnsupported ? ConnectedModelEffects() : std::vector<VfmEffect*> {};
    std::vector<std::vector<uint32_t>> unsupported(patchIds.size());
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        for (VfmEffect* effect : effects)
        {
            uint32_t uses = 0;
            for (const auto& ids : patchIds)
                for (uint32_t id : unitsOf(ids))
                    uses += id == effect->id ? 1 : 0;
            effect->useCount = uses;
        }
        // Comes before the search below, so that a status changed here is already seen when the
        // patches are checked.
        for (VfmEffect* effect : model)
            if (effect != nullptr && !isCompatible(effect->support, supportVfm))
                effect->deviceStatus = VfmEffect::kIncompatible;
        // An id used twice in a patch is listed twice, while an id that is absent from the effect
        // list is not listed at all.
        for (size_t p = 0; p < patchIds.size(); ++p)
            for (uint32_t id : unitsOf(patchIds[p]))
                for (VfmEffect* effect : effects)
                    if (effect->id == id && effect->deviceStatus != VfmEffect::kOnDevice)
                    {
                        unsupported[p].push_back(id);
                        break;
                    }
    }

    {
        std::lock_guard<std::mutex> lock(dataMutex);
        // A list replaced meanwhile is left to the count that its replacement starts.
        if (patchInfo.patches.size() == patchIds.size())
        {
            for (size_t p = 0; p < patchIds.size(); ++p)
            {
                auto& patch = patchInfo.patches[p];
                patch.unsupportedIds = unsupported[p];
                patch.incompatible = isCompatible(patchSupport[p], supportPatch) ? 0 : 1;
            }
        }
    }
    notifyAsync([](Delegate& d) { d.EffectsUpdated(); });
}

// The patch must stay valid for the whole call, since it is read under one lock and written under
// a later one. A null patch counts as having nothing missing.
bool TW::PatchHasMissingFx(DevicePatch* patch)
{
    if (patch == nullptr)
        return false;
    std::vector<VfmEffect*> effects;
    std::vector<uint32_t> ids;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        if (!patch->unsupportedIds.empty())
            return true;
        effects = fxInfo.effects.Effects();
        ids = patch->effectIds;
    }
    std::vector<uint32_t> missing;
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        for (uint32_t id : ids)
        {
            if (id == 0 || id == 1)
                continue;
            for (VfmEffect* effect : effects)
                if (effect->id == id && effect->deviceStatus != VfmEffect::kOnDevice)
                {
                    missing.push_back(id);
                    break;
                }
        }
    }
    if (missing.empty())
        return false;
    std::lock_guard<std::mutex> lock(dataMutex);
    // Kept on the patch so that the next call returns at its first check.
    patch->unsupportedIds.insert(patch->unsupportedIds.end(), missing.begin(), missing.end());
    return true;
}

