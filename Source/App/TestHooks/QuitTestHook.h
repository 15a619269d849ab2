#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <thread>

class TW;

// Test builds only, for the end-to-end test of quitting while the pedal's patch memory is
// being written, on the real application with the virtual pedal.
//
// QUORVA_TEST_HELD_PATCH_WRITE=<folder>: the test drives the write through files it makes in
// that folder (absolute), and the write lasts exactly as long as the test needs, however busy
// the machine is:
//  - once the pedal is connected, the hook reads what the Patch page reads (the patch support,
//    the numbering, the list) and then prints "Quit test hook: ready": the application is
//    connected and idle;
//  - when the file "start" exists, one patch write is queued as the pages queue theirs: the
//    pedal's first patch written back under the name "Quit test"; the hook prints "Held patch
//    write started" as the write goes out. The virtual pedal stores the patch but holds its
//    answer;
//  - when the file "release" exists, the pedal answers; the hook prints "Held patch write
//    released". A write the test never releases ends by its own time-outs, as any write to a
//    silent pedal does, so a quit never waits for ever.
// The hook prints "Held patch write ended: written; the pedal's slot 0 holds the patch sent"
// when the write has ended (or what went wrong).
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
    QuitTestHook(TW& device, juce::File folder);

    void timerCallback() override;
    void startWrite();

    TW& device;
    // Where the test's "start" and "release" files appear.
    const juce::File folder;
    // The patches are read on a thread of the hook's own: the message thread never waits
    // for the pedal.
    std::thread reader;
    std::atomic<bool> stopping { false };
    std::atomic<bool> patchesRead { false };
    bool ready = false;
    bool started = false;
};
