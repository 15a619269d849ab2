// The patch pool works out, on the message thread at every effect notice, whether each
// shown patch fits the connected pedal: refreshDeviceFlags over an open backup group of
// 200 patch files (the virtual pedal's 100 patches, twice), connected. Goal: under 100 ms.
// Needs a display: run it under xvfb-run. HOME is pointed at a temporary folder.

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PatchPoolComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "VirtualPedal/VirtualPedal.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace
{
using Clock = std::chrono::steady_clock;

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

void BM_RefreshDeviceFlags(benchmark::State& state)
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

    VirtualPedal pedal;
    TW controller(pedal.Ports());
    {
        PatchPoolComponent pool(&controller);
        pool.setSize(300, 600);
        controller.Initialize();
        if (!dispatchUntil([&] { return controller.IsConnected(); }, std::chrono::seconds(20)))
            throw std::runtime_error("the controller did not connect");
        CommandDescription support;
        support.id = TWCommand::SupportPatch;
        controller.ExecuteCommand(support);
        CommandDescription info;
        info.id = TWCommand::PatchInfo;
        controller.ExecuteCommand(info);
        controller.loadPatches();
        auto patches = controller.GetPatchInfo().patches;
        if (patches.size() != 100)
            throw std::runtime_error("the patch list was not read");
        std::vector<DevicePatch*> backup;
        for (int round = 0; round < 2; ++round)
            for (auto& patch : patches)
                backup.push_back(&patch);
        pool.save(backup, -1, true, "Bench backup");
        auto* group = pool.getRootItem()->getSubItem(0);
        group->setOpen(true);
        if (group->getNumSubItems() != 200)
            throw std::runtime_error("the backup group does not show 200 patches");

        for (auto _ : state)
            benchmark::DoNotOptimize(pool.getRootItem()->refreshDeviceFlags());
    }
    controller.Shutdown();
    PatchPageComponent::SharedUndoManager()->clearUndoHistory();
    Timings::Set(saved);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
BENCHMARK(BM_RefreshDeviceFlags)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

int main(int argc, char** argv)
{
    const auto home = juce::File::createTempFile("patch-pool-bench");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    // The framework prepares Xlib for windows (thread support, error handlers) only when an
    // application factory is set; this one is never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
