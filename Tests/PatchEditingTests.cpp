// Editing the patch the pedal plays, through the virtual pedal: unit parameters with the
// pedal's display window, footswitches, effect types, the effect chain, the edit check,
// saving, the tuner and the editor's entry, for both pedal generations and the embedded
// form. Every expected message is written out by hand.

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/EditBuffer.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/ModesArea.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/Areas/SupportArea.h"

#include "PatchTestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{
// The pedal forms, by their patch support flags.
enum class Form
{
    First,    // first generation: "64 03" messages, module 10
    Second,   // second generation without the embedded form: "64 20", module 10
    Embedded, // second generation, embedded form: "64 20", module 100
};

uint32_t flagsOf(Form form)
{
    switch (form)
    {
        case Form::First:
            return 0x1;
        case Form::Second:
            return 0x5;
        case Form::Embedded:
            return 0x2;
    }
    return 0;
}

const char* nameOf(Form form)
{
    switch (form)
    {
        case Form::First:
            return "first generation";
        case Form::Second:
            return "second generation";
        case Form::Embedded:
            return "embedded";
    }
    return "";
}

// One parameter-change message: 52 00 6E 64 03|20 00, module, parameter, value in five
// 7-bit groups.
std::vector<unsigned char> change(bool second, uint8_t module, uint8_t parameter, uint32_t value)
{
    std::vector<unsigned char> m { 0xF0, 0x52, 0x00, 0x6E, 0x64, static_cast<unsigned char>(second ? 0x20 : 0x03), 0x00,
                                   module, parameter };
    for (int i = 0; i < 5; ++i)
        m.push_back(static_cast<unsigned char>((value >> (7 * i)) & 0x7F));
    m.push_back(0xF7);
    return m;
}

// The slot ids of the pedal's edit buffer.
std::vector<uint32_t> slotIds(std::vector<uint8_t> block)
{
    EditBuffer buffer(block);
    std::vector<uint32_t> ids;
    for (uint32_t s = 0; s < buffer.SlotCount(); ++s)
        ids.push_back(buffer.SlotId(s));
    return ids;
}

constexpr uint32_t A = 0x01000010;
constexpr uint32_t B = 0x03000012;
constexpr uint32_t C = 0x08000020;
} // namespace

class PatchEditing : public PatchTest
{
protected:
    // Connects to a pedal of the form whose display shows `lcd` slots, reads its product
    // information and selects `number` on it, as the pedal's own selection does.
    bool ConnectAndSelect(Form form, uint32_t number, uint8_t lcd = 4)
    {
        pedal.Area<SupportArea>().Change([form](PedalSupport& s) { s.patch.flags = flagsOf(form); });
        pedal.Area<FxArea>().Change([lcd](PedalEffects& e) { e.lcdUnitCount = lcd; });
        if (!ConnectForPatches())
            return false;
        controller->ExecuteCommand(Describe(TWCommand::FxProductInfo));
        if (SelectOnPedal(number) != "(no error)")
            return false;
        const bool read = WaitFor([&] {
            const auto info = controller->GetPatchInfo();
            return info.selected == static_cast<int32_t>(number) && controller->GetUneditedPatch().slotCount != 0;
        });
        const bool settled = Settled();
        pedal.Transcript().Clear();
        delegate.Clear();
        return read && settled;
    }

