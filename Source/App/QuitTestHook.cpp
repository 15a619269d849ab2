#include "App/QuitTestHook.h"

#include "App/TestHookOutput.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/PortSelection.h"
#include "VirtualPedal/VirtualPedal.h"

#include <chrono>
#include <cstdlib>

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
        if (!d->GetPatchCopy(0, patch))
            return false;
        TestHookSay("Slow patch write started");
        const bool written = d->WritePatch(&patch, false, false, 0, false);
        TestHookSay("Slow patch write ended");
        return written;
    });
}
