#pragma once

#include "Device/Common/MidiPorts.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// The virtual pedal's ports, counting every port opened and able to hold an opening.
class HookedPorts : public MidiPorts
{
public:
    explicit HookedPorts(std::shared_ptr<MidiPorts> inner) : ports(std::move(inner)) {}

    std::vector<std::string> GetInputNames() override { return ports->GetInputNames(); }
    std::vector<std::string> GetOutputNames() override { return ports->GetOutputNames(); }
    std::unique_ptr<MidiInputPort> OpenInput(const std::string& name, juce::MidiInputCallback* callback) override
    {
        ++opens;
        return ports->OpenInput(name, callback);
    }
    std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& name) override
    {
        ++opens;
        if (onOpenOutput)
            onOpenOutput();
        return ports->OpenOutput(name);
    }

    std::atomic<int> opens { 0 };
    std::function<void()> onOpenOutput; // set before the poll runs

private:
    std::shared_ptr<MidiPorts> ports;
};
