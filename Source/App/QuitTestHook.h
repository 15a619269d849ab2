#pragma once

#include <juce_events/juce_events.h>

#include <memory>

class TW;

// Test builds only, for the end-to-end test of quitting while the pedal's patch memory is
// being written, on the real application with the virtual pedal.
//
// QUORVA_TEST_SLOW_PATCH_WRITE=<ms>: once the pedal is connected, the virtual pedal takes
// that long to store each patch, and one patch write is queued as the pages queue theirs:
// the pedal's first patch, read and written back as it is. The hook prints "Slow patch
// write started" when the write goes out, and "Slow patch write ended" when it has ended.
//
// Everywhere else, or without the variable, Create makes nothing.
class QuitTestHook : private juce::Timer
{
public:
    static std::unique_ptr<QuitTestHook> Create(TW& device);
    ~QuitTestHook() override;

private:
    QuitTestHook(TW& device, int delayMs);

    void timerCallback() override;

    TW& device;
    const int delayMs;
};
