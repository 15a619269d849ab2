#pragma once

#include "Utils/MessageThreadWait.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A MIDI input callback that keeps what it receives, the threads it ran on and how many
// calls overlapped, for tests that look at the host's side of the cable.
class RecordingMidiInput : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const auto inFlight = ++calls;
        if (inFlight > 1)
            overlapped = true;
        if (onMessage)
            onMessage(message);
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(message);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        }
        --calls;
    }

    bool WaitForCount(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return MessageThreadWait::WaitUntil(lock, changed, [&] { return messages.size() >= count; },
                                            std::chrono::steady_clock::now() + timeout);
    }

    std::vector<juce::MidiMessage> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

    static std::vector<uint8_t> Bytes(const juce::MidiMessage& m)
    {
        return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
    }

    // Runs on the input thread before the message is recorded.
    std::function<void(const juce::MidiMessage&)> onMessage;
    std::atomic<bool> overlapped { false };

private:
    std::atomic<int> calls { 0 };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<juce::MidiMessage> messages;
    std::vector<std::thread::id> threads;
};
