#pragma once

#include "Utils/VfmHelper.h"
#include "VirtualPedal/PedalArea.h"

// What the pedal supports: one record for effect modules, one for patches (whose reply
// carries no levels).
struct PedalSupport
{
    PedalSupport();

    Support vfm;
    Support patch;
};

// Answers the two support requests.
class SupportArea : public PedalStateArea<PedalSupport>
{
public:
    SupportArea();

    // The replies for these records.
    static juce::MidiMessage VfmReply(const Support& support);
    static juce::MidiMessage PatchReply(const Support& support);
};
