#include "App/TestHooks/QuitTestHook.h"

#include "App/TestHooks/TestHookOutput.h"
#include "App/TestHooks/TestHookReading.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/PortSelection.h"
#include "VirtualPedal/VirtualPedal.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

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
    const char* path = std::getenv("QUORVA_TEST_HELD_PATCH_WRITE");
    if (path != nullptr && juce::File::isAbsolutePath(path) && ApplicationVirtualPedal() != nullptr)
        return std::unique_ptr<QuitTestHook>(new QuitTestHook(device, juce::File(path)));
#endif
    (void)device;
    return nullptr;
}

QuitTestHook::QuitTestHook(TW& d, juce::File f) : device(d), folder(std::move(f))
{
    // Polled on the message thread, which runs through the whole quit: the hook needs no
    // notice and no thread of its own.
    startTimer(100);
}

QuitTestHook::~QuitTestHook()
{
    stopTimer();
    stopping = true;
    if (reader.joinable())
        reader.join();
}

void QuitTestHook::QuitAsked()
{
    TestHookSay("Quit test hook: quit asked");
}

void QuitTestHook::timerCallback()
{
    if (!ready)
    {
        if (!reader.joinable())
        {
            if (!device.IsConnected())
                return;
            reader = std::thread([this] {
                patchesRead = ReadWhileConnected(
                    device, stopping,
                    [this] {
                        // What the Patch page reads before the list: the patch support and
                        // numbering.
                        for (const uint64_t id : { TWCommand::SupportPatch, TWCommand::PatchInfo })
                            device.ExecuteCommand(CommandDescription::For(id));
                        device.loadPatches();
                    },
                    [](const std::exception& error) {
                        TestHookSay(juce::String("Quit test hook: reading the patches failed: ") + error.what());
                    });
            });
        }
        // Said from here, after what the reading told the pages: the test's steps then meet
        // an idle message thread.
        if (!patchesRead.load())
            return;
        ready = true;
        TestHookSay("Quit test hook: ready");
    }
    if (!started)
    {
        if (!folder.getChildFile("start").exists())
            return;
        started = true;
        startWrite();
    }
    if (!folder.getChildFile("release").exists())
        return;
    stopTimer();
    // Said first: the write may end, on another thread, as soon as the pedal answers.
    TestHookSay("Held patch write released");
    if (auto* pedal = ApplicationVirtualPedal())
        pedal->ReleaseHeld();
}

void QuitTestHook::startWrite()
{
    if (auto* pedal = ApplicationVirtualPedal())
    {
        // The patch write's own request: the pedal stores the patch and answers when the
        // test releases it.
        PedalReaction held;
        held.hold = true;
        held.times = 1;
        pedal->Script(Messages::Patch_AdvancedDumpRep, held);
    }
    device.PostPatchWrite(device.GetConnectionSerial(), { "held patch" }, [d = &device] {
        DevicePatch patch;
        if (!d->GetPatchCopy(0, patch) || patch.block == nullptr)
            return false;
        // Renamed, so that the pedal's memory shows whether this write reached it; the
        // block is the copy's own, the list's entry keeps its bytes.
        patch.block = std::make_shared<juce::MemoryBlock>(*patch.block);
        patch.name = "Quit test";
        TestHookSay("Held patch write started");
        bool written = false;
        try
        {
            written = d->WritePatch(&patch, false, false, 0, false);
        }
        catch (const std::exception& error)
        {
            // A time-out among them: the queue reports it as it reports any failed write.
            TestHookSay(juce::String("Held patch write ended: not written (") + error.what() + "); "
                        + pedalHolds(patch));
            throw;
        }
        TestHookSay(juce::String("Held patch write ended: ") + (written ? "written" : "not written") + "; "
                    + pedalHolds(patch));
        return written;
    });
}
