#pragma once

#include "Device/Common/SysExMessage.h"
#include "VirtualPedal/PedalArea.h"
#include "VirtualPedal/PedalExpectation.h"
#include "VirtualPedal/PedalReaction.h"
#include "VirtualPedal/PedalTranscript.h"
#include "VirtualPedal/VirtualPedalPorts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

// A stand-in for the pedal on the other end of the MIDI cable, in process. The host's
// messages are handled on the pedal's own thread; replies and notices are delivered one at a
// time on a separate thread, as a MIDI input thread would.
//
// The pedal is made of areas (PedalArea), each owning its part of the state and answering
// the requests about it. Every message from the host goes, in this order:
//   1. into the transcript;
//   2. past the scripts, which pick its reaction (a dropped message ends here);
//   3. to the oldest open expectation of a conversation that it matches, if any: it is that
//      expectation's answer and nothing else happens;
//   4. to the one area whose request template it matches, whose replies the reaction then
//      shapes. A message no area answers goes unanswered.
// No two templates of the areas can match the same message (AddArea refuses the second), so
// which area answers never depends on the order they were added.
class VirtualPedal
{
public:
    using Handler = PedalArea::Handler;

    // A pedal with every area it knows, in their default state.
    VirtualPedal();
    ~VirtualPedal();

    VirtualPedal(const VirtualPedal&) = delete;
    VirtualPedal& operator=(const VirtualPedal&) = delete;

    // The ports to hand to the host, and the controls of the cable (names, plugging).
    std::shared_ptr<VirtualPedalPorts> Ports() const { return ports; }
    void Plug() { ports->SetPlugged(true); }
    void Unplug() { ports->SetPlugged(false); }

    PedalTranscript& Transcript() { return transcript; }

    // Adds an area, which lives as long as the pedal. Throws std::invalid_argument, and adds
    // nothing, when one of its templates could match a message that a template of an area
    // already added (or another of its own) matches.
    PedalArea& AddArea(std::unique_ptr<PedalArea> area);

    // The first area of type A; throws std::logic_error when the pedal has none.
    template <typename A>
    A& Area()
    {
        std::lock_guard<std::mutex> lock(routesMutex);
        for (const auto& area : areas)
            if (auto* found = dynamic_cast<A*>(area.get()))
                return *found;
        throw std::logic_error("the virtual pedal has no such area");
    }

    // Answers requests that match `request` through `handler`: an area of its own, under
    // the same rule as AddArea.
    void AddHandler(const SysExMessage& request, Handler handler);

    // Requests that match `request` get `reaction` when it is the script's turn (see
    // PedalReaction).
    void Script(const SysExMessage& request, const PedalReaction& reaction);
    void ClearScripts();

    // An unsolicited message from the pedal.
    void SendNotice(const juce::MidiMessage& message, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // Conversations, where the pedal speaks first and waits for the host. Expect opens an
    // expectation for the host's next message that matches `reply`; open it before sending
    // what the host answers, so that no answer can come too early. Expectations are served
    // oldest first. Never wait on one from an area's handler: the pedal's thread would wait
    // for itself.
    std::shared_ptr<PedalExpectation> Expect(const SysExMessage& reply);
    // Sends `notice` and returns the host's answer to it, or nothing when none came in time.
    std::optional<PedalRequest> SendNoticeAndExpect(const juce::MidiMessage& notice, const SysExMessage& reply,
                                                    std::chrono::milliseconds timeout);

    // Lets the replies that scripts hold (PedalReaction::hold) go, each after its delay, and
    // returns how many there were. A reply held after this waits for the next release.
    size_t ReleaseHeld();

    // Waits until every received message has been handled and every reply delivered, but
    // those that are held: they wait for the test, not for the pedal.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

    // The plain result reply, "Respondence", with `resultCode`.
    static juce::MidiMessage Respondence(int resultCode);

private:
    struct ScriptEntry
    {
        SysExMessage request;
        PedalReaction reaction;
        int seen = 0;
        int used = 0;
    };

    // One request template of one area.
    struct Route
    {
        SysExMessage request;
        PedalArea* area;
        size_t index;
    };

    void receive(const juce::MidiMessage& message);
    void hostThreadLoop();
    void deliveryThreadLoop();
    void handle(const juce::MidiMessage& message);
    PedalReaction reactionFor(const juce::MidiMessage& message);
    bool takenByExpectation(const juce::MidiMessage& message);
    void schedule(const juce::MidiMessage& message, std::chrono::milliseconds delay);

    std::shared_ptr<VirtualPedalPorts> ports;
    PedalTranscript transcript;

    // The areas and their routes; areas are only ever added.
    std::mutex routesMutex;
    std::vector<std::unique_ptr<PedalArea>> areas;
    std::vector<Route> routes;

    // Scripts and open expectations.
    std::mutex controlMutex;
    std::vector<ScriptEntry> scripts;
    std::vector<std::weak_ptr<PedalExpectation>> expectations;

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
    // Held replies with their delays, oldest first, under the same lock.
    std::vector<std::pair<juce::MidiMessage, std::chrono::milliseconds>> held;

    std::atomic<bool> stopping { false };
    std::thread hostThread;
    std::thread deliveryThread;
};
