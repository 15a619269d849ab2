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

#include <condition_variable>
#include <functional>
#include <map>
#include <optional>

using namespace std::chrono_literals;

namespace
{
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

    // A query queued behind the changes asked so far: it ends only once their runs, the
    // pedal's echoes included, have ended. Settled alone can come before a queued change
    // has even been sent, and the display window moves here at once, not at the echo.
    bool QueuedChangesEnded()
    {
        return EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::PatchInfo)); })
               == "(no error)";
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
    for (const Form form : { Form::First, Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 0, 9));
        const bool second = form != Form::First;
        // A held answer keeps the engine busy while both changes wait in its queue; the
        // host's wait for it is only a hang detector.
        EngineTest::ScopedTimings patient { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
        PedalReaction held;
        held.hold = true;
        held.times = 1;
        pedal.Script(Messages::FX_EditPatchDumpReq, held);
        auto hold = Describe(TWCommand::FxEditPatchDump);
        hold.noMerge = true;
        controller->EnqueueCommand(hold);
        ASSERT_TRUE(pedal.Transcript().WaitForCount(1, 20s));
        controller->ChangePatchParam(1, 0, 11);
        controller->ChangePatchParam(2, 0, 22);
        ASSERT_TRUE(pedal.WaitUntilIdle(20s));
        EXPECT_EQ(pedal.ReleaseHeld(), 1u);
        // The embedded form names the window's top before each knob.
        std::vector<Bytes> expected;
        for (const auto& knob : { change(second, 1, 2, 11), change(second, 2, 2, 22) })
        {
            if (form == Form::Embedded)
                expected.push_back(change(true, 100, 1, 0));
            expected.push_back(knob);
        }
        ASSERT_TRUE(WaitFor([&] { return Changes().size() >= expected.size(); }));
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Changes(), expected);
        EXPECT_EQ(Record(1)[2], 11u);
        EXPECT_EQ(Record(2)[2], 22u);
        StartOver();
    }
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
    for (const Form form : { Form::First, Form::Second, Form::Embedded })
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
    for (const Form form : { Form::First, Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 0));
        EXPECT_FALSE(controller->IsPatchEdited());

        // Scrolling only the display window is.
        // (The check answers false for the moment the pedal's echo of the scroll is applied.)
        controller->ChangePatchParam(7, 0, Selected().units.at(7).params.at(0));
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(WaitFor([&] { return Selected().values[8] != 0; }));
        // Without the embedded form the check answers only while the editor is open.
        if (form != Form::Embedded)
        {
            EXPECT_FALSE(controller->IsPatchEdited());
            controller->editorActive = true;
        }
        EXPECT_TRUE(WaitFor([&] { return controller->IsPatchEdited(); }));
        // The echo cannot land after the reset.
        ASSERT_TRUE(QueuedChangesEnded());

        controller->ResetCurrentPatchToUnedited();
        EXPECT_FALSE(controller->IsPatchEdited());
        EXPECT_EQ(Selected().values[8], 0u);
        ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchChangesDiscarded") == 1; }));

        // While a reply rewrites the patch the check answers false. The reply's own hold of
        // the flag must have ended first: it puts back what it found when it ends.
        controller->ChangePatchParam(7, 0, 1);
        ASSERT_TRUE(QueuedChangesEnded());
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(controller->IsPatchEdited());
        controller->editCheckEnabled = false;
        EXPECT_FALSE(controller->IsPatchEdited());
        controller->editCheckEnabled = true;
        StartOver();
    }
}

TEST_F(PatchEditing, SaveStoresTheEditBufferIntoTheSelectedSlotOnly)
{
    for (const Form form : { Form::First, Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 6));
        const auto others = PedalState().memory;
        controller->ChangePatchParam(0, 0, 3);
        ASSERT_TRUE(WaitFor([&] { return Record(0)[2] == 3u; }));
        ASSERT_TRUE(Settled());
        pedal.Transcript().Clear();

        EXPECT_TRUE(controller->Save(TW::kSaveStore, -1));
        ASSERT_TRUE(Settled());
        // Patch 6: group 0, bank 1, patch 2, each as two 7-bit bytes.
        const std::vector<Bytes> expected { { 0xF0, 0x52, 0x00, 0x6E, 0x64, 0x0D, 0, 0, 1, 0, 2, 0, 0xF7 } };
        EXPECT_EQ(SentMatching(Messages::Patch_Save), expected);
        const auto memory = PedalState().memory;
        EXPECT_EQ(memory[6], [&] {
            auto b = Buffer();
            b.resize(512, 0);
            return b;
        }());
        {
            auto stored = memory[6];
            EXPECT_EQ(EditBuffer(stored).Record(0)[2], 3u);
        }
        for (size_t n = 0; n < memory.size(); ++n)
        {
            if (n == 6)
                continue;
            EXPECT_EQ(memory[n], others[n]) << "slot " << n;
        }

        // Reload with no patch number, and a store with none selected, send nothing.
        pedal.Transcript().Clear();
        EXPECT_FALSE(controller->Save(TW::kSaveReload, -1));
        EXPECT_FALSE(controller->Save(TW::kSaveNothing, 6));
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(SentMatching(Messages::FX_EditPatchDumpReq).empty());
        EXPECT_TRUE(SentMatching(Messages::Patch_Save).empty());
        StartOver();
    }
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
    EngineTest::ScopedTimings shortTimeout { WithShortCommandTimeout() };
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
    for (const Form form : { Form::First, Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 0));
        controller->Tuner(TW::kTunerOn);
        ASSERT_TRUE(WaitFor([&] { return PedalState().tunerOn; }));
        controller->Tuner(TW::kTunerOff);
        ASSERT_TRUE(WaitFor([&] { return !PedalState().tunerOn; }));
        ASSERT_TRUE(Settled());
        EXPECT_EQ(SentMatching(Messages::EnterTuner).size(), 1u);
        EXPECT_EQ(SentMatching(Messages::LeaveTuner).size(), 1u);
        StartOver();
    }
}

