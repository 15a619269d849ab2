#pragma once

#include <juce_events/juce_events.h>

#include <memory>

class TW;

// Test builds only, for the end-to-end test of quitting while the pedal's patch memory is
// being written, on the real application with the virtual pedal.
//
// QUORVA_TEST_SLOW_PATCH_WRITE=<ms>: once the pedal is connected, the virtual pedal takes
// that long to store each patch, and one patch write is queued as the pages queue theirs:
// the pedal's first patch, read and written back under the name "Quit test". The hook
// prints "Slow patch write started" when the write goes out, and "Slow patch write ended:
// written; the pedal's slot 0 holds the patch sent" when it has ended (or what went wrong).
//
// Each request to quit that reaches the main content (the window's close button, the Quit
// command, a quit signal) prints "Quit test hook: quit asked", so that a test knows a
// request was taken, a signal that joined a quit under way included.
//
// Everywhere else, or without the variable, Create makes nothing.
class QuitTestHook : private juce::Timer
{
public:
    static std::unique_ptr<QuitTestHook> Create(TW& device);
    ~QuitTestHook() override;

    // The main content was asked to quit.
    void QuitAsked();

private:
    QuitTestHook(TW& device, int delayMs);

    void timerCallback() override;

    TW& device;
    const int delayMs;
};
