#include "Device/Common/MidiPorts.h"

#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace
{
// JUCE's ALSA MIDI needs no message thread, but every port shares one sequencer client that
// is created by the first lookup or port and deleted with the last port, without a lock of
// its own. Lookups, opening, starting, stopping and deleting ports therefore take this lock,
// from whichever thread they run on. Sending does not: deleting an input waits for a
// delivery in progress, and a delivery may send. Nor does a delivery ever look up or open
// ports (the engine moves port changes off the input thread), so deleting an input under
// this lock cannot wait for a delivery that waits for the lock.
std::mutex& alsaMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string> namesOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(devices.size()));
    for (const auto& device : devices)
        names.push_back(device.name.toStdString());
    return names;
}

// The identifier of the first device whose name equals `name`, or an empty text.
juce::String identifierOf(const juce::Array<juce::MidiDeviceInfo>& devices, const std::string& name)
{
    for (const auto& device : devices)
        if (device.name.toStdString() == name)
            return device.identifier;
    return {};
}

class SystemInputPort : public MidiInputPort
{
public:
    explicit SystemInputPort(std::unique_ptr<juce::MidiInput> port) : input(std::move(port)) {}
    ~SystemInputPort() override
    {
        // Waits for a message being delivered, which never waits for the message thread.
        std::lock_guard<std::mutex> lock(alsaMutex());
        input->stop();
        input.reset();
    }

    void Start() override
    {
        std::lock_guard<std::mutex> lock(alsaMutex());
        input->start();
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(alsaMutex());
        input->stop();
    }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemOutputPort : public MidiOutputPort
{
public:
    explicit SystemOutputPort(std::unique_ptr<juce::MidiOutput> port) : output(std::move(port)) {}
    ~SystemOutputPort() override
    {
        std::lock_guard<std::mutex> lock(alsaMutex());
        output.reset();
    }

    void SendMessageNow(const juce::MidiMessage& message) override { output->sendMessageNow(message); }
    void StopBackgroundThread() override { output->stopBackgroundThread(); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class SystemMidiPorts : public MidiPorts
{
public:
    explicit SystemMidiPorts(std::string sequencer) : sequencerDevice(std::move(sequencer)) {}

    std::vector<std::string> GetInputNames() override
    {
        std::lock_guard<std::mutex> lock(alsaMutex());
        if (!sequencerThere())
            return {};
        return namesOf(juce::MidiInput::getAvailableDevices());
    }
    std::vector<std::string> GetOutputNames() override
    {
        std::lock_guard<std::mutex> lock(alsaMutex());
        if (!sequencerThere())
            return {};
        return namesOf(juce::MidiOutput::getAvailableDevices());
    }

    std::unique_ptr<MidiInputPort> OpenInput(const std::string& name, juce::MidiInputCallback* callback) override
    {
        std::lock_guard<std::mutex> lock(alsaMutex());
        if (!sequencerThere())
            return nullptr;
        const auto id = identifierOf(juce::MidiInput::getAvailableDevices(), name);
        if (id.isEmpty())
            return nullptr;
        auto port = juce::MidiInput::openDevice(id, callback);
        if (port == nullptr)
            return nullptr;
        return std::make_unique<SystemInputPort>(std::move(port));
    }

    std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(alsaMutex());
        if (!sequencerThere())
            return nullptr;
        const auto id = identifierOf(juce::MidiOutput::getAvailableDevices(), name);
        if (id.isEmpty())
            return nullptr;
        auto port = juce::MidiOutput::openDevice(id);
        if (port == nullptr)
            return nullptr;
        return std::make_unique<SystemOutputPort>(std::move(port));
    }

private:
    // Every lookup opens ALSA's sequencer, and where its device does not exist (a container,
    // a machine without sound, the sequencer module not loaded) ALSA writes its failure to
    // the error output each time: once per poll for as long as the program runs. Such a
    // lookup could only find nothing, so it is not made; the user is told once, and again
    // when the device comes or goes. Any other failure to open it (no permission, say) is
    // ALSA's to report as before. Under the ALSA lock.
    bool sequencerThere()
    {
        const bool there = ::access(sequencerDevice.c_str(), F_OK) == 0 || errno != ENOENT;
        if (there == wasThere)
            return there;
        if (!there)
            juce::Logger::writeToLog("No MIDI sequencer: " + juce::String(sequencerDevice)
                                     + " does not exist, so no pedal can be found (ALSA's sequencer is not "
                                       "loaded, or this system has no sound devices).");
        else
            juce::Logger::writeToLog("The MIDI sequencer is there now (" + juce::String(sequencerDevice)
                                     + "): the pedal is looked for again.");
        wasThere = there;
        return there;
    }

    const std::string sequencerDevice;
    // As at the last lookup; a first lookup that finds the device says nothing.
    bool wasThere = true;
};
} // namespace

std::shared_ptr<MidiPorts> CreateSystemMidiPorts(std::string sequencerDevice)
{
    return std::make_shared<SystemMidiPorts>(std::move(sequencerDevice));
}
