#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>

class TW;

// The pause of the pedal's auto-save while a pasted clip settles on a pedal of the embedded
// form: the paste turns the pedal's auto-save off, and the pause turns it on again once it
// is over. For the user auto-save stays on meanwhile, so every place that asks whether the
// edits are kept asks autoSaveOn(), never the pedal's flag.
//
// A pause belongs to the pedal it was made on, which the controller keeps (see
// TW::BeginAutoSavePause): when that pedal goes and comes back it is still owed, and gets
// auto-save back at the pause's end, or at once if that end has passed; a quit inside the
// pause gives it back before the ports close. Another pedal connected meanwhile keeps its
// own setting. This timer only marks the pause's end. Message thread only.
class AutoSavePause : private juce::Timer
{
public:
    explicit AutoSavePause(TW& device);
    // A pause that is still running ends at once: the pedal is not left with auto-save off.
    ~AutoSavePause() override;

    // Whether auto-save is on for the user: the pedal's flag, or a pause this pedal owes.
    bool autoSaveOn() const;
    // Turns the pedal's auto-save off for a paste, unless it is off already.
    void begin();
    // Starts the pause afresh: auto-save comes back `milliseconds` from now.
    void pause(int milliseconds);
    // Whether a pause is counting down (whichever pedal is connected).
    bool isCounting() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    void restoreNow();

    TW& device;
    double deadline = 0.0;
};
