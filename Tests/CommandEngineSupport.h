#pragma once

// Test doubles for the command engine: a sender that records what the engine sends, and a
// scripted stand-in for the pedal that answers on a thread of its own, as the MIDI input
// thread would.

#include "Device/Common/CommandDelegate.h"
#include "Device/Common/SysExMessage.h"
#include "Device/Common/Timings.h"

#include "Waiting.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace EngineTest
{
using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

// What a call threw as std::runtime_error, or "(no error)".
template <typename Call>
std::string ErrorOf(Call call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "(no error)";
}

// A latch that one thread opens and others wait for, with a deadline.
using Latch = ::Gate;

// Work on a thread of its own that is always joined, by Join or when it goes out of scope,
// so that a failed ASSERT never leaves a joinable thread behind. The work must not throw,
// and must end by itself (its own time-outs bound it).
class Background
{
public:
    explicit Background(std::function<void()> work)
        : thread([this, work = std::move(work)] {
              work();
              std::lock_guard<std::mutex> lock(mutex);
              finished = true;
              changed.notify_all();
          })
    {
    }

    ~Background() { Join(); }

    // Whether the work has finished, waiting at most `limit` for it.
    bool WaitFinished(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return finished; });
    }

    void Join()
    {
        if (thread.joinable())
            thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::thread thread; // last: it starts once the members it uses exist
};

// Whether `work`, run on a thread of its own, finished within `limit`. The thread has been
// joined when this returns.
inline bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> work)
{
    Background background(std::move(work));
    const bool inTime = background.WaitFinished(limit);
    background.Join();
    return inTime;
}

// Shortens the engine's waits for one test and puts the product values back afterwards.
class ScopedTimings
{
public:
    explicit ScopedTimings(const Timings& timings) : saved(Timings::Get()) { Timings::Set(timings); }
    ~ScopedTimings() { Timings::Set(saved); }

private:
    Timings saved;
};

// Stands in for the counter that deadlines are read from (Timings::NowMs) with a clock that
// moves only when the test moves it: a deadline passes when the test says so, however long
// a loaded machine takes over the test's own steps. The counter is back once it goes.
class ManualClock
{
public:
    ManualClock() : now(Timings::NowMs())
    {
        Timings::SetClock([this] { return now.load(); });
    }
    ~ManualClock() { Timings::SetClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    double Now() const { return now.load(); }
    void Advance(double ms) { now.store(now.load() + ms); }
    // Moves the clock on to `ms`; never back.
    void AdvanceTo(double ms) { now.store(std::max(now.load(), ms)); }

private:
    std::atomic<double> now;
};

// For a test that holds a pedal's answer for as long as its own steps take: the host's
// time-outs for what may be held become hang detectors, however loaded the machine.
inline Timings WhileAnswersAreHeld(Timings timings)
{
    timings.commandTimeoutMs = 60000;
    timings.fileWriteTimeoutMs = 60000;
    timings.irProcessTimeoutMs = 60000;
    return timings;
}

// Test templates: 52 00 6E <code> <one value byte>.
inline SysExMessage Template(unsigned char code)
{
    return SysExMessage({ 0x52, 0x00, 0x6E, code, 0xFF }, false, true);
}

inline juce::MidiMessage Sx(const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));
}

inline juce::MidiMessage Sx(unsigned char code, unsigned char value)
{
    return Sx(Bytes { 0x52, 0x00, 0x6E, code, value });
}

// A System Exclusive body, or a channel message's raw bytes.
inline Bytes Body(const juce::MidiMessage& message)
{
    if (message.isSysEx())
    {
        const auto* data = message.getSysExData();
        return Bytes(data, data + message.getSysExDataSize());
    }
    const auto* raw = message.getRawData();
    return Bytes(raw, raw + message.getRawDataSize());
}

// The pedal's stand-in. Each request the engine sends is passed to a script, which answers
// with replies that are delivered in order on the responder's thread after their delays.
// A reply can be dropped (not returned), duplicated, corrupted, held back until released,
// and anything (MIDI clock) can be injected.
class Responder
{
public:
    struct Reply
    {
        juce::MidiMessage message;
        std::chrono::milliseconds delay { 0 };
        bool held = false; // delivered only after ReleaseHeld()
    };
    using Script = std::function<std::vector<Reply>(const Bytes& request)>;

    explicit Responder(juce::MidiInputCallback& target) : target(target)
    {
        thread = std::thread([this] { loop(); });
    }

    ~Responder()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void SetScript(Script newScript)
    {
        std::lock_guard<std::mutex> lock(mutex);
        script = std::move(newScript);
    }

    void OnRequest(const juce::MidiMessage& request)
    {
        Script current;
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = script;
        }
        if (!current)
            return;
        for (auto& reply : current(Body(request)))
            Inject(reply);
    }

    void Inject(const Reply& reply)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back({ std::chrono::steady_clock::now() + reply.delay, sequence++, reply });
        }
        changed.notify_all();
    }

    void ReleaseHeld()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    size_t Delivered()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    }

private:
    struct Entry
    {
        std::chrono::steady_clock::time_point due;
        uint64_t sequence;
        Reply reply;
    };

    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping)
        {
            auto next = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it)
            {
                if (it->reply.held && !released)
                    continue;
                if (next == pending.end() || it->due < next->due
                    || (it->due == next->due && it->sequence < next->sequence))
                    next = it;
            }
            if (next == pending.end())
            {
                changed.wait(lock);
                continue;
            }
            if (next->due > std::chrono::steady_clock::now())
            {
                const auto due = next->due; // the list may grow while this thread waits
                changed.wait_until(lock, due);
                continue;
            }
            const juce::MidiMessage message = next->reply.message;
            pending.erase(next);
            lock.unlock();
            target.handleIncomingMidiMessage(nullptr, message);
            lock.lock();
            ++delivered;
            changed.notify_all();
        }
    }

    juce::MidiInputCallback& target;
    std::mutex mutex;
    std::condition_variable changed;
    Script script;
    std::vector<Entry> pending;
    uint64_t sequence = 0;
    size_t delivered = 0;
    bool released = false;
    bool stopping = false;
    std::thread thread;
};

// Records every message the engine sends and hands it to the responder.
class FakeDelegate : public CommandDelegate
{
public:
    void SendMessage(juce::MidiMessage& message) override
    {
        std::function<void(const juce::MidiMessage&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            hook = beforeSend;
        }
        if (hook)
            hook(message);
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(Body(message));
        }
        if (responder != nullptr)
            responder->OnRequest(message);
    }

    std::vector<Bytes> Sent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

    size_t SentCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent.size();
    }

    // Runs on the sending thread before a message is recorded.
    void SetBeforeSend(std::function<void(const juce::MidiMessage&)> hook)
    {
        std::lock_guard<std::mutex> lock(mutex);
        beforeSend = std::move(hook);
    }

    Responder* responder = nullptr;

private:
    std::mutex mutex;
    std::vector<Bytes> sent;
    std::function<void(const juce::MidiMessage&)> beforeSend;
};
} // namespace EngineTest
