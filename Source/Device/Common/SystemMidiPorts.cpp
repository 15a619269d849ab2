#include "Device/Common/MidiPorts.h"

#include "Utils/MessageThreadWait.h"

namespace
{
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
        // Deleting the port waits for a message being delivered; that delivery may wait for
        // the message thread, so the message thread must not block here.
        MessageThreadWait::RunOffMessageThread([this] {
            input->stop();
            input.reset();
        });
    }

    void Start() override { input->start(); }
    void Stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemOutputPort : public MidiOutputPort
{
public:
    explicit SystemOutputPort(std::unique_ptr<juce::MidiOutput> port) : output(std::move(port)) {}

    void SendMessageNow(const juce::MidiMessage& message) override { output->sendMessageNow(message); }
    void StopBackgroundThread() override { output->stopBackgroundThread(); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class SystemMidiPorts : public MidiPorts
{
public:
    std::vector<std::string> GetInputNames() override { return namesOf(juce::MidiInput::getAvailableDevices()); }
    std::vector<std::string> GetOutputNames() override { return namesOf(juce::MidiOutput::getAvailableDevices()); }

    std::unique_ptr<MidiInputPort> OpenInput(const std::string& name, juce::MidiInputCallback* callback) override
    {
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
        const auto id = identifierOf(juce::MidiOutput::getAvailableDevices(), name);
        if (id.isEmpty())
            return nullptr;
        auto port = juce::MidiOutput::openDevice(id);
        if (port == nullptr)
            return nullptr;
        return std::make_unique<SystemOutputPort>(std::move(port));
    }
};
} // namespace

std::shared_ptr<MidiPorts> CreateSystemMidiPorts()
{
    return std::make_shared<SystemMidiPorts>();
}
