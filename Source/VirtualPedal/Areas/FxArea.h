#pragma once

#include "Utils/VfmHelper.h"
#include "VirtualPedal/PedalArea.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One effect module as the pedal describes it in its parameter information.
struct PedalModuleInfo
{
    std::string fileName; // 14 characters at most
    std::array<uint8_t, 16> deviceInfo {};
    uint8_t deviceInfoByte = 0;
    // One group of values per parameter (three 14-bit values and a 32-bit one), after a
    // first group that describes no parameter.
    std::vector<EffectParamInfo> groups;
};

// One display text of a unit's parameter.
struct PedalDisplayText
{
    uint8_t param = 0;
    uint8_t flags = 0;  // bit 0: the text is the name
    std::string text;   // 10 bytes at most
};

// The pedal's effect information: product values, device-wide settings, the modules it
// holds and the display texts of the edited patch, slot by slot.
struct PedalEffects
{
    PedalEffects();

    uint16_t dspCapacity = 1000;
    uint8_t productCode = 3;
    uint8_t lcdUnitCount = 5;
    uint8_t instrumentType = 0;
    // The global-data reply's data: twelve bytes, or 43 with the extended block.
    std::vector<unsigned char> globalData;
    std::vector<PedalModuleInfo> modules;
    std::map<uint8_t, std::vector<PedalDisplayText>> displayTexts;
};

// Answers the product, global-data, parameter-information and display-text requests. The
// parameter information is an exchange: the all-info request is acknowledged, each
// following request gets the next module, and the one after the last the all-info reply.
class FxArea : public PedalStateArea<PedalEffects>
{
public:
    FxArea();

    static juce::MidiMessage ModuleReply(const PedalModuleInfo& module);
    static juce::MidiMessage DisplayReply(const std::vector<std::pair<uint8_t, PedalDisplayText>>& records);

    // Device settings: stores a host's change of the tempo (global parameter 2, 14 bits)
    // or of global parameter 10 to 19 where the global-data reply carries it (one byte
    // each, after the tempo); others are not kept.
    void StoreGlobalParam(uint8_t parameter, uint32_t value);
    // The tempo the global-data reply reports.
    uint16_t Tempo() const;

private:
    // The next module the exchange sends; guarded by the area's lock.
    size_t nextModule = 0;
};