    // The parameter-change messages the pedal received, of either generation.
    std::vector<Bytes> Changes()
    {
        auto first = SentMatching(Messages::Patch_ChangeParam);
        const auto second = SentMatching(Messages::Patch_ChangeParam2);
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    DevicePatch Selected()
    {
        const auto info = controller->GetPatchInfo();
        return info.patches.at(static_cast<size_t>(info.selected));
    }

    std::vector<uint8_t> Buffer() { return PedalState().editBuffer; }
    std::vector<uint32_t> Record(uint32_t slot)
    {
        auto block = Buffer();
        return EditBuffer(block).Record(slot);
    }
    std::vector<uint32_t> BufferValues()
    {
        auto block = Buffer();
        return EditBuffer(block).Values();
    }
};

TEST_F(PatchEditing, AKnobChangeMovesTheDisplayWindowOnlyWhenItMust)
{
    // Display of four slots, top 0: slot 2 is in view, slot 6 scrolls the top to 3, slot 1
    // afterwards (below the top) scrolls it back to 1.
    for (const Form form : { Form::First, Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 0));
        const bool second = form != Form::First;
        const uint8_t global = form == Form::Embedded ? 100 : 10;
        struct Step
        {
            uint8_t unit;
            uint8_t parameter;
            uint32_t value;
            uint32_t top;
            bool scrolls;
        };
        const Step steps[] = { { 2, 0, 33, 0, false }, { 6, 1, 199, 3, true }, { 1, 2, 7, 1, true } };
        for (const auto& step : steps)
        {
            pedal.Transcript().Clear();
            controller->ChangePatchParam(step.unit, step.parameter, step.value);
            std::vector<Bytes> expected;
            // The embedded form always names the window's top first.
            if (step.scrolls || form == Form::Embedded)
                expected.push_back(change(second, global, 1, step.top));
            expected.push_back(change(second, step.unit, static_cast<uint8_t>(step.parameter + 2), step.value));
            ASSERT_TRUE(WaitFor([&] { return Changes().size() >= expected.size(); }));
            ASSERT_TRUE(Settled());
            EXPECT_EQ(Changes(), expected) << "unit " << int(step.unit);
            EXPECT_EQ(Record(step.unit)[step.parameter + 2u], step.value);
            EXPECT_EQ(BufferValues()[8], step.top);
            const auto values = Selected().values;
            for (uint32_t k = 0; k < 5; ++k)
                EXPECT_EQ(values[8 + k], step.top + k);
        }
        controller->Shutdown();
        controller.reset();
        pedal.Area<PatchArea>().Set(PedalPatches());
    }
}

TEST_F(PatchEditing, KnobChangesOnTwoUnitsQueuedTogetherBothArrive)
{
    ASSERT_TRUE(ConnectAndSelect(Form::Second, 0, 9));
    // A slow answer holds the engine while both changes wait in its queue.
    PedalReaction slow;
    slow.delay = 300ms;
    slow.times = 1;
    pedal.Script(Messages::FX_EditPatchDumpReq, slow);
    auto hold = Describe(TWCommand::FxEditPatchDump);
    hold.noMerge = true;
    controller->EnqueueCommand(hold);
    ASSERT_TRUE(pedal.Transcript().WaitForCount(1, 2s));
    controller->ChangePatchParam(1, 0, 11);
    controller->ChangePatchParam(2, 0, 22);
    ASSERT_TRUE(WaitFor([&] { return SentMatching(Messages::Patch_ChangeParam2).size() >= 2; }));
    ASSERT_TRUE(Settled());
    const auto changes = SentMatching(Messages::Patch_ChangeParam2);
    const std::vector<Bytes> expected { change(true, 1, 2, 11), change(true, 2, 2, 22) };
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(Record(1)[2], 11u);
    EXPECT_EQ(Record(2)[2], 22u);
}

