// The connect handshake against the virtual pedal answering at once: the time from the end
// of the pause before connecting (shortened to nothing) to the moment the controller is
// Connected, with the identity, both remote modes, the 100 song-list names and the IR table
// read on the way.

#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"
#include "VirtualPedal/VirtualPedal.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace
{
using Clock = std::chrono::steady_clock;

// A controller that notes when its connect attempt begins and when it is Connected.
class TimedController : public TW
{
public:
    explicit TimedController(std::shared_ptr<MidiPorts> ports) : TW(std::move(ports)) {}

    void Connect(std::function<void(bool)> done) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            began = Clock::now();
        }
        TW::Connect(std::move(done));
    }

    // The time from the attempt's start to Connected; throws when it does not come.
    Clock::duration WaitConnected()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(10), [this] { return connectedAt.has_value(); }))
            throw std::runtime_error("the controller did not connect");
        return *connectedAt - began;
    }

protected:
    void setState(DeviceState newState) override
    {
        TW::setState(newState);
        if (newState != Connected)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        connectedAt = Clock::now();
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point began;
    std::optional<Clock::time_point> connectedAt;
};

void BM_ConnectHandshake(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto saved = Timings::Get();
    auto timings = saved;
    timings.connectPauseMs = 0;
    timings.disconnectSettleMs = 0; // only the teardown between runs, which is not timed
    Timings::Set(timings);

    for (auto _ : state)
    {
        VirtualPedal pedal;
        TimedController controller(pedal.Ports());
        controller.Initialize();
        const auto took = controller.WaitConnected();
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    Timings::Set(saved);
}
BENCHMARK(BM_ConnectHandshake)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);
} // namespace

BENCHMARK_MAIN();
