// Importing an IR of 81,920 bytes into the virtual pedal answering at once, beside the bare
// transfer of the same packed write messages through the port layer with no protocol waits
// (every message sent at once, timed until the pedal's thread has taken the last one and
// sent its answers).
// The import does what the bare transfer does plus the lock-step round trips, the load,
// the unlink, the close, the analysis and the flush.

#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"
#include "VirtualPedal/VirtualPedal.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
constexpr size_t kIrBytes = 81920;
constexpr size_t kChunk = 760;

// A mono 16-bit WAV file of exactly kIrBytes bytes.
juce::MemoryBlock wavFile()
{
    juce::MemoryOutputStream out;
    const auto dataBytes = static_cast<uint32_t>(kIrBytes - 44);
    out.write("RIFF", 4);
    out.writeInt(static_cast<int>(kIrBytes - 8));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1);
    out.writeShort(1);
    out.writeInt(48000);
    out.writeInt(96000);
    out.writeShort(2);
    out.writeShort(16);
    out.write("data", 4);
    out.writeInt(static_cast<int>(dataBytes));
    for (uint32_t i = 0; i < dataBytes / 2; ++i)
        out.writeShort(static_cast<short>(10000.0 * std::sin(static_cast<double>(i) * 0.0575)));
    return out.getMemoryBlock();
}

// The write messages an import sends for the file: handle, length, packed chunk, CRC.
std::vector<juce::MidiMessage> writeMessages(const juce::MemoryBlock& file)
{
    std::vector<juce::MidiMessage> messages;
    for (size_t sent = 0; sent < file.getSize(); sent += kChunk)
    {
        const auto chunk = static_cast<uint32_t>(std::min(kChunk, file.getSize() - sent));
        juce::MemoryBlock packed;
        uint32_t crc = 0;
        ParsingUtils::ConvertBlockForHardware(static_cast<const unsigned char*>(file.getData()) + sent, chunk, packed, crc);
        std::vector<unsigned char> body { 0x52, 0x00, 0x6E, 0x60, 0x23, 1, 0, 0, 0, 0 };
        Utils::Add32_L7(body, chunk);
        const auto* bytes = static_cast<const unsigned char*>(packed.getData());
        body.insert(body.end(), bytes, bytes + packed.getSize());
        Utils::Add32_L7(body, crc);
        messages.push_back(juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size())));
    }
    return messages;
}

struct FastTimings
{
    FastTimings() : saved(Timings::Get())
    {
        auto timings = saved;
        timings.connectPauseMs = 0;
        timings.disconnectSettleMs = 0;
        Timings::Set(timings);
    }
    ~FastTimings() { Timings::Set(saved); }
    Timings saved;
};

void BM_ImportIR(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    FastTimings fast;
    const auto file = juce::File::createTempFile(".wav");
    file.replaceWithData(wavFile().getData(), kIrBytes);

    VirtualPedal pedal;
    TW controller(pedal.Ports());
    controller.Initialize();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!controller.IsConnected() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    if (!controller.IsConnected())
        state.SkipWithError("the controller did not connect");

    uint16_t slot = 0;
    for (auto _ : state)
    {
        if (!controller.ImportIR(static_cast<uint16_t>(slot++ % 40), file, "Bench"))
        {
            state.SkipWithError("the import failed");
            break;
        }
    }
    file.deleteFile();
}
BENCHMARK(BM_ImportIR)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BareTransfer(benchmark::State& state)
{
    const auto messages = writeMessages(wavFile());
    VirtualPedal pedal;
    auto output = pedal.Ports()->OpenOutput(VirtualPedalPorts::kDefaultPortName);
    for (auto _ : state)
    {
        pedal.Transcript().Clear();
        for (const auto& message : messages)
            output->SendMessageNow(message);
        // Until the pedal's thread has taken every message and its answers are out.
        if (!pedal.Transcript().WaitForCount(messages.size(), std::chrono::seconds(10))
            || !pedal.WaitUntilIdle(std::chrono::seconds(10)))
        {
            state.SkipWithError("the pedal did not take every message");
            break;
        }
    }
}
BENCHMARK(BM_BareTransfer)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

BENCHMARK_MAIN();
