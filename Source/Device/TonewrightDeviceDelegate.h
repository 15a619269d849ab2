#pragma once

#include <string>

// What the device controller tells the pages about the pedal. Every notification has an
// empty default, so a delegate overrides only what it needs.
class TonewrightDeviceDelegate
{
public:
    virtual ~TonewrightDeviceDelegate() = default;

    // One effect module that the check of the pedal's modules upgraded.
    struct FxUpgradeInfo
    {
        std::string displayName;  // trimmed
        std::string oldVersion;   // as the pedal's list had it
        std::string newVersion;   // of the module written
    };
};
