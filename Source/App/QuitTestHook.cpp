#include "App/QuitTestHook.h"

#include "App/TestHookOutput.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/PortSelection.h"
#include "VirtualPedal/VirtualPedal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace
{
// What the pedal's memory holds in the patch's slot, against the bytes the write sent.
juce::String pedalHolds(const DevicePatch& patch)
{
    auto* pedal = ApplicationVirtualPedal();
    if (pedal == nullptr)
        return "no pedal";
    const auto memory = pedal->Area<PatchArea>().Get().memory;
    if (patch.number >= memory.size())
        return "the pedal has no slot " + juce::String(patch.number);
    // The write pads the block to the pedal's block size.
    const auto& stored = memory[patch.number];
    const auto* sent = static_cast<const uint8_t*>(patch.block->getData());
    const bool same = stored.size() >= patch.block->getSize() && std::equal(sent, sent + patch.block->getSize(), stored.begin());
    return "the pedal's slot " + juce::String(patch.number) + (same ? " holds" : " does not hold") + " the patch sent";
}
} // namespace

std::unique_ptr<QuitTestHook> QuitTestHook::Create(TW& device)
{
#if QUORVA_TEST_HOOKS
    const char* value = std::getenv("QUORVA_TEST_SLOW_PATCH_WRITE");
    const int delay = value != nullptr ? juce::String(value).getIntValue() : 0;
    if (delay > 0 && delay <= 60000 && ApplicationVirtualPedal() != nullptr)
        return std::unique_ptr<QuitTestHook>(new QuitTestHook(device, delay));
#endif
    (void)device;
    return nullptr;
}

QuitTestHook::QuitTestHook(TW& d, int delay) : device(d), delayMs(delay)
{
    // Polled on the message thread: the hook needs no notice of its own.
    startTimer(100);
}

QuitTestHook::~QuitTestHook()
{
    stopTimer();
}

void QuitTestHook::QuitAsked()
{
    TestHookSay("Quit test hook: quit asked");
}

void QuitTestHook::timerCallback()
{
    if (!device.IsConnected())
        return;
    stopTimer();
    if (auto* pedal = ApplicationVirtualPedal())
    {
        PedalReaction slow;
        slow.delay = std::chrono::milliseconds(delayMs);
        pedal->Script(Messages::Patch_AdvancedDumpRep, slow);
    }
    device.PostPatchWrite(device.GetConnectionSerial(), { "slow patch" }, [d = &device] {
        // What the Patch page reads before the list: the patch support and numbering.
        for (const uint64_t id : { TWCommand::SupportPatch, TWCommand::PatchInfo })
            d->ExecuteCommand(CommandDescription::For(id));
        d->loadPatches();
        DevicePatch patch;
        if (!d->GetPatchCopy(0, patch) || patch.block == nullptr)
            return false;
        // Renamed, so that the pedal's memory shows whether this write reached it; the
        // block is the copy's own, the list's entry keeps its bytes.
        patch.block = std::make_shared<juce::MemoryBlock>(*patch.block);
        patch.name = "Quit test";
        TestHookSay("Slow patch write started");
        const bool written = d->WritePatch(&patch, false, false, 0, false);
        TestHookSay(juce::String("Slow patch write ended: ") + (written ? "written" : "not written") + "; "
                    + pedalHolds(patch));
        return written;
    });
}
