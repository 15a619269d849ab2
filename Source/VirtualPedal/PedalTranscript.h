#pragma once

#include "Device/Common/SysExMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Everything the virtual pedal received from the host, in arrival order. Tests wait on it
// with deadlines and compare it with expected sequences. The waits may run on the message
// thread: they keep it dispatching meanwhile.
class PedalTranscript
{
public:
    void Add(const juce::MidiMessage& message);
    void Clear();

    size_t Size();
    // The raw bytes of each message, 0xF0 and 0xF7 included for System Exclusive ones.
    std::vector<std::vector<uint8_t>> Messages();

    // The index of the first message at or after `from` that matches the template (fixed
    // bytes equal, any placeholder value), once it has arrived; nothing when the time runs out.
    std::optional<size_t> WaitFor(const SysExMessage& pattern, std::chrono::milliseconds timeout, size_t from = 0);
    // The same for an exact message.
    std::optional<size_t> WaitFor(const juce::MidiMessage& exact, std::chrono::milliseconds timeout, size_t from = 0);
    // Whether at least `count` messages arrived in time.
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout);

    // Whether the transcript is exactly one message per template, in order. `why` receives
    // the first difference.
    bool Matches(const std::vector<SysExMessage>& patterns, std::string* why = nullptr);

    static bool Matches(const SysExMessage& pattern, const juce::MidiMessage& message);
    static std::string Hex(const juce::MidiMessage& message);

private:
    std::optional<size_t> waitForIndex(const std::function<bool(const juce::MidiMessage&)>& matches,
                                       std::chrono::milliseconds timeout, size_t from);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<juce::MidiMessage> messages;
};
