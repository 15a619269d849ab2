#pragma once

#include "Device/Common/MidiPorts.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The virtual pedal's ports, counting every port opened and able to hold an opening, and
// to look at each message from the pedal before the host's callback gets it.
class HookedPorts : public MidiPorts
{
public:
    // Runs on the delivering thread before `message` reaches the host's callback.
    using InputHook = std::function<void(const juce::MidiMessage& message)>;

    explicit HookedPorts(std::shared_ptr<MidiPorts> inner) : ports(std::move(inner)) {}

    std::vector<std::string> GetInputNames() override { return ports->GetInputNames(); }
    std::vector<std::string> GetOutputNames() override { return ports->GetOutputNames(); }
    std::unique_ptr<MidiInputPort> OpenInput(const std::string& name, juce::MidiInputCallback* callback) override
    {
        ++opens;
        std::lock_guard<std::mutex> lock(hookMutex);
        // Kept as long as these ports: a port's last delivery may still be running when the
        // host lets go of it.
        inputs.push_back(std::make_unique<HookedInput>(*this, callback));
        return ports->OpenInput(name, inputs.back().get());
    }
    std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& name) override
    {
        ++opens;
        if (onOpenOutput)
            onOpenOutput();
        return ports->OpenOutput(name);
    }

    // May be set and cleared at any time; a hook being run when it is replaced finishes.
    void SetInputHook(InputHook hook)
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        inputHook = std::make_shared<InputHook>(std::move(hook));
    }

    std::atomic<int> opens { 0 };
    std::function<void()> onOpenOutput; // set before the poll runs

private:
    class HookedInput : public juce::MidiInputCallback
    {
    public:
        HookedInput(HookedPorts& owner, juce::MidiInputCallback* host) : owner(owner), host(host) {}

        void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override
        {
            if (const auto hook = owner.currentHook(); hook != nullptr && *hook)
                (*hook)(message);
            host->handleIncomingMidiMessage(source, message);
        }

        void handlePartialSysexMessage(juce::MidiInput* source, const juce::uint8* data, int size, double time) override
        {
            host->handlePartialSysexMessage(source, data, size, time);
        }

    private:
        HookedPorts& owner;
        juce::MidiInputCallback* host;
    };

    std::shared_ptr<InputHook> currentHook()
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        return inputHook;
    }

    std::shared_ptr<MidiPorts> ports;
    std::mutex hookMutex;
    std::shared_ptr<InputHook> inputHook;
    std::vector<std::unique_ptr<HookedInput>> inputs;
};
