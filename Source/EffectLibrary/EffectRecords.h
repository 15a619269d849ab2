#pragma once

#include "Utils/EffectSnapshot.h"
#include "Utils/VfmHelper.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

class TW;
struct TWModel;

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