TEST_F(PatchEditing, FootswitchesAreAddressedAsEachFormExpects)
{
    struct Case
    {
        const char* what;
        Form form;
        uint8_t slot;
        uint32_t category;
        std::vector<Bytes> sent;
        bool toggles; // the unit at the slot changes its on flag
    };
    const Case cases[] = {
        { "first generation: module 10, position + 3", Form::First, 1, 1,
          { change(false, 10, 1, 0), change(false, 10, 4, 1) }, true },
        { "first generation, amp category: still position + 3", Form::First, 2, 4,
          { change(false, 10, 1, 0), change(false, 10, 5, 1) }, true },
        { "second generation: module 90, position", Form::Second, 2, 1,
          { change(true, 10, 1, 0), change(true, 90, 2, 1) }, true },
        { "second generation, amp category: parameter 17", Form::Second, 2, 4,
          { change(true, 10, 1, 0), change(true, 90, 17, 1) }, false },
        { "second generation, category 30: module 91, slot", Form::Second, 2, 30, { change(true, 91, 2, 1) }, true },
        { "second generation, category 31: module 92, slot", Form::Second, 1, 31, { change(true, 92, 1, 1) }, true },
        { "embedded: bypass through module 90", Form::Embedded, 2, 1,
          { change(true, 100, 1, 0), change(true, 90, 2, 1) }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ConnectAndSelect(c.form, 0));
        const uint32_t before = Record(c.slot)[0];
        controller->SetFootswitch(c.slot, TW::kFootswitchPressed, c.category, true);
        ASSERT_TRUE(WaitFor([&] { return Changes().size() >= c.sent.size(); }));
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Changes(), c.sent);
        EXPECT_EQ(Record(c.slot)[0], c.toggles ? 1 - before : before);
        controller->Shutdown();
        controller.reset();
        pedal.Area<PatchArea>().Set(PedalPatches());
    }
}

TEST_F(PatchEditing, BypassPositionsSkipTheAmpUnitInTheWindow)
{
    // Slot 1 is a two-slot amp unit (slots 1 and 2): a unit at slot 3 sits at position 1
    // of the window from 0, as the amp has its own switch.
    pedal.Area<PatchArea>().Change([](PedalPatches& p) {
        PedalPatchFields fields;
        fields.name = "Amp Chain";
        fields.slotIds = { A, 0x04000030, 1, B, C, 0, 0, 0, 0, 0, 0 };
        auto block = PatchArea::MakeBlock(fields, p.blockSize);
        EditBuffer buffer(block);
        auto values = buffer.Values();
        values[18] = 1u << 1;
        buffer.SetValues(values);
        p.memory[0] = block;
        p.editBuffer = block;
    });
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
    struct Case
    {
        uint8_t slot;
        uint32_t category;
        uint8_t parameter;
    };
    const Case cases[] = { { 3, 1, 1 }, { 0, 1, 0 }, { 1, 4, 17 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.slot));
        pedal.Transcript().Clear();
        controller->SetBypass(c.slot, false, TW::kFootswitchPressed, c.category);
        ASSERT_TRUE(Settled());
        const std::vector<Bytes> expected { change(true, 100, 1, 0), change(true, 90, c.parameter, 1) };
        EXPECT_EQ(Changes(), expected);
    }
    // The pedal switched the units the positions name.
    EXPECT_EQ(Record(3)[0], 0u);
    EXPECT_EQ(Record(0)[0], 0u);
    EXPECT_EQ(Record(1)[0], 0u);
}

TEST_F(PatchEditing, AnEffectTypeChangeIsAnsweredWithTheEditBuffer)
{
    for (const Form form : { Form::First, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 0));
        const bool second = form != Form::First;
        const uint8_t global = form == Form::Embedded ? 100 : 10;
        controller->ChangePatchEffectType(1, 0x07000016, true);
        ASSERT_TRUE(WaitFor([&] { return Selected().effectIds.at(1) == 0x07000016u; }));
        ASSERT_TRUE(Settled());
        const std::vector<Bytes> expected { change(second, global, 1, 0), change(second, 1, 1, 0x07000016) };
        EXPECT_EQ(Changes(), expected);
        EXPECT_EQ(slotIds(Buffer()).at(1), 0x07000016u);
        EXPECT_EQ(Selected().units.at(1).effectId, 0x07000016u);
        controller->Shutdown();
        controller.reset();
        pedal.Area<PatchArea>().Set(PedalPatches());
    }
}

