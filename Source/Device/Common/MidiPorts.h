#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <string>
#include <vector>

// The MIDI manager reaches the pedal's ports only through these few calls, so that the same
// manager runs on the system's MIDI (ALSA here) and on the virtual pedal's in-process ports.

// An open input port. Messages reach the callback given at opening only while it is started,
// on the port's own input thread.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void Start() = 0;
    // Once Stop has returned, no message reaches the callback any more (a delivery that was
    // already running on another thread has finished).
    virtual void Stop() = 0;
};

// An open output port.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void SendMessageNow(const juce::MidiMessage& message) = 0;
    // Ends the port's background sending, if it has any, before the port is deleted.
    virtual void StopBackgroundThread() {}
};

// The ports that can be seen and opened.
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    // Device names in the system's order.
    virtual std::vector<std::string> GetInputNames() = 0;
    virtual std::vector<std::string> GetOutputNames() = 0;

    // Opens the first port whose name equals `name`; null when there is none or it cannot
    // be opened.
    virtual std::unique_ptr<MidiInputPort> OpenInput(const std::string& name, juce::MidiInputCallback* callback) = 0;
    virtual std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& name) = 0;
};

// The system's MIDI ports through JUCE. `sequencerDevice` is the device through which ALSA
// reaches its sequencer; tests name a file of their own to make it come and go.
std::shared_ptr<MidiPorts> CreateSystemMidiPorts(std::string sequencerDevice = "/dev/snd/seq");

// The ports a device uses when it is built without any: the system's, unless the
// application installed others when it started (the virtual pedal's). The device code
// knows only this interface; the choice is made where the application is put together.
std::shared_ptr<MidiPorts> DefaultMidiPorts();
// Installs the ports that devices built from now on use by default; null brings back the
// system's. Safe from any thread, but meant for start-up, before the first device exists.
void SetDefaultMidiPorts(std::shared_ptr<MidiPorts> ports);
