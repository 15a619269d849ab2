#pragma once

#include "Device/Common/MidiPorts.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The virtual pedal's side of the MIDI cable: the ports it offers to the host, in process.
// Open ports keep this object alive, so a port that outlives the pedal only goes quiet.
class VirtualPedalPorts : public MidiPorts, public std::enable_shared_from_this<VirtualPedalPorts>
{
public:
    static constexpr const char* kDefaultPortName = "VELK PX-70QR+";

    static std::shared_ptr<VirtualPedalPorts> Create();

    // MidiPorts, for the host.
    std::vector<std::string> GetInputNames() override;
    std::vector<std::string> GetOutputNames() override;
    std::unique_ptr<MidiInputPort> OpenInput(const std::string& name, juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& name) override;

    // The pedal's side. The host's input is the pedal's output and the other way round;
    // the names here are those the host sees.
    void SetPortNames(const std::string& input, const std::string& output);
    // Unplugging hides the ports and kills those that are open: their sends are lost and
    // nothing reaches their callbacks, also after the pedal is plugged in again.
    void SetPlugged(bool plugged);
    bool IsPlugged();
    // Whether each port is listed while plugged in.
    void SetOffered(bool input, bool output);
    // Listed ports that fail to open.
    void SetOpenRefused(bool input, bool output);
    // Ports the host holds open (live or killed by an unplug).
    size_t OpenInputCount();
    size_t OpenOutputCount();

    // Where the host's messages go; an empty function drops them.
    void SetReceiver(std::function<void(const juce::MidiMessage&)> receiver);
    // Hands a message to every started live input, one at a time, on the calling thread.
    void Deliver(const juce::MidiMessage& message);

private:
    VirtualPedalPorts() = default;

    class Input;
    class Output;

    struct InputEntry
    {
        uint64_t id;
        juce::MidiInputCallback* callback;
        uint64_t plugging;
        bool started;
    };

    void startInput(uint64_t id, bool start);
    void closeInput(uint64_t id);
    void closeOutput(uint64_t id);
    void send(uint64_t plugging, const juce::MidiMessage& message);

    std::mutex mutex;
    std::condition_variable changed;
    std::string inputName = kDefaultPortName;
    std::string outputName = kDefaultPortName;
    bool plugged = true;
    bool offerInput = true;
    bool offerOutput = true;
    bool refuseInput = false;
    bool refuseOutput = false;
    // Counts pluggings, so that a port opened before an unplug stays dead afterwards.
    uint64_t plugging = 1;
    uint64_t nextId = 1;
    std::vector<InputEntry> inputs;
    std::vector<uint64_t> outputs;
    // The input being delivered to, 0 for none, and on which thread.
    uint64_t deliveringTo = 0;
    std::thread::id deliveringThread;
    std::function<void(const juce::MidiMessage&)> receiver;
};