TEST_F(PatchEditing, ChainEditsChangeTheEditBufferAndTheSelectedPatch)
{
    struct Case
    {
        const char* what;
        Form form;
        uint32_t patch;
        std::function<void(TW&)> edit;
        uint8_t module;
        uint8_t parameter;
        uint32_t value;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        { "add before unit 1", Form::Embedded, 0, [](TW& tw) { tw.AddPatchEffect(1); }, 100, 7, 1,
          { A, 0, B, C, 0, 0, 0, 0, 0 } },
        { "delete unit 1", Form::Second, 0, [](TW& tw) { tw.DeletePatchEffect(1); }, 10, 8, 1,
          { A, C, 0, 0, 0, 0, 0, 0, 0 } },
        { "move unit 0 to unit 2", Form::First, 0, [](TW& tw) { tw.ReorderPatchEffect(0, 2); }, 10, 9, 0 + 2 * 128,
          { B, C, A, 0, 0, 0, 0, 0, 0 } },
        // Units of widths 1, 2, 1, 1, 1: unit 1 starts at slot 1, unit 4 at slot 5.
        { "move a two-slot unit", Form::Second, 1, [](TW& tw) { tw.ReorderPatchEffect(1, 4); }, 100, 9, 641,
          { 0x02000011, 0, 0, 0, 0x04000013, 1, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ConnectAndSelect(c.form, c.patch));
        const bool second = c.form != Form::First;
        c.edit(*controller);
        ASSERT_TRUE(WaitFor([&] { return Selected().effectIds == c.ids; }));
        ASSERT_TRUE(WaitFor([&] { return delegate.Count("EditorDataUpdated") >= 1; }));
        ASSERT_TRUE(Settled());
        const std::vector<Bytes> expected { change(second, c.module, c.parameter, c.value) };
        EXPECT_EQ(Changes(), expected);
        EXPECT_EQ(slotIds(Buffer()), c.ids);
        controller->Shutdown();
        controller.reset();
        pedal.Area<PatchArea>().Set(PedalPatches());
    }
}

TEST_F(PatchEditing, AMoveOntoItselfSendsNothing)
{
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
    controller->ReorderPatchEffect(3, 3);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Changes().empty());
}

TEST_F(PatchEditing, TheEditCheckSeesADisplayScrollAndResetRestores)
{
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
    EXPECT_FALSE(controller->IsPatchEdited());

    // Scrolling only the display window is.
    // (The check answers false for the moment the pedal's echo of the scroll is applied.)
    controller->ChangePatchParam(7, 0, Selected().units.at(7).params.at(0));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(WaitFor([&] { return controller->IsPatchEdited(); }));
    // A query queued behind the scroll ends only once the scroll's echo has been applied,
    // so the echo cannot land after the reset.
    ASSERT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::PatchInfo)); }), "(no error)");

    controller->ResetCurrentPatchToUnedited();
    EXPECT_FALSE(controller->IsPatchEdited());
    EXPECT_EQ(Selected().values[8], 0u);
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchChangesDiscarded") == 1; }));

    // While a reply rewrites the patch the check answers false.
    controller->ChangePatchParam(7, 0, 1);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(WaitFor([&] { return controller->IsPatchEdited(); }));
    controller->editCheckEnabled = false;
    EXPECT_FALSE(controller->IsPatchEdited());
    controller->editCheckEnabled = true;
}

