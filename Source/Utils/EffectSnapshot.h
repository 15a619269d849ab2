#pragma once

#include "Utils/VfmHelper.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What a view reads of one module record, copied in one step. Views read records only
// through it, never the live records.
//
// The controller's threads change status, use count and favourite mark under the master
// lock of VfmEffects, and a loading thread publishes the file's fields (texts, colour,
// load, parameters) under the same lock. A snapshot takes that lock once, and copies the
// file's fields only once the record says it is parsed, so the pages never see a half
// written text or a field that a loader is still filling.
struct EffectSnapshot
{
    uint32_t id = 0;
    int32_t status = VfmEffect::kNotOnDevice;
    uint32_t useCount = 0;
    bool favourite = false;
    std::string displayName;  // as stored, not trimmed, without the file-name fallback
    std::string shownName;    // trimmed display name, or file name without extension
    std::string categoryName;
    std::string versionText;
    bool parsed = false;
    std::string text;
    float power = 0.0f;
    std::array<uint8_t, 3> colourBytes {};
    Support support;
    std::vector<VfmParameter> parameters;
    // The load as the record holds it, parsed or not: 0 until a loader publishes it, or
    // what the controller set for a module it knows without a file. The Editor page sums it.
    float heldLoad = 0.0f;

    // Copies the record; takes the master lock.
    static EffectSnapshot Of(const VfmEffect& effect);
};
