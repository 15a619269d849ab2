#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DevicePatch;
enum DeviceState : int32_t;

// What changed, as HwParamsReceived reports it.
enum HwChangeType : int32_t
{
    kHwChangeEffectParam = 1,    // an effect parameter changed on the pedal
    kHwChangePatchLevel = 2,
    kHwChangeTempo = 4,          // also when the application sets it
    kHwChangeAutoSave = 5,
    kHwChangePedalResources = 6, // global parameters 10, 11 or 80
    kHwChangePatchSelected = 7,  // a patch was selected on the pedal and its edit buffer read
    kHwChangeNameCharacter = 8,
    kHwChangeStoredPatch = 9,    // a stored patch was rewritten while the editor is shown
    kHwChangeUnitsMoved = 10,
    kHwChangeEditBuffer = 11,    // the edit buffer was replaced by the pedal
    kHwChangeSonglistName = 12,
    kHwChangeGlobals90 = 13,     // global parameters 90 to 92
    kHwChangeGlobals93 = 14,     // global parameters 93 to 97
    kHwChangePreselected = 15,   // a patch was preselected on the pedal
    kHwChangeUnitOnOff = 16,
};

// Who holds the pedal's own controls, as HwControlReceived reports it.
enum HwControlType : int32_t
{
    kHwControlTaken = 1,    // the pedal's UI disabled or its asynchronous mode entered
    kHwControlReleased = 2,
};

// What the device controller tells the pages about the pedal. Every notification has an
// empty default, so a delegate overrides only what it needs.
//
// Notifications arrive on the controller's threads, never on the message thread. A delegate
// posts its work to the message thread with MessageThreadPosts::Post and a
// juce::Component::SafePointer, never waits for the message thread, and removes itself in
// its destructor: the rule, with an example, is at the top of Utils/ThreadSafeBroadcaster.h.
// Most notices come on the delegate list's delivery thread, in the order they were raised;
// HwControlReceived for the pedal's asynchronous mode comes on the MIDI input thread before
// the pedal's message is done with, so it must return quickly and must not add or remove
// delegates of the controller.
class TonewrightDeviceDelegate
{
public:
    enum TunerCmd : int32_t
    {
        kTunerReading = 0,
        kTunerOn = 2, // switched on at the pedal
        kTunerOff = 3,
        kTapModeEntered = 4,
        kTapModeLeft = 5,
    };

    enum HwErrorType : int32_t
    {
        kHwErrorNoSpace = 0, // the pedal's file system is full
    };

    enum FirmwareUpdateStatus : int32_t
    {
        kFirmwareUpdateProgress = 1, // with the fraction done
        kFirmwareUpdateFinished = 2, // with 1.0
    };

    // One effect module that the check of the pedal's modules upgraded.
    struct FxUpgradeInfo
    {
        std::string displayName;  // trimmed
        std::string oldVersion;   // as the pedal's list had it
        std::string newVersion;   // of the module written
    };

    virtual ~TonewrightDeviceDelegate() = default;

    virtual void StateChanged() {}
    // The notice of a change of the device state, with the state it announces: by the
    // time a reaction posted elsewhere runs, GetState may already answer a later state, so
    // a reaction that must see each state once, in the order reached, takes it from here.
    // By default it is the plain notice.
    virtual void StateChangedTo(DeviceState /*state*/) { StateChanged(); }
    virtual void FirmwareVersionChanged() {}
    virtual void EffectScreenLoaded() {}
    virtual void EffectsUpdated() {}
    virtual void EffectsUpgraded(std::vector<FxUpgradeInfo> /*upgraded*/) {}
    virtual void EditorDataUpdated() {}
    virtual void IRDataUpdated() {}
    virtual void EditorParamsUpdated(DevicePatch* /*patch*/) {}
    virtual void PatchChangesDiscarded(DevicePatch* /*unedited*/) {}
    virtual void HwParamsReceived(HwChangeType /*change*/) {}
    virtual void PatchListUpdated() {}
    // Patch writes the pages asked for were not made: `patches` names them (the list shows
    // what the pedal holds); `orderRefusedInEditor` when a new order of the list could not
    // be written because the editor is open (the list keeps the pedal's order).
    virtual void PatchWritesNotMade(const std::vector<std::string>& /*patches*/, bool /*orderRefusedInEditor*/) {}
    virtual void TunerUpdated(TunerCmd /*command*/) {}
    virtual void HwError(HwErrorType /*error*/) {}
    virtual void SaveIfNeeded() {}
    virtual void HwControlReceived(HwControlType /*control*/) {}
    virtual void RhythmLooperUpdated() {}
    virtual void FirmwareUpdater(FirmwareUpdateStatus /*status*/, float /*progress*/) {}
};
