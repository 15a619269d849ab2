#pragma once

#include "VirtualPedal/PedalArea.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The pedal's IR slots: how many there are, the bitmap words of their groups of 32 slots,
// and one name per listed entry.
struct PedalIrSlots
{
    PedalIrSlots();

    bool flag = true;
    uint32_t slotCount = 50;
    // Bit k of word g: slot 32 g + k holds an IR.
    std::array<uint32_t, 16> groupWords {};
    // Twenty characters at most.
    std::vector<std::string> names;
};

// Answers both IR information requests, the older one with 7 group words, the advanced one
// with 16.
class IrArea : public PedalStateArea<PedalIrSlots>
{
public:
    IrArea();

    // What the pedal sends unasked when its IR slots change: the reply of the advanced
    // request (or of the older one), for the host's listeners.
    juce::MidiMessage Notice(bool advanced) const;

    // The reply for `slots` with 7 or 16 group words.
    static juce::MidiMessage Reply(const PedalIrSlots& slots, bool advanced);
};
