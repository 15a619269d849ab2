// Ten 81,920-byte WAV files imported into the virtual pedal answering at once: through the
// IR list (a drop on a row, its worker, progress dialog and end) and, in the same run, by
// ten bare controller imports. The list's own cost is its time less the bare imports' and
// less its fixed pause of 500 ms at the end; the goal is under a tenth of that pause.
// Needs a display (the progress dialog): run it under xvfb-run.

#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"
#include "IRLibrary/IRListComponent.h"
#include "Shell/AppSettings.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <stdexcept>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 10;

// WAV files of exactly 81,920 bytes (a 44-byte header and 40,938 16-bit samples), made by
// sox.
juce::Array<juce::File> makeWavFiles(const juce::File& folder)
{
    folder.createDirectory();
    juce::Array<juce::File> files;
    for (int i = 0; i < kFiles; ++i)
    {
        const auto file = folder.getChildFile("Bench IR " + juce::String(i) + ".wav");
        juce::ChildProcess sox;
        const juce::StringArray command { "sox", "-n", "-r", "48000", "-b", "16", "-c", "1", file.getFullPathName(),
                                          "synth", "40938s", "sine", juce::String(200 + 50 * i) };
        if (!sox.start(command) || !sox.waitForProcessToFinish(20000) || file.getSize() != 81920)
            throw std::runtime_error("sox could not make a WAV file of 81,920 bytes");
        files.add(file);
    }
    return files;
}

bool dispatchUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done())
    {
        if (Clock::now() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return true;
}

void BM_TenImports(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TonewrightLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    const auto saved = Timings::Get();
    auto timings = saved;
    timings.connectPauseMs = 0;
    timings.pollPeriodMs = 10;
    timings.disconnectSettleMs = 0;
    Timings::Set(timings);
    const auto folder = juce::File::createTempFile("ir-bench");
    const auto files = makeWavFiles(folder);

    VirtualPedal pedal;
    PedalIrSlots slots;
    slots.names.assign(100, "");
    pedal.Area<IrArea>().Set(slots);
    TW controller(pedal.Ports());
    {
        IRListComponent list(&controller);
        list.setSize(900, 700);
        controller.Initialize();
        if (!dispatchUntil([&] { return list.getRows().size() == 100; }, std::chrono::seconds(20)))
            throw std::runtime_error("the controller did not connect");

        double bareSeconds = 0.0;
        double pageSeconds = 0.0;
        for (auto _ : state)
        {
            const auto bareStart = Clock::now();
            for (int i = 0; i < kFiles; ++i)
                if (!controller.ImportIR(static_cast<uint16_t>(60 + i), files[i], "Bare " + std::to_string(i)))
                    throw std::runtime_error("a bare import failed");
            const auto bare = Clock::now() - bareStart;

            juce::StringArray paths;
            for (const auto& file : files)
                paths.add(file.getFullPathName());
            list.scrollToEnsureRowIsOnscreen(50);
            const auto row = list.getRowPosition(50, true);
            const auto pageStart = Clock::now();
            list.fileDragEnter(paths, 200, row.getCentreY());
            list.filesDropped(paths, 200, row.getCentreY());
            if (!list.isBusy() || !dispatchUntil([&] { return !list.isBusy(); }, std::chrono::seconds(60)))
                throw std::runtime_error("the list's import did not run");
            const auto page = Clock::now() - pageStart;
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            dispatchUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; },
                          std::chrono::seconds(5));

            bareSeconds += std::chrono::duration<double>(bare).count();
            pageSeconds += std::chrono::duration<double>(page).count();
            state.SetIterationTime(std::chrono::duration<double>(page).count());
        }
        const double runs = static_cast<double>(state.iterations());
        state.counters["bare_ms"] = 1000.0 * bareSeconds / runs;
        state.counters["page_ms"] = 1000.0 * pageSeconds / runs;
        // What the list adds beyond the bare imports and its 500 ms pause, as a share of
        // that pause.
        state.counters["added_share_of_pause"] = (1000.0 * (pageSeconds - bareSeconds) / runs - 500.0) / 500.0;
    }
    controller.Shutdown();
    folder.deleteRecursively();
    Timings::Set(saved);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
BENCHMARK(BM_TenImports)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    // The framework prepares Xlib for windows (thread support, error handlers) only when an
    // application factory is set; this one is never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
