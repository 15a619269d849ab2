/*
 * Plays the part of a MIDI cable with one named input and one named output. Open ports are handles
 * that carry an id and share ownership of this object, so it outlives them. Host messages pass
 * through send to the receiver under the lock, while Deliver calls the input callbacks without it.
 * A counter that rises at each unplugging tells ports of the current connection from stale ones.
 */
#include "VirtualPedal/VirtualPedalPorts.h"

#include <algorithm>

// Refers to its entry by id, so a call after the entry is gone finds nothing. Destroying it stops
// the input and normally waits for a running callback.
class VirtualPedalPorts::Input : public MidiInputPort
{
public:
    Input(std::shared_ptr<VirtualPedalPorts> owner, uint64_t portId) : ports(std::move(owner)), id(portId) {}
    ~Input() override { ports->closeInput(id); }

    void Start() override { ports->startInput(id, true); }
    void Stop() override { ports->startInput(id, false); }

private:
    std::shared_ptr<VirtualPedalPorts> ports;
    uint64_t id;
};

// Remembers the plugging count at opening. If that was 3, unplugging makes it 4 and plugging in
// again leaves it there, so this port stays mute and the host must open a new one.
class VirtualPedalPorts::Output : public MidiOutputPort
{
public:
    Output(std::shared_ptr<VirtualPedalPorts> owner, uint64_t portId, uint64_t pluggingAtOpen)
        : ports(std::move(owner)), id(portId), plugging(pluggingAtOpen)
    {
    }
    ~Output() override { ports->closeOutput(id); }

    void SendMessageNow(const juce::MidiMessage& message) override { ports->send(plugging, message); }

private:
    std::shared_ptr<VirtualPedalPorts> ports;
    uint64_t id;
    uint64_t plugging;
};

// The object needs a shared_ptr owner from the start, because opening a port calls
// shared_from_this.
std::shared_ptr<VirtualPedalPorts> VirtualPedalPorts::Create()
{
    return std::shared_ptr<VirtualPedalPorts>(new VirtualPedalPorts());
}

std::vector<std::string> VirtualPedalPorts::GetInputNames()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (plugged && offerInput)
        return { inputName };
    return {};
}

std::vector<std::string> VirtualPedalPorts::GetOutputNames()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (plugged && offerOutput)
        return { outputName };
    return {};
}

std::unique_ptr<MidiInputPort> VirtualPedalPorts::OpenInput(const std::string& name, juce::MidiInputCallback* callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!plugged || !offerInput || refuseInput || name.empty() || name != inputName || callback == nullptr)
        return nullptr;
    const auto id = nextId++;
    // The input begins stopped, and Deliver skips it until Start.
    inputs.push_back({ id, callback, plugging, false });
    return std::make_unique<Input>(shared_from_this(), id);
}

std::unique_ptr<MidiOutputPort> VirtualPedalPorts::OpenOutput(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!plugged || !offerOutput || refuseOutput || name.empty() || name != outputName)
        return nullptr;
    const auto id = nextId++;
    outputs.push_back(id);
    return std::make_unique<Output>(shared_from_this(), id, plugging);
}

void VirtualPedalPorts::SetPortNames(const std::string& input, const std::string& output)
{
    std::lock_guard<std::mutex> lock(mutex);
    inputName = input;
    outputName = output;
}

void VirtualPedalPorts::SetPlugged(bool plug)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (plug == plugged)
        return;
    plugged = plug;
    if (!plug)
        ++plugging;
}

bool VirtualPedalPorts::IsPlugged()
{
    std::lock_guard<std::mutex> lock(mutex);
    return plugged;
}

// Affects listing and opening only; ports already open keep working.
void VirtualPedalPorts::SetOffered(bool input, bool output)
{
    std::lock_guard<std::mutex> lock(mutex);
    offerInput = input;
    offerOutput = output;
}

// The names stay listed while opening fails.
void VirtualPedalPorts::SetOpenRefused(bool input, bool output)
{
    std::lock_guard<std::mutex> lock(mutex);
    refuseInput = input;
    refuseOutput = output;
}

// Unplugging does not remove entries, so stale ports count until the host destroys them.
size_t VirtualPedalPorts::OpenInputCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return inputs.size();
}

size_t VirtualPedalPorts::OpenOutputCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return outputs.size();
}

void VirtualPedalPorts::SetReceiver(std::function<void(const juce::MidiMessage&)> newReceiver)
{
    std::lock_guard<std::mutex> lock(mutex);
    receiver = std::move(newReceiver);
}

void VirtualPedalPorts::send(uint64_t pluggingAtOpen, const juce::MidiMessage& message)
{
    // The receiver only queues the message, so it is called under the lock: once
    // SetReceiver has returned, the old receiver is never called again.
    std::lock_guard<std::mutex> lock(mutex);
    if (!plugged || pluggingAtOpen != plugging || !receiver)
        return;
    receiver(message);
}

void VirtualPedalPorts::Deliver(const juce::MidiMessage& message)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Works from a copy of the ids, because ports may open or close while the lock is released for
    // a callback. Each id is looked up again; an input opened meanwhile misses this message.
    std::vector<uint64_t> ids;
    for (const auto& entry : inputs)
        ids.push_back(entry.id);

    for (const auto id : ids)
    {
        auto it = std::find_if(inputs.begin(), inputs.end(), [id](const InputEntry& e) { return e.id == id; });
        if (it == inputs.end() || !it->started || !plugged || it->plugging != plugging)
            continue;
        auto* callback = it->callback;
        // Recorded before the lock is released, so a Stop from another thread sees the running
        // callback and waits for it. There is one such record, so deliveries must not overlap.
        deliveringTo = id;
        deliveringThread = std::this_thread::get_id();
        lock.unlock();
        callback->handleIncomingMidiMessage(nullptr, message);
        lock.lock();
        deliveringTo = 0;
        deliveringThread = {};
        changed.notify_all();
    }
}

void VirtualPedalPorts::startInput(uint64_t id, bool start)
{
    std::unique_lock<std::mutex> lock(mutex);
    auto it = std::find_if(inputs.begin(), inputs.end(), [id](const InputEntry& e) { return e.id == id; });
    if (it == inputs.end())
        return;
    // Cleared before the wait below, so no further delivery to this input can begin.
    it->started = start;
    if (start)
        return;
    // A port stopped from within its own callback cannot wait for that callback to end.
    if (deliveringThread == std::this_thread::get_id())
        return;
    // Deliveries never wait for the message thread, so a plain wait cannot close a circle.
    changed.wait(lock, [this, id] { return deliveringTo != id; });
}

// startInput takes the same mutex, so the lock comes after it. Closing from within the callback is
// possible, since Deliver uses no iterator into the list after the call.
void VirtualPedalPorts::closeInput(uint64_t id)
{
    startInput(id, false);
    std::lock_guard<std::mutex> lock(mutex);
    inputs.erase(std::remove_if(inputs.begin(), inputs.end(), [id](const InputEntry& e) { return e.id == id; }),
                 inputs.end());
    changed.notify_all();
}

// The list of outputs serves only the count; send checks the plugging instead.
void VirtualPedalPorts::closeOutput(uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    outputs.erase(std::remove(outputs.begin(), outputs.end(), id), outputs.end());
    changed.notify_all();
}
