#pragma once

#include "Device/Common/DeferredCalls.h"
#include "Device/Common/MidiPorts.h"
#include "Utils/Errors.h"
#include "Utils/ThreadSafeBroadcaster.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Finds the pedal's MIDI input and output by name, opens and closes them, sends on the
// output and hands every incoming message to its listeners (the command engine).
//
// Opening and closing wait for the delivery of an incoming message in progress. Asked for
// from inside an engine callback (a handler, or a listener during a delivery), they would
// wait for themselves, so they are carried out on a thread of their own after the callback
// has returned; a later Open or Close supersedes one that has not run yet.
class MidiManager : public ErrorReporter,
                    public ThreadSafeBroadcaster<juce::MidiInputCallback*>,
                    public juce::MidiInputCallback
{
public:
    // `portNames` are substrings to look for, in priority order.
    MidiManager(std::vector<std::string> portNames, std::shared_ptr<MidiPorts> ports);
    ~MidiManager() override;

    // The first device name that contains one of the substrings: every device is tried
    // against the first substring before any is tried against the second. Empty when none.
    std::string getPortName(bool input);

    // Whether both ports exist (not whether they are open).
    bool IsConnected();

    // Opens both ports on the calling thread; the ports need no message thread. Never
    // throws: a failure leaves both ports closed and its text in the error list. Deferred
    // inside an engine callback (see the class comment).
    void Open();
    // Opens both ports; throws std::runtime_error after closing them when one fails. The
    // step of Open that does the work; other callers use Open.
    void open();
    // Closes both ports, waiting for a delivery in progress on the input thread, which
    // never waits for the message thread. Deferred inside an engine callback (see the
    // class comment).
    void Close();

    // Sends at once on the open output; nothing while it is closed.
    void SendMessage(const juce::MidiMessage& message);

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    void SetPortNames(const std::vector<std::string>& names);
    std::vector<std::string> GetPortNames();

private:
    void openPorts();
    void closePorts();
    // Inside an engine callback: posts `change` to run later unless a newer Open or Close
    // comes first, and returns true. Elsewhere: supersedes the deferred changes that have
    // not run, waits for one that is running, and returns false.
    bool deferPortChange(void (MidiManager::*change)());

    // The list is replaced by a server thread while the poll reads it on the message thread.
    std::mutex namesMutex;
    std::vector<std::string> portNames;

    const std::shared_ptr<MidiPorts> ports;

    // Sends come from the command worker and detached threads while the poll thread or the
    // message thread close or reopen the ports: a port is only used under this lock, and
    // is stopped and deleted only after it has been taken out from under it.
    std::mutex portMutex;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;

    // Counts the Open and Close calls; a deferred one runs only while it is the last.
    std::atomic<uint64_t> portChanges { 0 };
    DeferredCalls deferred;
};
