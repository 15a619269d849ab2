#pragma once

#include <string>

// What the device controller tells the pages about the pedal. Every notification has an
// empty default, so a delegate overrides only what it needs.
//
// Notifications arrive on the controller's threads, never on the message thread. A delegate
// posts its work to the message thread with juce::MessageManager::callAsync and a
// juce::Component::SafePointer, never waits for the message thread, and removes itself in
// its destructor: the rule, with an example, is at the top of Utils/ThreadSafeBroadcaster.h.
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