TEST_F(PatchEditing, SaveStoresTheEditBufferIntoTheSelectedSlotOnly)
{
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 6));
    controller->ChangePatchParam(0, 0, 3);
    ASSERT_TRUE(pedal.Transcript().WaitForCount(2, 2s));
    ASSERT_TRUE(Settled());
    pedal.Transcript().Clear();

    EXPECT_TRUE(controller->Save(TW::kSaveStore, -1));
    ASSERT_TRUE(Settled());
    // Patch 6: group 0, bank 1, patch 2, each as two 7-bit bytes.
    const std::vector<Bytes> expected { { 0xF0, 0x52, 0x00, 0x6E, 0x64, 0x0D, 0, 0, 1, 0, 2, 0, 0xF7 } };
    EXPECT_EQ(SentMatching(Messages::Patch_Save), expected);
    EXPECT_EQ(PedalState().memory[6], [&] {
        auto b = Buffer();
        b.resize(512, 0);
        return b;
    }());
    {
        auto stored = PedalState().memory[6];
        EXPECT_EQ(EditBuffer(stored).Record(0)[2], 3u);
    }

    // Reload with no patch number, and a store with none selected, send nothing.
    pedal.Transcript().Clear();
    EXPECT_FALSE(controller->Save(TW::kSaveReload, -1));
    EXPECT_FALSE(controller->Save(TW::kSaveNothing, 6));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(SentMatching(Messages::FX_EditPatchDumpReq).empty());
    EXPECT_TRUE(SentMatching(Messages::Patch_Save).empty());
}

TEST_F(PatchEditing, SaveWithoutASelectedPatchFails)
{
    pedal.Area<SupportArea>().Change([](PedalSupport& s) { s.patch.flags = 0x2; });
    ASSERT_TRUE(ConnectForPatches());
    ASSERT_EQ(controller->GetPatchInfo().selected, -1);
    const auto before = PedalState().memory;
    EXPECT_FALSE(controller->Save(TW::kSaveStore, -1));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(SentMatching(Messages::Patch_Save).empty());
    EXPECT_EQ(PedalState().memory, before);
}

TEST_F(PatchEditing, SaveReportsWhetherThePedalStoredThePatch)
{
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 6));
    const auto before = PedalState().memory;
    struct Case
    {
        const char* what;
        PedalReaction reaction;
    };
    PedalReaction lost;
    lost.drop = true;
    lost.times = 1;
    const Case cases[] = {
        { "the pedal refuses", Refusing(8, 1) },
        { "the request is lost", lost },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pedal.Script(Messages::Patch_Save, c.reaction);
        EXPECT_FALSE(controller->Save(TW::kSaveStore, 3));
        ASSERT_TRUE(Settled());
        pedal.ClearScripts();
    }
    // Neither stored anything; a pedal that answers stores into the slot asked for.
    EXPECT_EQ(PedalState().memory, before);
    EXPECT_TRUE(controller->Save(TW::kSaveStore, 3));
    ASSERT_TRUE(Settled());
    auto stored = Buffer();
    stored.resize(512, 0);
    EXPECT_EQ(PedalState().memory[3], stored);
    EXPECT_NE(before[3], stored);
    EXPECT_TRUE(controller->Save(TW::kSaveReload, 3));
}

TEST_F(PatchEditing, TheTunerSwitchesOnAndOff)
{
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
    controller->Tuner(TW::kTunerOn);
    ASSERT_TRUE(WaitFor([&] { return PedalState().tunerOn; }));
    controller->Tuner(TW::kTunerOff);
    ASSERT_TRUE(WaitFor([&] { return !PedalState().tunerOn; }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(SentMatching(Messages::EnterTuner).size(), 1u);
    EXPECT_EQ(SentMatching(Messages::LeaveTuner).size(), 1u);
}

TEST_F(PatchEditing, SlotsAndUnitsTranslateAcrossTwoSlotUnits)
{
    // "Doom Fuzz": a two-slot unit at slots 0 and 1, then one at slot 2.
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 5));
    struct Case
    {
        uint8_t slot;
        uint8_t unit;
    };
    for (const auto& c : { Case { 0, 0 }, Case { 1, 0 }, Case { 2, 1 }, Case { 3, 2 } })
        EXPECT_EQ(controller->GetRealEffectIndex(c.slot), c.unit) << "slot " << int(c.slot);
    for (const auto& c : { Case { 0, 0 }, Case { 2, 1 }, Case { 3, 2 } })
        EXPECT_EQ(controller->GetRealUnitIndex(c.unit, false), c.slot) << "unit " << int(c.unit);
    // A knob on unit 1 goes to the slot where it starts.
    controller->ChangePatchParam(1, 0, 5);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(WaitFor([&] { return Changes().size() >= 2; }));
    EXPECT_EQ(Changes().back(), change(true, 2, 2, 5));
    EXPECT_EQ(controller->GetMaxUnitCount(), 11);
}