TEST_F(PatchEditing, SlotsAndUnitsTranslateAcrossTwoSlotUnits)
{
    for (const Form form : { Form::First, Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        // "Doom Fuzz": a two-slot unit at slots 0 and 1, then one at slot 2.
        ASSERT_TRUE(ConnectAndSelect(form, 5));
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
        const auto knob = change(form != Form::First, 2, 2, 5);
        controller->ChangePatchParam(1, 0, 5);
        ASSERT_TRUE(WaitFor([&] { return !Changes().empty() && Changes().back() == knob; }));
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Record(2)[2], 5u);
        EXPECT_EQ(controller->GetMaxUnitCount(), form == Form::Embedded ? 11 : 9);
        StartOver();
    }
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

// The edit buffer's answer has the display texts read after a short pause. A controller
// that goes during that pause must not send the requests to the closed ports and wait out
// their time-out (the product's) on its way down.
TEST_F(PatchEditing, AShutdownDuringTheDisplayTextPauseDoesNotWaitForATimeOut)
{
    for (const Form form : { Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 0));
        // A time-out far beyond the bound below, which only tells a shutdown that sends
        // nothing from one that waits.
        auto longTimeout = FastControllerTimings();
        longTimeout.commandTimeoutMs = 60000;
        EngineTest::ScopedTimings scoped { longTimeout };
        controller->ExecuteCommand(Describe(TWCommand::FxEditPatchDump));
        const auto started = std::chrono::steady_clock::now();
        controller->Shutdown();
        controller.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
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

TEST_F(PatchEditing, AnEchoOfAnOlderChangeDoesNotUndoANewerOne)
{
    // The pedal answers each value change with its echo. Two quick changes of one value:
    // the first one's echo comes back after the second is stored, and must not put the
    // first value back while the second is on its way.
    struct Case
    {
        const char* name;
        std::function<void(uint32_t)> set;
        std::function<uint32_t()> read;
        uint8_t parameter;
    };
    const std::vector<Case> cases = {
        { "tempo", [&](uint32_t v) { controller->SetGlobalParam(2, v); },
          [&] { return static_cast<uint32_t>(controller->GetGlobalData().tempo); }, 2 },
        { "patch level", [&](uint32_t v) { controller->SetPatchParam(0, v); },
          [&] { return Selected().values[DevicePatch::kPatchLevel]; }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
        // Both echoes stay away until the test lets them go; the host's waits for them are
        // only hang detectors.
        EngineTest::ScopedTimings patient { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
        PedalReaction held;
        held.hold = true;
        held.times = 2;
        pedal.Script(Messages::Patch_ChangeParam2, held);

        auto request = [&](uint32_t value) {
            const auto bytes = change(true, 100, c.parameter, value);
            return juce::MidiMessage::createSysExMessage(bytes.data() + 1, static_cast<int>(bytes.size()) - 2);
        };
        c.set(101);
        // Sent, and so no longer a queued change that the next one would replace.
        ASSERT_TRUE(pedal.Transcript().WaitFor(request(101), 10s));
        c.set(121);
        EXPECT_EQ(c.read(), 121u);
        // The older echo comes once the newer change is stored.
        ASSERT_TRUE(pedal.WaitUntilIdle(20s));
        EXPECT_EQ(pedal.ReleaseHeld(), 1u);
        // The second request goes out only once the first one's echo has been handled; its
        // own echo stays away until the test has looked.
        ASSERT_TRUE(pedal.Transcript().WaitFor(request(121), 20s));
        EXPECT_EQ(c.read(), 121u);
        ASSERT_TRUE(pedal.WaitUntilIdle(20s));
        EXPECT_EQ(pedal.ReleaseHeld(), 1u);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(c.read(), 121u);
        pedal.ClearScripts();
    }
}

TEST_F(PatchEditing, AHostChangeStoredWhileAnEchoIsHandledIsNotUndoneByIt)
{
    // Each change is set the moment the pedal has the one before, so the pedal's echo of
    // that one is being handled while the newer value is stored. Whether an echo is of the
    // newest change must be decided in the same step that stores it: decided first, an echo
    // of the newest change can turn into an older one before it is stored.
    for (const Form form : { Form::Second, Form::Embedded })
    {
        SCOPED_TRACE(nameOf(form));
        ASSERT_TRUE(ConnectAndSelect(form, 0));
        const uint8_t module = form == Form::Embedded ? 100 : 10;
        auto request = [&](uint32_t value) {
            const auto bytes = change(true, module, 2, value);
            return juce::MidiMessage::createSysExMessage(bytes.data() + 1, static_cast<int>(bytes.size()) - 2);
        };
        std::vector<uint32_t> undone;
        size_t from = 0;
        for (uint32_t i = 0; i < 800; ++i)
        {
            const uint32_t value = 40 + i % 200;
            controller->SetGlobalParam(2, value);
            const uint32_t shown = controller->GetGlobalData().tempo;
            if (shown != value)
                undone.push_back(value);
            const auto sent = pedal.Transcript().WaitFor(request(value), 10s, from);
            ASSERT_TRUE(sent.has_value()) << value;
            from = *sent + 1;
        }
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(undone.empty()) << undone.size() << " values undone, the first " << undone.front();
        EXPECT_EQ(controller->GetGlobalData().tempo, 40u + 799u % 200u);
        StartOver();
    }
}

namespace
{
// One step of a sequence in which the host and the user at the pedal change the patch level
// (parameter 0) and the tempo (parameter 2) of module 100.
struct ValueStep
{
    enum class By
    {
        Host,      // the host sets the value; its request's echo comes as `echo` says
        Pedal,     // the user turns the value on the pedal, which reports it
        Reconnect, // the cable is pulled and plugged in again
    };
    enum class Echo
    {
        Prompt,
        Lost, // the pedal takes the change and never echoes it
        Late, // held until the next change is stored
        Held, // held until the last step has been taken
    };
    By by;
    uint8_t parameter = 0;
    uint32_t value = 0;
    Echo echo = Echo::Prompt;
};

ValueStep host(uint8_t parameter, uint32_t value, ValueStep::Echo echo)
{
    return { ValueStep::By::Host, parameter, value, echo };
}
ValueStep atPedal(uint8_t parameter, uint32_t value)
{
    return { ValueStep::By::Pedal, parameter, value, ValueStep::Echo::Prompt };
}
const ValueStep kReconnect { ValueStep::By::Reconnect };

constexpr uint8_t kLevel = 0;
constexpr uint8_t kTempoValue = 2;
} // namespace

TEST_F(PatchEditing, AValueTheUserChangesOnThePedalIsShownWhateverEchoesAreOutstanding)
{
    // A change message from the pedal that names another value than the running request's
    // is the pedal's own word, not an echo: however many of the host's echoes were lost or
    // are late, the list ends as the pedal is. An echo of a host change that a newer one
    // overtook still changes nothing.
    using Echo = ValueStep::Echo;
    struct Case
    {
        const char* name;
        std::vector<ValueStep> steps;
        // Where the level and the tempo end, in the list and on the pedal alike; nothing
        // for a value the case leaves alone.
        std::optional<uint32_t> level;
        std::optional<uint32_t> tempo;
    };
    const std::vector<Case> cases = {
        { "the lost level's own value turned on the pedal while the tempo's echo is held",
          { host(kLevel, 101, Echo::Lost), host(kTempoValue, 120, Echo::Held), atPedal(kLevel, 77) }, 77, 120 },
        { "the lost tempo's own value turned on the pedal while the level's echo is held",
          { host(kTempoValue, 100, Echo::Lost), host(kLevel, 120, Echo::Held), atPedal(kTempoValue, 90) }, 120, 90 },
        { "the running change's own value turned on the pedal before its echo came",
          { host(kLevel, 101, Echo::Lost), atPedal(kLevel, 77) }, 77, std::nullopt },
        { "a level echo lost in the connection before, turned on the pedal in this one",
          { host(kLevel, 101, Echo::Lost), kReconnect, host(kTempoValue, 120, Echo::Held), atPedal(kLevel, 77) }, 77,
          120 },
        { "an overtaken level echo, the newer change's echo lost",
          { host(kLevel, 101, Echo::Late), host(kLevel, 121, Echo::Lost) }, 121, std::nullopt },
        { "an overtaken tempo echo, the newer change's echo lost",
          { host(kTempoValue, 101, Echo::Late), host(kTempoValue, 121, Echo::Lost) }, std::nullopt, 121 },
    };

    auto request = [](uint8_t parameter, uint32_t value) {
        const auto bytes = change(true, 100, parameter, value);
        return juce::MidiMessage::createSysExMessage(bytes.data() + 1, static_cast<int>(bytes.size()) - 2);
    };
    auto listValue = [this](uint8_t parameter) -> uint32_t {
        if (parameter == kLevel)
            return Selected().values[DevicePatch::kPatchLevel];
        return controller->GetGlobalData().tempo;
    };
    auto pedalValue = [this](uint8_t parameter) -> uint32_t {
        if (parameter == kLevel)
            return BufferValues()[DevicePatch::kPatchLevel];
        const auto global = pedal.Area<FxArea>().Get().globalData;
        return global.size() >= 2 ? static_cast<uint32_t>(global[0] | (global[1] << 7)) : 0u;
    };
    auto reconnect = [this] {
        pedal.Unplug();
        if (!WaitFor([&] { return controller->GetState() == Disconnected; }))
            return false;
        pedal.Plug();
        if (!WaitFor([&] { return controller->IsConnected(); }))
            return false;
        // As the first connection read them: the list, the effects and the pedal's patch.
        controller->ExecuteCommand(Describe(TWCommand::SupportPatch));
        controller->ExecuteCommand(Describe(TWCommand::PatchInfo));
        controller->loadPatches();
        controller->ExecuteCommand(Describe(TWCommand::FxProductInfo));
        if (SelectOnPedal(0) != "(no error)")
            return false;
        return WaitFor([&] { return controller->GetPatchInfo().selected == 0; }) && Settled();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
        std::vector<Bytes> sent;
        // The host's latest value of each parameter, which the pedal takes before the user
        // turns anything there.
        std::map<uint8_t, uint32_t> taken;
        bool lateEchoHeld = false;
        for (const auto& step : c.steps)
        {
            if (step.by == ValueStep::By::Reconnect)
            {
                ASSERT_TRUE(reconnect());
                // The selection played the stored patch afresh.
                taken.clear();
                continue;
            }
            if (step.by == ValueStep::By::Pedal)
            {
                ASSERT_TRUE(WaitFor([&] {
                    for (const auto& [parameter, value] : taken)
                        if (pedalValue(parameter) != value)
                            return false;
                    return true;
                }));
                if (step.parameter == kLevel)
                {
                    Patches().Change([&step](PedalPatches& p) {
                        EditBuffer buffer(p.editBuffer);
                        auto values = buffer.Values();
                        values[DevicePatch::kPatchLevel] = step.value;
                        buffer.SetValues(values);
                    });
                    pedal.SendNotice(PatchArea::ParamChangeNotice(true, 0, 100, kLevel, step.value));
                }
                else
                {
                    pedal.SendNotice(Patches().ChooseTempo(static_cast<uint16_t>(step.value)));
                }
                taken[step.parameter] = step.value;
                continue;
            }
            if (step.echo != Echo::Prompt)
            {
                PedalReaction reaction;
                reaction.times = 1;
                reaction.silence = step.echo == Echo::Lost;
                reaction.hold = step.echo == Echo::Late || step.echo == Echo::Held;
                pedal.Script(Messages::Patch_ChangeParam2, reaction);
            }
            if (step.parameter == kLevel)
                controller->SetPatchParam(kLevel, step.value);
            else
                controller->SetGlobalParam(kTempoValue, step.value);
            // A late echo comes once this change is stored.
            if (lateEchoHeld)
            {
                ASSERT_TRUE(pedal.WaitUntilIdle(20s));
                EXPECT_EQ(pedal.ReleaseHeld(), 1u);
                lateEchoHeld = false;
            }
            lateEchoHeld = step.echo == Echo::Late;
            // Sent before the next step: a change still queued could be replaced by the
            // next one, and the user turns the pedal while the request is on its way.
            // A request queued behind a lost echo waits for its time-out.
            ASSERT_TRUE(pedal.Transcript().WaitFor(request(step.parameter, step.value), 30s));
            sent.push_back(change(true, 100, step.parameter, step.value));
            taken[step.parameter] = step.value;
        }
        // Every echo delivered, the held ones too.
        ASSERT_TRUE(pedal.WaitUntilIdle(20s));
        pedal.ReleaseHeld();
        ASSERT_TRUE(Settled());

        for (const uint8_t parameter : { kLevel, kTempoValue })
        {
            const auto expected = parameter == kLevel ? c.level : c.tempo;
            if (!expected)
                continue;
            SCOPED_TRACE(parameter == kLevel ? "level" : "tempo");
            EXPECT_EQ(pedalValue(parameter), *expected);
            EXPECT_EQ(listValue(parameter), *expected);
        }
        EXPECT_EQ(Changes(), sent);
        pedal.ClearScripts();
        StartOver();
    }
}

namespace
{
// Module ids of the display-record tests; categories no other test uses.
constexpr uint32_t kTwoKnobs = 0x0C0000A1; // two descriptors, info flags 0 and 2
constexpr uint32_t kWide = 0x0E0000A3;     // a two-slot effect with the q rules' flags
constexpr uint32_t kLooper = 0x0D0000A2;
constexpr uint32_t kPlaceholder = 0x0BFFFFF0;
constexpr uint32_t kTempo = 0x0F0000A4;

// Descriptor flags of the two-slot module: bit 12 on descriptors 0 and 1, bit 15 on 6 and
// bit 16 on 8.
const std::vector<uint32_t> kWideFlags { 1u << 12, 1u << 12, 0, 0, 0, 0, 1u << 15, 0, 1u << 16, 0 };

// The knob texts of a unit as the pedal shows them: name and value of parameters 2 and up.
std::vector<PedalDisplayText> knobTexts(const std::string& on, const std::vector<std::pair<std::string, std::string>>& knobs)
{
    std::vector<PedalDisplayText> texts;
    if (!on.empty())
        texts.push_back({ 0, 0, on });
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        texts.push_back({ static_cast<uint8_t>(2 + i), 1, knobs[i].first });
        texts.push_back({ static_cast<uint8_t>(2 + i), 0, knobs[i].second });
    }
    return texts;
}
} // namespace

class PatchEditingDisplay : public PatchEditing
{
protected:
    // A module record of the controller's list, as the module files and "FX Param Info"
    // leave it: descriptor d has the largest value 200 + d and the given flags.
    VfmEffect* AddModule(const std::string& name, uint32_t id, uint32_t infoFlags, const std::vector<uint32_t>& flags)
    {
        VfmEffect* effect = controller->fxInfo.effects.CreateVfm("DISPLAY_" + name + ".VF2", 100, nullptr);
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->id = id;
        effect->displayName = name;
        effect->categoryName = "Cat " + name;
        effect->infoFlags = infoFlags;
        effect->paramInfos.clear();
        for (size_t d = 0; d < flags.size(); ++d)
            effect->paramInfos.push_back({ static_cast<uint16_t>(200 + d), 1, 2, flags[d] });
        return effect;
    }

    // Patch 10 of the pedal: the modules above in slots 0 to 5 (the two-slot one in 1 and
    // 2), patch values 0, 1 and 2 marking slots 0, 3 and 5, the looper at slot 3, tempo
    // at slot 5, and unit parameter q (below 16) holding 100 + q. Selected, with the modules known
    // and the pedal showing the knob texts.
    bool ConnectToTheDisplayPatch()
    {
        Patches().Change([](PedalPatches& p) {
            PedalPatchFields fields;
            fields.name = "Display";
            fields.slotIds = { kTwoKnobs, kWide, 1, kLooper, kPlaceholder, kTempo, 0, 0, 0 };
            auto block = PatchArea::MakeBlock(fields, p.blockSize);
            EditBuffer buffer(block);
            auto values = buffer.Values();
            values[0] = 1u << 0;
            values[1] = 1u << 3;
            values[2] = 1u << 5;
            values[DevicePatch::kLooperUnits] = 1u << 3;
            values[DevicePatch::kTempoUnits] = 1u << 5;
            buffer.SetValues(values);
            for (const uint32_t slot : { 0u, 1u, 3u, 4u, 5u })
                for (uint32_t q = 0; q < 16; ++q) // the last three are one-bit values
                    buffer.SetUnitValue(slot, 2 + q, 100 + q);
            p.memory[10] = block;
        });
        pedal.Area<FxArea>().Change([](PedalEffects& e) {
            e.displayTexts.clear();
            e.displayTexts[0] = knobTexts("1", { { "DRIVE", "12" }, { "TONE", "5" } });
            e.displayTexts[1] = knobTexts("1", { { "SIZE", "30" } });
            e.displayTexts[2] = knobTexts("0", {});
            e.displayTexts[3] = knobTexts("STOP", {});
            e.displayTexts[5] = knobTexts("1", { { "TIME", "1" }, { "FDBK", "2" }, { "SYNC", "3" } });
        });
        if (!ConnectAndSelect(Form::Second, 10))
            return false;
        // The tempo that tempo knobs show.
        controller->ExecuteCommand(Describe(TWCommand::FxGlobalData));
        AddModule("Two Knobs", kTwoKnobs, 0x5, { 0, 0 });
        AddModule("Wide", kWide, 0x4, kWideFlags);
        AddModule("Looper", kLooper, 0, { 0, 0, 0, 0, 0, 0 });
        AddModule("Placeholder", kPlaceholder, 0, { 0 });
        AddModule("Tempo", kTempo, 0, { 0, 0, 0, 0 });
        return ShowTexts();
    }

    // Reads the pedal's display texts again.
    bool ShowTexts()
    {
        controller->getFxParamStrings(0xFF, false, 0); // every unit
        return Settled();
    }

    void SetTexts(uint8_t slot, std::vector<PedalDisplayText> texts)
    {
        pedal.Area<FxArea>().Change([&](PedalEffects& e) { e.displayTexts[slot] = std::move(texts); });
    }

    static std::vector<uint32_t> numbers(const UIEffect& e)
    {
        std::vector<uint32_t> out;
        for (const auto& p : e.parameters)
            out.push_back(p.paramNumber);
        return out;
    }
    static std::vector<uint32_t> values(const UIEffect& e)
    {
        std::vector<uint32_t> out;
        for (const auto& p : e.parameters)
            out.push_back(p.value);
        return out;
    }
    static std::vector<std::string> names(const UIEffect& e)
    {
        std::vector<std::string> out;
        for (const auto& p : e.parameters)
            out.push_back(p.name);
        return out;
    }
};

TEST_F(PatchEditingDisplay, TheRecordCarriesTheUnitsFlagsAndIdentity)
{
    ASSERT_TRUE(ConnectToTheDisplayPatch());
    struct Case
    {
        unsigned slot;
        uint32_t id;
        uint32_t unit;
        std::string name;
        uint32_t flags;
    };
    const Case cases[] = {
        { 0, kTwoKnobs, 0, "Two Knobs", UIEffect::kInfoFlag0 | UIEffect::kInfoFlag2 | UIEffect::kPatchValue0 },
        { 1, kWide, 1, "Wide", UIEffect::kInfoFlag2 },
        { 2, kWide, 1, "Wide", UIEffect::kInfoFlag2 },
        { 3, kLooper, 2, "Looper", UIEffect::kPatchValue1 | UIEffect::kLooper },
        // The placeholder is a pedal-category effect, and the pedal has no pedal resources.
        { 4, kPlaceholder, 3, "Placeholder", UIEffect::kPlaceholder | UIEffect::kPedalResourceFull },
        { 5, kTempo, 4, "Tempo", UIEffect::kPatchValue2 | UIEffect::kTempoSync },
        { 6, 0, 5, "Bypass", UIEffect::kBypass },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        UIEffect e;
        ASSERT_TRUE(controller->UpdateEffect(e, c.slot, -1));
        EXPECT_EQ(e.effectId, c.id);
        EXPECT_EQ(e.category, c.id >> 24);
        EXPECT_EQ(e.unitIndex, c.unit);
        EXPECT_EQ(e.slotIndex, c.slot);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.categoryName, c.id == 0 ? "" : "Cat " + c.name);
        EXPECT_EQ(e.valid, 1);
        EXPECT_EQ(e.flags, c.flags);
        EXPECT_EQ(e.parameters.size(), 4u);
    }

    // The knob texts are the pedal's, per displayed knob; values come from the unit record.
    UIEffect e;
    ASSERT_TRUE(controller->UpdateEffect(e, 0, 10));
    EXPECT_EQ(names(e), (std::vector<std::string> { "DRIVE", "TONE", "Dummy", "Dummy" }));
    EXPECT_EQ(e.parameters[0].valueText, "12");
    EXPECT_EQ(e.parameters[1].valueText, "5");
    EXPECT_EQ(e.on, 1);

    // Patches that do not exist, and a slot past the units, fill nothing.
    for (const int patch : { 100, -2, 1000 })
    {
        UIEffect none;
        EXPECT_FALSE(controller->UpdateEffect(none, 0, patch)) << patch;
        EXPECT_EQ(none.valid, 0);
    }
    UIEffect past;
    EXPECT_FALSE(controller->UpdateEffect(past, 9, -1));
    EXPECT_EQ(past.valid, 0);
}

TEST_F(PatchEditingDisplay, AUnitAfterAModuleTheControllerDoesNotKnowShowsItsOwnModule)
{
    // Slot 1 holds a module of which the controller has no record (not yet fetched, say).
    constexpr uint32_t kUnknown = 0x100000A5;
    Patches().Change([](PedalPatches& p) {
        PedalPatchFields fields;
        fields.name = "Unknown";
        fields.slotIds = { kTwoKnobs, kUnknown, kTempo, 0, 0, 0, 0, 0, 0 };
        p.memory[10] = PatchArea::MakeBlock(fields, p.blockSize);
    });
    ASSERT_TRUE(ConnectAndSelect(Form::Second, 10));
    AddModule("Two Knobs", kTwoKnobs, 0x5, { 0, 0 });
    AddModule("Tempo", kTempo, 0, { 0, 0, 0, 0 });

    UIEffect e;
    ASSERT_TRUE(controller->UpdateEffect(e, 2, -1));
    EXPECT_EQ(e.effectId, kTempo);
    EXPECT_EQ(e.name, "Tempo");
    EXPECT_EQ(e.categoryName, "Cat Tempo");
    EXPECT_EQ(e.unitIndex, 2u);
    EXPECT_EQ(e.slotIndex, 2u);

    // The unknown unit has no module to show.
    UIEffect unknown;
    EXPECT_FALSE(controller->UpdateEffect(unknown, 1, -1));
    EXPECT_EQ(unknown.valid, 0);
}

TEST_F(PatchEditingDisplay, ALoopersOnFlagFollowsItsState)
{
    ASSERT_TRUE(ConnectToTheDisplayPatch());
    struct Case
    {
        const char* text;
        int32_t state;
        uint8_t on;
    };
    const Case cases[] = { { "STOP", 8, 0 }, { "REC", 3, 1 }, { "NO_DATA", 0, 0 }, { "PLAY", 4, 1 }, { "FADE OUT", 7, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        SetTexts(3, knobTexts(c.text, {}));
        ASSERT_TRUE(ShowTexts());
        UIEffect e;
        ASSERT_TRUE(controller->UpdateEffect(e, 3, -1));
        EXPECT_EQ(e.looperState, c.state);
        EXPECT_EQ(e.on, c.on);
        // The unit record's own flag stays as it was.
        EXPECT_EQ(Selected().units.at(2).on, 1);
    }
}

TEST_F(PatchEditingDisplay, KnobsMapToDescriptorsByTheSlotAndTheSecondSlotsSwitch)
{
    ASSERT_TRUE(ConnectToTheDisplayPatch());
    struct Case
    {
        unsigned slot;
        const char* secondOn; // the pedal's on text for the second slot
        std::vector<uint32_t> q;
    };
    // q = i + 4 on the second slot; + 2 (descriptors with bit 12) while the second slot is
    // on; - 1 on the second slot (a descriptor has bit 15); knob 3 is the first descriptor
    // with bit 15 (first slot) or bit 16 (second slot).
    const Case cases[] = {
        { 1, "0", { 0, 1, 2, 6 } },
        { 1, "1", { 2, 3, 4, 6 } },
        { 2, "0", { 3, 4, 5, 8 } },
        { 2, "1", { 5, 6, 7, 8 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("slot " + std::to_string(c.slot) + ", second slot " + c.secondOn);
        SetTexts(2, knobTexts(c.secondOn, {}));
        ASSERT_TRUE(ShowTexts());
        UIEffect e;
        ASSERT_TRUE(controller->UpdateEffect(e, c.slot, -1));
        const uint8_t secondOn = c.secondOn[0] == '1' ? 1 : 0;
        EXPECT_EQ(e.secondOn, secondOn);
        EXPECT_EQ(e.secondOff, 1 - secondOn);
        EXPECT_EQ(numbers(e), c.q);
        std::vector<uint32_t> expected;
        for (const uint32_t q : c.q)
            expected.push_back(100 + q);
        EXPECT_EQ(values(e), expected);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(e.parameters[i].info.maxValue, 200 + c.q[i]) << i;
            EXPECT_EQ(e.parameters[i].info.flags, kWideFlags[c.q[i]]) << i;
            EXPECT_EQ(e.parameters[i].isTempoParam, 0) << i;
        }
    }
}

TEST_F(PatchEditingDisplay, TempoKnobsShowTheTempoAndMissingDescriptorsAreDummies)
{
    ASSERT_TRUE(ConnectToTheDisplayPatch());
    const uint16_t tempo = controller->GetGlobalData().tempo;
    ASSERT_NE(tempo, 0) << "the pedal's global data is read when connecting";

    UIEffect e;
    ASSERT_TRUE(controller->UpdateEffect(e, 5, -1));
    EXPECT_EQ(names(e), (std::vector<std::string> { "TIME", "FDBK", "SYNC", "" }));
    EXPECT_EQ(values(e), (std::vector<uint32_t> { 100, 101, tempo, 103 }));
    EXPECT_EQ(e.parameters[2].isTempoParam, 1);
    EXPECT_EQ(e.parameters[2].valueText, std::to_string(tempo));
    EXPECT_EQ(e.parameters[1].isTempoParam, 0);
    EXPECT_EQ(e.parameters[1].valueText, "2");

    // The same record refilled for the module with two descriptors: knobs 2 and 3 become
    // "Dummy" and keep the descriptors and values they had; a fresh record has them empty.
    ASSERT_TRUE(controller->UpdateEffect(e, 0, -1));
    EXPECT_EQ(names(e), (std::vector<std::string> { "DRIVE", "TONE", "Dummy", "Dummy" }));
    EXPECT_EQ(values(e), (std::vector<uint32_t> { 100, 101, tempo, 103 }));
    EXPECT_EQ(e.parameters[2].info.maxValue, 202);
    EXPECT_EQ(e.parameters[3].info.maxValue, 203);
    EXPECT_EQ(e.parameters[0].info.maxValue, 200);

    UIEffect fresh;
    ASSERT_TRUE(controller->UpdateEffect(fresh, 0, -1));
    EXPECT_EQ(values(fresh), (std::vector<uint32_t> { 100, 101, 0, 0 }));
    EXPECT_EQ(fresh.parameters[3].info.maxValue, 0);
    EXPECT_EQ(fresh.parameters[3].info.flags, 0u);

    // Entries beyond the fourth are left alone.
    UIEffect longer;
    longer.parameters.resize(6);
    longer.parameters[5].name = "kept";
    ASSERT_TRUE(controller->UpdateEffect(longer, 0, -1));
    EXPECT_EQ(longer.parameters.size(), 6u);
    EXPECT_EQ(longer.parameters[5].name, "kept");
}

TEST_F(PatchEditingDisplay, AFirstSlotMarkedAsASecondSlotIsShownAsAFirstSlot)
{
    // A damaged patch (from the pedal, a file or a download) whose slot 0 claims to
    // continue a unit before it: there is none, so the slot is read as the start of the
    // unit that follows.
    ASSERT_TRUE(ConnectToTheDisplayPatch());
    Patches().Change([](PedalPatches& p) {
        PedalPatchFields fields;
        fields.name = "Damaged";
        fields.slotIds = { 1, kTwoKnobs, 0, 0, 0, 0, 0, 0, 0 };
        p.memory[11] = PatchArea::MakeBlock(fields, p.blockSize);
    });
    ASSERT_EQ(SelectOnPedal(11), "(no error)");
    // The selection is recorded first, the edit buffer's dump decoded after it.
    ASSERT_TRUE(WaitFor([&] { return controller->GetPatchInfo().selected == 11 && Selected().name == "Damaged"; }));
    ASSERT_TRUE(ShowTexts());
    ASSERT_FALSE(controller->GetFxUnits().empty());

    UIEffect e;
    ASSERT_TRUE(controller->UpdateEffect(e, 0, -1));
    EXPECT_EQ(e.effectId, kTwoKnobs);
    EXPECT_EQ(e.unitIndex, 0u);
    EXPECT_EQ(numbers(e), (std::vector<uint32_t> { 0, 1, 2, 3 }));
    EXPECT_EQ(e.flags & UIEffect::kLooper, 0u);
}

TEST_F(PatchEditing, TheDisplayRecordWalksTheSlotsOfThePatchItIsGiven)
{
    // "Clean Sky" (patch 0) has one-slot units; "Doom Fuzz" (patch 5) a two-slot unit at
    // slots 0 and 1. Each is asked about while the other is selected.
    struct Case
    {
        uint32_t selected;
        int patch;
        unsigned slot;
        uint32_t id;
        uint32_t unit;
    };
    const Case cases[] = {
        { 5, 0, 1, B, 1 },
        { 5, 0, 2, C, 2 },
        { 0, 5, 1, 0x02000019, 0 },
        { 0, 5, 2, C, 1 },
    };
    for (const uint32_t selected : { 0u, 5u })
    {
        SCOPED_TRACE("selected " + std::to_string(selected));
        ASSERT_TRUE(ConnectAndSelect(Form::Second, selected));
        for (const uint32_t id : { A, B, C, 0x02000019u })
        {
            VfmEffect* effect = controller->fxInfo.effects.CreateVfm("WALK_" + std::to_string(id) + ".VF2", 100, nullptr);
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            effect->id = id;
        }
        for (const auto& c : cases)
        {
            if (c.selected != selected)
                continue;
            SCOPED_TRACE("slot " + std::to_string(c.slot));
            UIEffect e;
            ASSERT_TRUE(controller->UpdateEffect(e, c.slot, c.patch));
            EXPECT_EQ(e.effectId, c.id);
            EXPECT_EQ(e.unitIndex, c.unit);
            EXPECT_EQ(e.slotIndex, c.slot);
        }
        StartOver();
    }
}

namespace
{
// Holds its first PatchChangesDiscarded call until released, and notes the patch it was
// handed as it was on entry and as it is on leaving.
class HoldingDelegate : public TonewrightDeviceDelegate
{
public:
    void PatchChangesDiscarded(DevicePatch* unedited) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (entered)
            return;
        onEntry = *unedited;
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
        onLeaving = *unedited;
        left = true;
        changed.notify_all();
    }

    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return entered; });
    }

    bool Release()
    {
        std::unique_lock<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return left; });
    }

    DevicePatch onEntry;
    DevicePatch onLeaving;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool left = false;
};
} // namespace

