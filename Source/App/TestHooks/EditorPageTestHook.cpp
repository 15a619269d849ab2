/*
 * Brings up the Editor page for an end-to-end test and prints what the test waits for. Each timer
 * tick tries the same steps in order, and each step waits for the flag of the one before: patches
 * read, page clicked, knob reported. Only the reading runs on a thread of its own, since it talks
 * to the pedal; patchesRead carries its result back to the ticks. Writing the edit buffer to a
 * file is independent of these steps and has its own environment variable.
 */
#include "App/TestHooks/EditorPageTestHook.h"

#include "App/TestHooks/TestHookOutput.h"
#include "App/TestHooks/TestHookReading.h"
#include "Device/Common/CommandDescription.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Editor/EditorPageComponent.h"
#include "Editor/EffectPedalComponent.h"
#include "Utils/FileReplace.h"
#include "VirtualPedal/Areas/EditBuffer.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/PortSelection.h"
#include "VirtualPedal/VirtualPedal.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace
{
// From the patches read to the click.
constexpr juce::uint32 kClickDelayMs = 2000;
} // namespace

std::unique_ptr<EditorPageTestHook> EditorPageTestHook::Create(TW& device, EditorPageComponent& page,
                                                               juce::Button& editorButton)
{
#if QUORVA_TEST_HOOKS
    const char* show = std::getenv("QUORVA_TEST_EDITOR_PAGE");
    const bool showPage = show != nullptr && std::strcmp(show, "1") == 0;
    const char* path = std::getenv("QUORVA_TEST_EDIT_BUFFER");
    juce::File file;
    // A relative path is treated as no path: the file stays empty and, without the page variable,
    // no hook is made.
    if (path != nullptr && juce::File::isAbsolutePath(path))
        file = juce::File(path);
    if (showPage || file != juce::File())
        return std::unique_ptr<EditorPageTestHook>(new EditorPageTestHook(device, page, editorButton, showPage, file));
#endif
    (void)device;
    (void)page;
    (void)editorButton;
    // Callers get null in builds without the hooks, and when neither variable asks for anything.
    return nullptr;
}

EditorPageTestHook::EditorPageTestHook(TW& d, EditorPageComponent& p, juce::Button& button, bool show,
                                       juce::File file)
    : device(d)
    , page(&p)
    , editorButton(&button)
    , showPage(show)
    , editBufferFile(std::move(file))
{
    // Everything runs on the message thread, polled: the hook needs no notice of its own.
    startTimer(100);
}

// The timer stops first, so no tick can start the reader any more. The reader uses this object and
// must be joined before the members go; stopping is set ahead of the join so that the read can
// give up early.
EditorPageTestHook::~EditorPageTestHook()
{
    stopTimer();
    stopping = true;
    if (reader.joinable())
        reader.join();
    if (watchedKnob != nullptr)
        watchedKnob->removeListener(this);
}

void EditorPageTestHook::timerCallback()
{
    if (showPage)
    {
        readPatchesWhenConnected();
        showPageWhenRead();
        reportKnob();
    }
    if (editBufferFile != juce::File())
        writeEditBuffer();
}

void EditorPageTestHook::readPatchesWhenConnected()
{
    if (readerStarted || device.GetState() != DeviceState::Connected)
        return;
    // Never reset, so a reconnect starts no second reader. Assigning a new thread over one not yet
    // joined would end the program.
    readerStarted = true;
    reader = std::thread([this] {
        // What a model switch reads of the pedal before the Editor page has anything to show.
        patchesRead = ReadWhileConnected(
            device, stopping,
            [this] {
                for (const uint64_t id : { TWCommand::SupportVfm, TWCommand::SupportPatch, TWCommand::FxProductInfo,
                                           TWCommand::PatchInfo, TWCommand::FxGlobalData })
                    device.ExecuteCommand(CommandDescription::For(id));
                device.getFxParamInfo(false);
                device.loadPatches();
                device.ExecuteCommand(CommandDescription::For(TWCommand::PatchGetSelected));
            },
            [](const std::exception& error) {
                TestHookSay(juce::String("Editor test hook: reading the patches failed: ") + error.what());
            });
    });
}

