#pragma once

#include "Device/Common/MidiPorts.h"
#include "Utils/Errors.h"
#include "Utils/ThreadSafeBroadcaster.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Finds the pedal's MIDI input and output by name, opens and closes them, sends on the
// output and hands every incoming message to its listeners (the command engine).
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
    // throws: a failure leaves both ports closed and its text in the error list.
    void Open();
    // Opens both ports; throws std::runtime_error after closing them when one fails.
    void open();
    // Waits for a delivery in progress on the input thread, which never waits for the
    // message thread: a plain wait on any thread.
    void Close();

    // Sends at once on the open output; nothing while it is closed.
    void SendMessage(const juce::MidiMessage& message);

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    void SetPortNames(const std::vector<std::string>& names);
    std::vector<std::string> GetPortNames();

private:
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
};
