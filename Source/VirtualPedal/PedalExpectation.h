#pragma once

#include "VirtualPedal/PedalArea.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// The host's answer that the pedal waits for in a conversation: the first message from the
// host that matches the template after the expectation was made (VirtualPedal::Expect).
// The message it takes is not answered by any area.
class PedalExpectation
{
public:
    explicit PedalExpectation(const SysExMessage& reply) : reply(reply) {}

    // The answer once it has come; nothing when the time runs out first. Waiting ends the
    // expectation either way: once this returns, it takes no further message, so a late
    // answer goes to the areas like any other request. May run on the message thread,
    // which it keeps dispatching.
    std::optional<PedalRequest> Wait(std::chrono::milliseconds timeout);

    // For the pedal's thread: takes the message when the expectation is still open and
    // the message matches.
    bool Offer(const juce::MidiMessage& message);

private:
    std::mutex mutex;
    std::condition_variable arrived;
    const SysExMessage reply;
    std::optional<PedalRequest> answer;
    bool closed = false;
};