void EditorPageTestHook::showPageWhenRead()
{
    if (clicked || !patchesRead.load() || editorButton == nullptr || page == nullptr)
        return;
    // The IR page stays a moment longer, so that a test can take its picture first.
    const auto now = juce::Time::getMillisecondCounter();
    // Zero means the finished read has not been noticed yet. If a tick notices it at 5000, a tick
    // at 6900 still returns and the first one from 7000 on clicks. The unsigned difference stays
    // right when the counter wraps.
    if (readAt == 0)
        readAt = now;
    if (now - readAt < kClickDelayMs)
        return;
    // Set before the click, so that the page is opened once. The patch list is updated before the
    // page is shown.
    clicked = true;
    page->getPatchList().updateData();
    TestHookClickPageButton("Editor", *page, *editorButton);
}

void EditorPageTestHook::reportKnob()
{
    if (!clicked || page == nullptr || !page->isShowing())
        return;
    const auto pedals = page->getPedals();
    if (pedals.empty())
        return;
    auto& knob = pedals.front()->getKnob(0);
    // A knob already watched is not reported again. If the page replaces its pedals, the new knob
    // is a different component and gets its own line and listener. A knob not showing or without
    // width has no usable screen position yet, so a later tick tries again.
    if (&knob == watchedKnob.getComponent() || !knob.isShowing() || knob.getWidth() == 0)
        return;
    if (watchedKnob != nullptr)
        watchedKnob->removeListener(this);
    watchedKnob = &knob;
    knob.addListener(this);
    // Screen coordinates, the ones a test needs to move the mouse there.
    const auto centre = knob.getScreenBounds().getCentre();
    TestHookSay("Editor knob 0 of pedal 0 at " + juce::String(centre.x) + " " + juce::String(centre.y) + " position "
        + juce::String(knob.getValue(), 3));
    // Printed once, after the first knob line, so a test that sees it already has a position to
    // drag from.
    if (!ready)
    {
        ready = true;
        TestHookSay("Editor page ready");
    }
}

void EditorPageTestHook::sliderDragEnded(juce::Slider* slider)
{
    // The page may have changed since the knob was attached, so the pedals and the parameters are
    // looked up afresh and may be empty.
    if (page == nullptr || slider != watchedKnob.getComponent())
        return;
    const auto pedals = page->getPedals();
    if (pedals.empty())
        return;
    auto* pedal = pedals.front();
    const auto& parameters = pedal->getEffect().parameters;
    if (parameters.empty())
        return;
    // The first parameter is the one reported for knob 0. A paramNumber of 3, for example, is
    // printed as value 5.
    const auto& parameter = parameters.front();
    // The controller sends a parameter as value 2 + its number of the unit's record.
    TestHookSay("Editor knob 0 sent " + juce::String(parameter.value) + " to slot "
                + juce::String(pedal->getUnitIndex()) + " value " + juce::String(parameter.paramNumber + 2)
                + (parameter.isTempoParam != 0 ? " (tempo)" : ""));
}

// Writes one line per slot, such as "slot 0: 12 1 40", whenever the text differs from the last one
// written. A buffer that is not well formed gives an empty text: at the start that equals
// lastEditBuffer and writes nothing, later it empties the file.
void EditorPageTestHook::writeEditBuffer()
{
    auto* pedal = ApplicationVirtualPedal();
    if (pedal == nullptr)
        return;
    // One copy of the pedal's state per look, read as PatchArea::EditBufferValue reads it:
    // the record of the unit that starts at each slot.
    auto block = pedal->Area<PatchArea>().Get().editBuffer;
    EditBuffer buffer(block);
    juce::String text;
    if (buffer.WellFormed())
        for (uint32_t slot = 0; slot < buffer.SlotCount(); ++slot)
        {
            text << "slot " << juce::String(slot) << ":";
            for (const auto value : buffer.Record(buffer.UnitStart(slot)))
                text << " " << juce::String(value);
            text << "\n";
        }
    if (text == lastEditBuffer)
        return;
    // The text is remembered only after a successful write, so a failed one is tried again on the
    // next tick.
    if (FileReplace::Write(editBufferFile,
                           [&text](juce::FileOutputStream& out) { return out.writeText(text, false, false, "\n"); }))
        lastEditBuffer = text;
}
