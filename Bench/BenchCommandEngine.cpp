// Round trips through the command engine against a pedal stand-in that answers at once on
// its own thread, beside the floor that two threads handing a turn back and forth through a
// mutex and condition variable allow.

#include "Device/Common/CommandManager.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
constexpr unsigned char kRequestCode = 0x10;
constexpr unsigned char kReplyCode = 0x11;

SysExMessage Template(unsigned char code)
{
    return SysExMessage({ 0x52, 0x00, 0x6E, code, 0xFF }, false, true);
}

// Answers every request 52 00 6E 10 v with 52 00 6E 11 v from its own thread, as the MIDI
// input thread would deliver the reply.
class InstantPedal : public CommandDelegate
{
public:
    explicit InstantPedal(juce::MidiInputCallback& input) : target(input)
    {
        thread = std::thread([this] { loop(); });
    }

    ~InstantPedal() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_one();
        thread.join();
    }

    void SendMessage(juce::MidiMessage& message) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back(message);
        }
        changed.notify_one();
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            changed.wait(lock, [this] { return stopping || !pending.empty(); });
            if (stopping)
                return;
            const juce::MidiMessage request = pending.front();
            pending.pop_front();
            lock.unlock();
            const auto* body = request.getSysExData();
            if (request.isSysEx() && request.getSysExDataSize() == 5 && body[3] == kRequestCode)
            {
                const unsigned char reply[] = { 0x52, 0x00, 0x6E, kReplyCode, body[4] };
                target.handleIncomingMidiMessage(nullptr, juce::MidiMessage::createSysExMessage(reply, 5));
            }
            lock.lock();
        }
    }

    juce::MidiInputCallback& target;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<juce::MidiMessage> pending;
    bool stopping = false;
    std::thread thread;
};

// The manager with `count` request-and-reply commands (ids 1 to count) and the pedal.
struct Engine
{
    explicit Engine(int count)
    {
        for (int id = 1; id <= count; ++id)
        {
            Command command("Bench " + std::to_string(id), static_cast<uint64_t>(id), Template(kRequestCode),
                            Template(kReplyCode), Command::Handler());
            manager.AddCommand(command);
        }
        manager.AddListener(&pedal);
    }

    ~Engine() { manager.RemoveListener(&pedal); }

    CommandManager manager;
    InstantPedal pedal { manager };
};

void BM_ThreadPingPong(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool partnersTurn = false;
    bool stopping = false;
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            changed.wait(lock, [&] { return partnersTurn || stopping; });
            if (stopping)
                return;
            partnersTurn = false;
            changed.notify_all();
        }
    });
    for (auto _ : state)
    {
        std::unique_lock<std::mutex> lock(mutex);
        partnersTurn = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !partnersTurn; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    partner.join();
}

void BM_ExecuteRoundTrip(benchmark::State& state)
{
    Engine engine(1);
    unsigned char value = 0;
    for (auto _ : state)
    {
        // Each run needs a description of its own: an outcome is set once.
        CommandDescription description;
        description.id = 1;
        description.params[0] = value++ & 0x7F;
        try
        {
            benchmark::DoNotOptimize(engine.manager.Execute(description));
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
            break;
        }
    }
}

// 1,000 fire-and-forget descriptions with distinct ids, queued as fast as the queue takes
// them, until the last has its outcome.
void BM_Drain1000Queued(benchmark::State& state)
{
    constexpr int count = 1000;
    Engine engine(count);
    for (auto _ : state)
    {
        CommandDescription last;
        for (int id = 1; id <= count; ++id)
        {
            CommandDescription d;
            d.id = static_cast<uint64_t>(id);
            d.params[0] = static_cast<unsigned char>(id & 0x7F);
            while (!engine.manager.Enqueue(d))
                std::this_thread::yield(); // full: the worker is behind
            last = d;
        }
        if (last.WaitForCompletion() != CommandState::Completed)
        {
            state.SkipWithError("the last description did not complete");
            break;
        }
    }
}
} // namespace

BENCHMARK(BM_ThreadPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExecuteRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_Drain1000Queued)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
