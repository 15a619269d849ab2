// Reading the pedal's whole patch list (100 patches of 512 bytes) from the virtual pedal
// answering at once, beside the bare transfer of the same bytes through the port layer:
// the same 100 requests sent and the same 100 dumps delivered back, one at a time, with one
// hop to a thread of the pedal's side for each answer, as the virtual pedal makes it.

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// The requests of a list read and the pedal's dumps for them.
struct ListTraffic
{
    ListTraffic()
    {
        // Works on a default-built pedal memory, so no pedal has to run to get the messages. Both
        // vectors are filled in the same pass, so dumps[n] is the answer to requests[n].
        const PedalPatches patches;
        for (uint32_t n = 0; n < patches.memory.size(); ++n)
        {
            // The index is first reduced to its place inside the group, then split into bank and
            // patch, both counted from 0. With 10 patches to a bank and 50 to a group, n = 73
            // would give place 23, so bank 2 and patch 3.
            const unsigned bank = (n % patches.patchesPerGroup) / patches.patchesPerBank;
            const unsigned patch = (n % patches.patchesPerGroup) % patches.patchesPerBank;
            std::vector<unsigned char> fields { 0, 0, static_cast<unsigned char>(bank), 0,
                                                static_cast<unsigned char>(patch), 0 };
            SysExMessage request(Messages::Patch_AdvancedDumpReq);
            requests.push_back(request.PrepareMsg(fields));
            dumps.push_back(PatchArea::DumpMessage(patches, n, patches.memory[n]));
        }
    }

    std::vector<juce::MidiMessage> requests;
    std::vector<juce::MidiMessage> dumps;
};

// Counts what arrives on the host's input port.
class Counter : public juce::MidiInputCallback
{
public:
    // Counts every message without looking at its content. The count changes under the mutex, so a
    // waiter cannot miss it between its test and its sleep.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }

    // The wanted number is a total since the last Reset, not a number of further messages. The
    // five-second limit applies to each call.
    void WaitFor(size_t wanted)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(5), [&] { return count >= wanted; }))
            throw std::runtime_error("a dump did not arrive");
    }

    // Call it only when no dump is still on its way, or a late one would count towards the next
    // run. The timed loop has waited for its last dump by then.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        count = 0;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    size_t count = 0;
};

void BM_BareTransferOfTheList(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const ListTraffic traffic;
    auto ports = VirtualPedalPorts::Create();

    // The pedal's side: each request is answered by the next dump from a thread of its own.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<juce::MidiMessage> inbox;
    bool stopping = false;
    ports->SetReceiver([&](const juce::MidiMessage& message) {
        std::lock_guard<std::mutex> lock(mutex);
        inbox.push_back(message);
        changed.notify_all();
    });
    // Touched only by the pedal's thread, so it needs no lock. It runs on across iterations: with
    // 100 dumps, the first request of the second iteration finds 100, and 100 % 100 is dump 0
    // again.
    size_t next = 0;
    std::thread pedalSide([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            changed.wait(lock, [&] { return stopping || !inbox.empty(); });
            if (stopping)
                return;
            // The request is dropped unread: the answer depends on its position alone, which holds
            // because requests are sent in list order, one at a time.
            inbox.pop_front();
            const auto& dump = traffic.dumps[next++ % traffic.dumps.size()];
            // Delivering can wake the sender, whose next request takes this same mutex in the
            // receiver, so it must not be held meanwhile. The dump reference stays valid because
            // the traffic is const and outlives the thread.
            lock.unlock();
            ports->Deliver(dump);
            lock.lock();
        }
    });

    Counter counter;
    auto input = ports->OpenInput(VirtualPedalPorts::kDefaultPortName, &counter);
    auto output = ports->OpenOutput(VirtualPedalPorts::kDefaultPortName);
    input->Start();
    for (auto _ : state)
    {
        counter.Reset();
        const auto began = Clock::now();
        for (size_t k = 0; k < traffic.requests.size(); ++k)
        {
            output->SendMessageNow(traffic.requests[k]);
            // Keeps the transfer in lock step: request k goes out only after k dumps are in, so
            // for k = 0 this waits for the first.
            counter.WaitFor(k + 1);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    }
    input->Stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        changed.notify_all();
    }
    pedalSide.join();
    // The receiver refers to the mutex, queue and condition variable above, which are destroyed
    // before the ports, so it is taken out first.
    ports->SetReceiver(nullptr);
}
BENCHMARK(BM_BareTransferOfTheList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

void BM_ReadPatchList(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto saved = Timings::Get();
    auto timings = saved;
    timings.connectPauseMs = 0;
    timings.pollPeriodMs = 10;
    timings.disconnectSettleMs = 0;
    Timings::Set(timings);
    {
        // The inner block destroys the controller, then the pedal, while the shortened timings
        // still apply; the saved ones return afterwards.
        VirtualPedal pedal;
        TW controller(pedal.Ports());
        controller.Initialize();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!controller.IsConnected())
        {
            if (Clock::now() > deadline)
                throw std::runtime_error("the controller did not connect");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Run once ahead of the loop, so that only loadPatches is timed.
        CommandDescription info;
        info.id = TWCommand::PatchInfo;
        controller.ExecuteCommand(info);

        for (auto _ : state)
        {
            const auto began = Clock::now();
            controller.loadPatches();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
        }
        if (controller.GetPatchInfo().patches.size() != 100)
            throw std::runtime_error("the list was not read whole");
    }
    Timings::Set(saved);
}
BENCHMARK(BM_ReadPatchList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
} // namespace

BENCHMARK_MAIN();
