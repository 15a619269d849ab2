#pragma once

#include "Device/Common/SysExMessage.h"
#include "VirtualPedal/PedalReaction.h"
#include "VirtualPedal/PedalTranscript.h"
#include "VirtualPedal/VirtualPedalPorts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the pedal is and what it is doing, as far as the host can see.
struct PedalState
{
    uint32_t deviceId = 0x6E002800;
    // Four characters at most.
    std::string firmwareVersion = "1.00";
    bool asyncMode = false;
    bool syncMode = false;
    bool audioEnabled = true;
    bool uiEnabled = true;
};

// One request as a handler sees it.
struct PedalRequest
{
    // The handler's template with the values the request carried.
    SysExMessage message;
    juce::MidiMessage raw;
    // 0 unless a reaction says otherwise.
    int resultCode;
};

// A stand-in for the pedal on the other end of the MIDI cable, in process. The host's
// messages are handled on the pedal's own thread; replies and notices are delivered one at a
// time on a separate thread, as a MIDI input thread would. It answers each request through
// the handler registered for the request's template; requests without a handler go
// unanswered.
class VirtualPedal
{
public:
    // Handlers run on the pedal's thread with the state lock held, so they read and change
    // `state` freely; they return the replies to send.
    using Handler = std::function<std::vector<juce::MidiMessage>(const PedalRequest&)>;

    VirtualPedal();
    ~VirtualPedal();

    VirtualPedal(const VirtualPedal&) = delete;
    VirtualPedal& operator=(const VirtualPedal&) = delete;

    // The ports to hand to the host, and the controls of the cable (names, plugging).
    std::shared_ptr<VirtualPedalPorts> Ports() const { return ports; }
    void Plug() { ports->SetPlugged(true); }
    void Unplug() { ports->SetPlugged(false); }

    PedalTranscript& Transcript() { return transcript; }

    PedalState GetState();
    void SetIdentity(uint32_t deviceId, const std::string& firmwareVersion);

    // Requests that match `request` get `reaction` (the first script that matches wins).
    void Script(const SysExMessage& request, const PedalReaction& reaction);
    void ClearScripts();

    // Answers requests that match `request`; a later handler for the same request wins.
    void AddHandler(const SysExMessage& request, Handler handler);

    // An unsolicited message from the pedal.
    void SendNotice(const juce::MidiMessage& message, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // Waits until every received message has been handled and every reply delivered.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

    // The plain result reply, "Respondence", with `resultCode`.
    static juce::MidiMessage Respondence(int resultCode);

private:
    struct ScriptEntry
    {
        SysExMessage request;
        PedalReaction reaction;
        int remaining; // -1: unlimited
    };

    void receive(const juce::MidiMessage& message);
    void hostThreadLoop();
    void deliveryThreadLoop();
    void handle(const juce::MidiMessage& message);
    PedalReaction reactionFor(const juce::MidiMessage& message);
    void schedule(const juce::MidiMessage& message, std::chrono::milliseconds delay);

    void addIdentityHandlers();
    void addModeHandlers();

    std::shared_ptr<VirtualPedalPorts> ports;
    PedalTranscript transcript;

    std::mutex stateMutex;
    PedalState state;
    std::vector<std::pair<SysExMessage, Handler>> handlers;
    std::vector<ScriptEntry> scripts;

    // The host's messages, waiting for the pedal's thread.
    std::mutex inboxMutex;
    std::condition_variable inboxChanged;
    std::deque<juce::MidiMessage> inbox;
    bool handling = false;

    // Replies and notices, by due time and then in the order they were made.
    std::mutex outboxMutex;
    std::condition_variable outboxChanged;
    std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, juce::MidiMessage> outbox;
    uint64_t nextSequence = 0;
    bool delivering = false;

    std::atomic<bool> stopping { false };
    std::thread hostThread;
    std::thread deliveryThread;
};
