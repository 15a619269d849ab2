/*
 * Finds the ports by name, swaps them in and out under portMutex and passes incoming messages on
 * to the listeners. Open and Close first go through deferPortChange, which either clears the way
 * for the calling thread or queues openPorts or closePorts for the deferred thread. A port being
 * replaced is moved out of its member under the lock, then stopped and deleted with the lock
 * released.
 */
#include "Device/Common/MidiManager.h"

#include "Device/Common/EngineCallback.h"
#include "Utils/Utils.h"

#include <stdexcept>

MidiManager::MidiManager(std::vector<std::string> names, std::shared_ptr<MidiPorts> midiPorts)
    : portNames(std::move(names)), ports(std::move(midiPorts))
{
}

MidiManager::~MidiManager()
{
    // Deferred changes use this object, so they must end first; a queued open could otherwise
    // bring the ports back after closePorts.
    deferred.Close();
    // The input thread must not reach a half-destroyed manager.
    closePorts();
}

std::string MidiManager::getPortName(bool forInput)
{
    const auto devices = forInput ? ports->GetInputNames() : ports->GetOutputNames();
    for (const auto& wanted : GetPortNames())
    {
        for (const auto& device : devices)
        {
            // An empty result means "not found", so a nameless device cannot count as a match.
            if (device.empty())
                continue;
            if (juce::String(device).contains(juce::String(wanted)))
                return device;
        }
    }
    return {};
}

bool MidiManager::IsConnected()
{
    const auto inputName = getPortName(true);
    const auto outputName = getPortName(false);
    return !inputName.empty() && !outputName.empty();
}

bool MidiManager::deferPortChange(void (MidiManager::*change)())
{
    // Taking a ticket on both paths makes older queued changes stale: a Close queued with ticket 4
    // does nothing once an Open has taken 5.
    const uint64_t ticket = ++portChanges;
    if (!EngineCallback::IsInside())
    {
        // A change that already passed its ticket check finishes here before the caller touches
        // the ports.
        deferred.WaitIdle();
        return false;
    }
    deferred.Post([this, ticket, change] {
        if (portChanges.load() == ticket)
            (this->*change)();
    });
    return true;
}

void MidiManager::Open()
{
    if (!deferPortChange(&MidiManager::openPorts))
        openPorts();
}

void MidiManager::openPorts()
{
    ClearErrors();
    try
    {
        open();
    }
    catch (...)
    {
        Utils::LogMsg("ERROR opening Midi port!");
    }
}

void MidiManager::open()
{
    const auto inputName = getPortName(true);
    const auto outputName = getPortName(false);
    Utils::LogMsg("[CONNECTION] Open Device MIDI PORTS");

    auto newOutput = ports->OpenOutput(outputName);
    std::unique_ptr<MidiOutputPort> oldOutput;
    {
        std::lock_guard<std::mutex> lock(portMutex);
        oldOutput = std::move(output);
        output = std::move(newOutput);
    }
    if (oldOutput != nullptr)
        oldOutput->StopBackgroundThread();
    oldOutput.reset();

    auto newInput = ports->OpenInput(inputName, this);
    std::unique_ptr<MidiInputPort> oldInput;
    {
        std::lock_guard<std::mutex> lock(portMutex);
        oldInput = std::move(input);
        input = std::move(newInput);
    }
    if (oldInput != nullptr)
        oldInput->Stop();
    oldInput.reset();

    std::string failure;
    {
        // Start is called under the lock so that a concurrent closePorts cannot take and delete
        // the input between the check and the call.
        std::lock_guard<std::mutex> lock(portMutex);
        if (output == nullptr)
            failure = "Error opening output MIDI port: " + outputName;
        else if (input == nullptr)
            failure = "Error opening input MIDI port: " + inputName;
        else
            input->Start();
    }
    if (!failure.empty())
    {
        reportError(failure);
        // One of the two may have opened; closing both avoids a half-open manager.
        closePorts();
        throw std::runtime_error(failure);
    }
}

void MidiManager::Close()
{
    if (!deferPortChange(&MidiManager::closePorts))
        closePorts();
}

void MidiManager::closePorts()
{
    std::unique_ptr<MidiOutputPort> oldOutput;
    std::unique_ptr<MidiInputPort> oldInput;
    {
        std::lock_guard<std::mutex> lock(portMutex);
        oldOutput = std::move(output);
        oldInput = std::move(input);
    }
    // Stopping the input waits for a delivery in progress, which may itself wait for a
    // sender: neither is done under the port lock.
    if (oldOutput != nullptr)
        oldOutput->StopBackgroundThread();
    oldOutput.reset();
    if (oldInput != nullptr)
        oldInput->Stop();
    oldInput.reset();
}

void MidiManager::SendMessage(const juce::MidiMessage& message)
{
    // Held during the send, so the port cannot be deleted in the middle of it.
    std::lock_guard<std::mutex> lock(portMutex);
    if (output != nullptr)
        output->SendMessageNow(message);
}

void MidiManager::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    // Covers the whole delivery: a listener that calls Open or Close gets it deferred instead of
    // waiting for itself in Stop.
    EngineCallback::Scope inside;
    ForEachListener([source, &message](juce::MidiInputCallback*& listener) {
        listener->handleIncomingMidiMessage(source, message);
    });
}

void MidiManager::SetPortNames(const std::vector<std::string>& names)
{
    std::lock_guard<std::mutex> lock(namesMutex);
    portNames = names;
}

std::vector<std::string> MidiManager::GetPortNames()
{
    std::lock_guard<std::mutex> lock(namesMutex);
    return portNames;
}
