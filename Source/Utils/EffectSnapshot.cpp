/*
 * Fills a snapshot in two steps: the record's fields under one lock, then the name to show, which
 * GetDisplayName works out.
 */
#include "Utils/EffectSnapshot.h"

#include <mutex>

EffectSnapshot EffectSnapshot::Of(const VfmEffect& effect)
{
    EffectSnapshot s;
    {
        // This block must end before GetDisplayName runs, because one thread cannot lock a
        // std::mutex twice.
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        s.id = effect.id;
        s.status = effect.deviceStatus;
        s.useCount = effect.useCount;
        s.favourite = effect.favorite != 0;
        s.displayName = effect.displayName;
        s.categoryName = effect.categoryName;
        s.versionText = effect.versionText;
        s.support = effect.support;
        s.heldLoad = effect.dspLoad;
        s.parsed = effect.parseState.load() == VfmEffect::kParsed;
        if (s.parsed)
        {
            s.text = effect.text;
            // Stays 0 until the record is parsed, unlike heldLoad.
            s.power = effect.dspLoad;
            s.colourBytes = effect.fileBytes;
            s.parameters = effect.parameters;
        }
    }
    // Takes the lock itself.
    s.shownName = effect.GetDisplayName(true);
    return s;
}