TEST_F(PatchEditing, ADelegatesUneditedPatchStaysAsItWasWhileTheEditGoesOn)
{
    // Display of four slots: a knob on slot 7 scrolls the window's top to 4. The reset puts
    // the controller's top back to 0; the next knob moves it again (to 3 by the controller's
    // reckoning, or back to 4 once the pedal, whose own display never went back, echoes it).
    ASSERT_TRUE(ConnectAndSelect(Form::Embedded, 0));
    HoldingDelegate holding;
    controller->AddListener(&holding);
    const auto unedited = Selected();
    ASSERT_EQ(unedited.values[8], 0u);

    controller->ChangePatchParam(7, 0, unedited.units.at(7).params.at(0));
    ASSERT_TRUE(WaitFor([&] { return Selected().values[8] == 4u; }));
    // The pedal's echo of the change must be in before the reset, or it scrolls the reset
    // patch back.
    ASSERT_TRUE(Settled());
    controller->ResetCurrentPatchToUnedited();
    ASSERT_TRUE(holding.WaitEntered());
    EXPECT_EQ(holding.onEntry.values[8], 0u);

    // While the delegate still holds the patch it was handed, the edit goes on and the
    // controller's own unedited copy follows it.
    controller->ChangePatchParam(6, 0, unedited.units.at(6).params.at(0));
    ASSERT_TRUE(WaitFor([&] { return Selected().values[8] != 0u; }));
    // Not Settled(): the held delegate keeps later notices from being delivered.
    ASSERT_TRUE(pedal.WaitUntilIdle(std::chrono::seconds(5)));
    ASSERT_TRUE(controller->WaitForFollowUps(5000));
    // The pedal may still echo the knob's display window after it looked idle, and an
    // echo changes the patch but not a copy already taken: take the copy afresh each try
    // and keep the one around which the patch held still.
    DevicePatch edited, copy;
    for (int tries = 0; tries < 100; ++tries)
    {
        edited = Selected();
        controller->updateUneditedPatch();
        copy = controller->GetUneditedPatch();
        if (Selected().values == edited.values)
            break;
    }
    EXPECT_NE(edited.values[8], 0u);
    EXPECT_EQ(copy.values, edited.values);
    const bool left = holding.Release();
    controller->RemoveListener(&holding);
    ASSERT_TRUE(left);
    EXPECT_EQ(holding.onLeaving.values, holding.onEntry.values);
    EXPECT_EQ(holding.onLeaving.name, unedited.name);
    EXPECT_EQ(holding.onLeaving.effectIds, unedited.effectIds);
}
