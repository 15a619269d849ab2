#pragma once

#include "Utils/VfmHelper.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

class TW;
struct TWModel;

// What the effect pages read of one module record, copied in one step.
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

    // Copies the record; takes the master lock.
    static EffectSnapshot Of(const VfmEffect& effect);
};

// The module of the controller's device effect list with this id, or null.
VfmEffect* FindDeviceModule(TW& device, uint32_t id);

// The record of the connected model, or null (always null unless a model list is known).
TWModel* ConnectedModel(TW& device);

// The module of the connected model's list with this id, or null.
VfmEffect* FindModelModule(TW& device, uint32_t id);

// A module's processing load as a share of the pedal's capacity. A capacity of 0, and a
// load that is not a finite non-negative number (the module file is outside input), read
// as 0. Capped far above anything real so that percentages stay within an int.
float PowerRatio(float power, uint16_t capacity);

// The percentage shown for a load ratio: the integer part of ratio * 100 + 0.5.
int PowerPercent(float ratio);

// The used-memory readout of the Effect page.
struct MemoryReadout
{
    bool shown = false;  // false: keep the label's text, draw no bar
    float used = 0.0f;   // 0..1
    juce::String percentText; // "62%"
    int usedWidth = 0;   // pixels of the 120-pixel bar
    int freeWidth = 0;

    // From the pedal's free and total space. A total of 0 tells nothing (no text, no
    // bar); free space above the total reads as nothing used.
    static MemoryReadout Of(bool connected, uint32_t freeSpace, uint32_t totalSpace);
};
