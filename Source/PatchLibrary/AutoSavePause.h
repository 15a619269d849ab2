#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>

class TW;

// The pause of the pedal's auto-save while a pasted clip settles on a pedal of the embedded
// form: the paste turns the pedal's auto-save off, and the pause turns it on again once it
// is over. For the user auto-save stays on meanwhile, so every place that asks whether the
// edits are kept asks autoSaveOn(), never the pedal's flag.
//
// A pause belongs to the connection it was made on: once that connection is gone, the
// pedal's own flag is the user's setting again, and the end of the pause sends nothing (the
// pedal now connected may be another, or the same one with auto-save turned off by hand).
// Message thread only.
class AutoSavePause : private juce::Timer
{
public:
    explicit AutoSavePause(TW& device);
    // A pause that is still running ends at once: the pedal is not left with auto-save off.
    ~AutoSavePause() override;

    // Whether auto-save is on for the user: the pedal's flag, or a pause of this connection.
    bool autoSaveOn() const;
    // Turns the pedal's auto-save off for a paste, unless it is off already.
    void begin();
    // Starts the pause afresh: auto-save comes back `milliseconds` from now.
    void pause(int milliseconds);
    // Whether a pause is counting down (of this connection or not).
    bool isCounting() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    void restoreNow();
    // Whether the pedal of the pause is still the connected one.
    bool sameConnection() const;

    TW& device;
    double deadline = 0.0;
    uint32_t connection = 0;
};