TEST_F(PatchEditing, OverlappingSelectionsEndWithTheLastOneAsked)
{
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
    auto list = controller->GetPatchInfo().patches;
    for (const uint32_t number : { 3u, 5u, 2u })
        controller->SelectEditingPatch(&list.at(number), false, false);
    ASSERT_TRUE(WaitFor([&] { return SentMatching(Messages::Patch_SelectedProgram).size() == 3; }));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("EditorDataUpdated") >= 3; }));
    ASSERT_TRUE(Settled());
    const auto programs = SentMatching(Messages::Patch_SelectedProgram);
    // Patches 3, 5 and 2 are programs 3, 1 and 2 of their banks, in the order asked.
    const std::vector<Bytes> order { { 0xC0, 3 }, { 0xC0, 1 }, { 0xC0, 2 } };
    EXPECT_EQ(programs, order);
    EXPECT_EQ(controller->GetPatchInfo().selected, 2);
    EXPECT_EQ(PedalState().selected, 2u);
    EXPECT_EQ(Selected().name, "Lead Drive");

    // The same patch again: nothing is sent, only the editor hears of it.
    pedal.Transcript().Clear();
    delegate.Clear();
    controller->SelectEditingPatch(&list.at(2), false, false);
    // On a slow machine the earlier selections may still tell the editor after the clear.
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("EditorDataUpdated") >= 1; }));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(SentMatching(Messages::Patch_SelectedProgram).empty());
    EXPECT_TRUE(SentMatching(Messages::FX_EditPatchDumpReq).empty());
}

TEST_F(PatchEditing, EnteringTheEditorReleasesTheEmbeddedPedalsControls)
{
    for (const Form form : { Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 0));
        controller->fxParamInfoLoaded = false;
        controller->EnterEditorPage();
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(controller->editorActive.load());
        EXPECT_TRUE(pedal.Area<ModesArea>().Get().uiEnabled);
        EXPECT_FALSE(pedal.Area<ModesArea>().Get().asyncMode);
        const size_t disables = SentMatching(Messages::DisableUI).size();
        const size_t enables = SentMatching(Messages::EnableUI).size();
        EXPECT_EQ(disables, form == Form::Embedded ? 1u : 0u);
        EXPECT_EQ(enables, disables);

        controller->LeaveEditorPage();
        ASSERT_TRUE(Settled());
        EXPECT_FALSE(controller->editorActive.load());
        // Only a pedal without the embedded form goes back to its asynchronous mode.
        EXPECT_EQ(pedal.Area<ModesArea>().Get().asyncMode, form != Form::Embedded);
        controller->Shutdown();
        controller.reset();
    }
}

TEST_F(PatchEditing, PatchAndGlobalValuesAreStoredAndSentOnce)
{
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
    controller->SetPatchParam(0, 77);
    controller->SetPatchParam(0, 77); // the same level again
    controller->SetPatchParam(5, 1);  // no such patch value
    controller->SetGlobalParam(2, 120);
    controller->SetGlobalParam(2, 120);
    ASSERT_TRUE(WaitFor([&] { return Changes().size() >= 2; }));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("HwParamsReceived 4") >= 1; }));
    ASSERT_TRUE(Settled());
    const std::vector<Bytes> expected { change(true, 100, 0, 77), change(true, 100, 2, 120) };
    EXPECT_EQ(Changes(), expected);
    EXPECT_EQ(Selected().values[DevicePatch::kPatchLevel], 77u);
    EXPECT_EQ(controller->GetGlobalData().tempo, 120);
}
