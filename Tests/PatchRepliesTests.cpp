// The controller's handling of what the pedal sends about patches on its own: stored
// patches, the edit buffer, selections and parameter changes made on the pedal, and
// replies that are short or hostile.

#include "PatchTestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace PatchTestBlocks;

class PatchReplies : public PatchTest
{
protected:
    // Connected with the list read and patch `number` selected on the pedal.
    bool ConnectWithSelection(uint32_t number)
    {
        if (!ConnectForPatches() || SelectOnPedal(number) != "(no error)")
            return false;
        // The edit buffer's dump is acknowledged after the command has completed.
        const bool done = WaitFor([&] { return delegate.Count("HwParamsReceived 7") == 1; })
                          && pedal.Transcript().WaitFor(Messages::Respondence, 20s).has_value() && Settled();
        pedal.Transcript().Clear();
        delegate.Clear();
        return done;
    }

    DevicePatch Selected()
    {
        const auto info = controller->GetPatchInfo();
        return info.patches.at(static_cast<size_t>(info.selected));
    }

    // A parameter change as the pedal reports it (second generation: the served pedal).
    void Change(uint8_t kind, uint8_t module, uint8_t parameter, uint32_t value)
    {
        pedal.SendNotice(PatchArea::ParamChangeNotice(true, kind, module, parameter, value));
        ASSERT_TRUE(Settled());
    }

    std::vector<std::string> HwNotices()
    {
        std::vector<std::string> out;
        for (const auto& n : delegate.Notices())
            if (n.rfind("HwParamsReceived", 0) == 0 || n.rfind("TunerUpdated", 0) == 0 || n == "PatchListUpdated")
                out.push_back(n);
        return out;
    }
};

TEST_F(PatchReplies, AStoredPatchFromThePedalRewritesItsEntry)
{
    ASSERT_TRUE(ConnectForPatches());
    const Block bytes = Make("Saved Here", "on the pedal", 0x02000101);
    Patches().Change([&](PedalPatches& p) { p.memory[4] = Vec(bytes); });
    pedal.SendNotice(Patches().StoredPatchNotice(4));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    const auto entry = controller->GetPatchInfo().patches[4];
    EXPECT_EQ(entry.number, 4u);
    EXPECT_EQ(entry.name, "Saved Here");
    EXPECT_EQ(Stored(entry), Vec(bytes));

    // A number the list does not hold changes nothing and announces nothing.
    const auto before = controller->GetPatchInfo();
    pedal.SendNotice(PatchArea::DumpMessage(PedalState(), 150, Vec(bytes)));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(delegate.Count("PatchListUpdated"), 1u);
    EXPECT_EQ(controller->GetPatchInfo().patches.size(), before.patches.size());
}

TEST_F(PatchReplies, AStoredPatchWhileEditingTheSelectedOneReloadsTheEditor)
{
    ASSERT_TRUE(ConnectWithSelection(2));
    controller->editorActive = true;
    pedal.SendNotice(Patches().StoredPatchNotice(2));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("HwParamsReceived 11") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    EXPECT_EQ(delegate.Count("HwParamsReceived 9"), 1u);

    // Another patch: the editor hears of it, its texts are not reloaded.
    delegate.Clear();
    pedal.SendNotice(Patches().StoredPatchNotice(3));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    EXPECT_EQ(delegate.Count("HwParamsReceived 9"), 1u);
    EXPECT_EQ(delegate.Count("HwParamsReceived 11"), 0u);
}

TEST_F(PatchReplies, AChangedEditBufferReplacesTheSelectedPatchOnly)
{
    ASSERT_TRUE(ConnectForPatches());
    // Nothing selected yet: the dump is dropped.
    const auto before = controller->GetPatchInfo();
    pedal.SendNotice(Patches().EditBufferNotice(0));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(delegate.Notices().empty());

    ASSERT_TRUE(ConnectWithSelection(6));
    const Block bytes = Make("Tweaked", "", 0x02000102);
    Patches().Change([&](PedalPatches& p) { p.editBuffer = Vec(bytes); });
    pedal.SendNotice(Patches().EditBufferNotice(0));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("HwParamsReceived 11") == 1; }));
    const auto info = controller->GetPatchInfo();
    EXPECT_EQ(info.patches[6].name, "Tweaked");
    EXPECT_EQ(info.patches[6].number, 6u);
    EXPECT_EQ(Stored(info.patches[6]), Vec(bytes));
    EXPECT_EQ(info.patches[5].name, before.patches[5].name);
    EXPECT_TRUE(controller->editCheckEnabled.load());
}

TEST_F(PatchReplies, SelectionsMadeOnThePedalAreFollowedOneAfterAnother)
{
    ASSERT_TRUE(ConnectForPatches());
    for (uint32_t number : { 9u, 13u })
    {
        SCOPED_TRACE(number);
        pedal.Transcript().Clear();
        for (const auto& message : Patches().SelectionNotice(number))
            pedal.SendNotice(message);
        ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FX_EditPatchDumpReq, 20s).has_value());
        ASSERT_TRUE(WaitFor([&] { return controller->GetPatchInfo().selected == static_cast<int32_t>(number); }));
        EXPECT_EQ(controller->editingPatchNumber.load(), number);
    }
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("HwParamsReceived 7") == 2; }));

    // The same patch again only refreshes the unedited copy.
    pedal.Transcript().Clear();
    for (const auto& message : Patches().SelectionNotice(13))
        pedal.SendNotice(message);
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(pedal.Transcript().WaitFor(Messages::FX_EditPatchDumpReq, 50ms).has_value());
    EXPECT_EQ(delegate.Count("HwParamsReceived 7"), 2u);
}

TEST_F(PatchReplies, GetSelectedAndSaveFollowThePedalsAnswer)
{
    ASSERT_TRUE(ConnectForPatches());
    Patches().Change([](PedalPatches& p) { p.selected = 10; });
    controller->ExecuteCommand(Describe(TWCommand::PatchGetSelected));
    EXPECT_EQ(controller->GetPatchInfo().selected, 10);

    // Save the edit buffer into patch 17 (bank 4, patch 1).
    const Block bytes = Make("Kept", "", 0x02000103);
    Patches().Change([&](PedalPatches& p) { p.editBuffer = Vec(bytes); });
    auto save = Describe(TWCommand::PatchSave);
    save.params = { 0, 0, 4, 0, 1, 0 };
    controller->ExecuteCommand(save);
    const auto info = controller->GetPatchInfo();
    EXPECT_EQ(info.selected, 17);
    EXPECT_EQ(info.patches[17].name, "Kept");
    EXPECT_EQ(Stored(info.patches[17]), PedalState().memory[17]);
}

TEST_F(PatchReplies, GlobalParametersAreStoredAndAnnounced)
{
    struct Case
    {
        const char* what;
        uint8_t kind;
        uint8_t parameter;
        uint32_t value;
        std::function<bool(TW&)> stored;
        std::vector<std::string> notices;
    };
    auto selectedValue = [](size_t index, uint32_t want) {
        return [index, want](TW& tw) {
            const auto info = tw.GetPatchInfo();
            return info.patches[static_cast<size_t>(info.selected)].values[index] == want;
        };
    };
    const Case cases[] = {
        { "patch level", 0, 0, 77, selectedValue(7, 77), { "HwParamsReceived 2" } },
        { "display window", 0, 1, 254,
          [](TW& tw) {
              const auto info = tw.GetPatchInfo();
              const auto& v = info.patches[static_cast<size_t>(info.selected)].values;
              return v[8] == 254 && v[9] == 255 && v[10] == 0 && v[11] == 1 && v[12] == 2;
          },
          { "HwParamsReceived 10" } },
        { "tempo", 0, 2, 133, [](TW& tw) { return tw.GetGlobalData().tempo == 133; }, { "HwParamsReceived 4" } },
        { "tempo of kind 1 is ignored", 1, 2, 90, [](TW& tw) { return tw.GetGlobalData().tempo == 133; }, {} },
        { "auto save", 0, 15, 1, [](TW& tw) { return tw.GetGlobalData().autoSave; }, { "HwParamsReceived 5" } },
        { "tuner calibration", 0, 12, 5, [](TW& tw) { return tw.GetGlobalData().tuner.calibration == 5; },
          { "TunerUpdated 0" } },
        { "a patch value of the global list", 0, 58, 0x12345, selectedValue(21, 0x12345), {} },
        { "a 32-bit global", 0, 94, 0xFEDCBA98, [](TW& tw) { return tw.GetGlobalData().param94 == 0xFEDCBA98; },
          { "HwParamsReceived 14" } },
        { "a number the pedal never uses", 0, 5, 1, [](TW&) { return true; }, {} },
        { "beyond the list", 0, 120, 1, [](TW&) { return true; }, {} },
    };
    ASSERT_TRUE(ConnectWithSelection(1));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        delegate.Clear();
        Change(c.kind, 100, c.parameter, c.value);
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(c.stored(*controller));
        EXPECT_EQ(HwNotices(), c.notices);
    }
}

TEST_F(PatchReplies, NameCharactersReplaceOrAppendUpToTheNamesLength)
{
    ASSERT_TRUE(ConnectWithSelection(8)); // "Empty"
    struct Case
    {
        uint8_t index;
        char character;
        std::string name;
    };
    const Case cases[] = {
        { 0, 'e', "empty" },
        { 5, '-', "empty-" },     // at the end: appended
        { 9, 'X', "empty-X" },    // beyond: appended at the end
        { 1, 'M', "eMpty-X" },
        { 7, '1', "eMpty-X1" },
        { 8, '2', "eMpty-X12" },
        { 9, '3', "eMpty-X123" },
        { 10, '4', "eMpty-X123" }, // ten characters: nothing more
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        delegate.Clear();
        Change(0, 95, c.index, static_cast<uint8_t>(c.character));
        EXPECT_EQ(Selected().name, c.name);
        ASSERT_TRUE(WaitFor([&] { return delegate.Count("HwParamsReceived 8") == 1; }));
        EXPECT_EQ(delegate.Count("PatchListUpdated"), 1u);
    }
}

TEST_F(PatchReplies, EffectParametersAndSwitchesStayInsideTheUnits)
{
    // Modules 90, 95 and 100 switch units, rename and set global values only on the
    // embedded form; without it they are slot positions far past the units. 10 and 9 are
    // the global and name modules there, so they are left out of the second row.
    struct Case
    {
        Form form;
        std::vector<std::pair<uint8_t, uint8_t>> outside; // module, parameter
        std::vector<uint8_t> heldModules; // parameter 0 while not connected
    };
    const Case cases[] = {
        { Form::Embedded, { { 1, 2 + 19 }, { 1, 255 }, { 60, 2 }, { 60, 0 }, { 90, 200 }, { 95, 255 } }, { 200, 255 } },
        { Form::Second,
          { { 1, 2 + 19 }, { 1, 255 }, { 60, 2 }, { 60, 0 }, { 90, 0 }, { 90, 2 }, { 90, 200 }, { 95, 0 }, { 95, 2 },
            { 95, 255 }, { 100, 0 }, { 100, 1 }, { 100, 2 } },
          { 90, 95, 100, 200 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(nameOf(c.form));
        UseForm(c.form);
        ASSERT_TRUE(ConnectWithSelection(0)); // "Clean Sky": one-slot units
        const auto before = Selected();
        ASSERT_EQ(before.units.size(), 9u);
        ASSERT_EQ(before.units[1].params.size(), 19u);

        Change(0, 1, 2 + 4, 321);
        EXPECT_EQ(Selected().units[1].params[4], 321u);
        ASSERT_TRUE(WaitFor([&] { return delegate.Count("HwParamsReceived 1") == 1; }));

        delegate.Clear();
        Change(1, 1, 2 + 5, 999); // kind 1: stored nowhere, no notice
        EXPECT_EQ(Selected().units[1].params[5], before.units[1].params[5]);
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(HwNotices().empty());

        // Indices beyond the units or their parameters, and the switch of a slot that has
        // no unit, store nothing.
        for (const auto& [module, parameter] : c.outside)
        {
            SCOPED_TRACE(std::to_string(module) + "/" + std::to_string(parameter));
            Change(0, module, parameter, 0);
            Change(0, module, parameter, 7);
        }
        const auto after = Selected();
        // (On the embedded form 95/255 is a name character, appended.)
        if (c.form != Form::Embedded)
        {
            EXPECT_EQ(after.name, before.name);
        }
        EXPECT_EQ(after.values, before.values);
        for (size_t u = 0; u < after.units.size(); ++u)
        {
            EXPECT_EQ(after.units[u].on, before.units[u].on) << u;
            EXPECT_EQ(after.units[u].secondOn, before.units[u].secondOn) << u;
            EXPECT_EQ(after.units[u].params, u == 1 ? Selected().units[1].params : before.units[u].params) << u;
        }

        // Switching the unit at a slot off (the embedded form's module 90, or parameter 0 of
        // the slot) and on again by parameter 0.
        if (c.form == Form::Embedded)
            Change(0, 90, 2, 0);
        else
            Change(0, 2, 0, 0);
        EXPECT_EQ(Selected().units[2].on, 0);
        delegate.Clear();
        Change(0, 2, 0, 1);
        EXPECT_EQ(Selected().units[2].on, 1);
        ASSERT_TRUE(WaitFor([&] { return delegate.Count("HwParamsReceived 16") == 1; }));
        EXPECT_TRUE(controller->editCheckEnabled.load());

        // While the controller is not connected (here: the factory initialisation runs) its
        // unit count is 0, so every slot counts as following the tempo: parameter 0 toggles
        // the unit at the slot and tells nobody; positions past the units change nothing.
        ASSERT_EQ(controller->GetMaxUnitCount(), c.form == Form::Embedded ? 11 : 9);
        controller->HoldState(AllInitializing);
        ASSERT_EQ(controller->GetMaxUnitCount(), 0);
        ASSERT_TRUE(Settled());
        delegate.Clear();
        const auto held = Selected();
        Change(0, 3, 0, 1);
        for (const uint8_t module : c.heldModules)
        {
            SCOPED_TRACE("not connected, module " + std::to_string(module));
            Change(0, module, 0, 1);
        }
        const auto toggled = Selected();
        for (size_t u = 0; u < toggled.units.size(); ++u)
        {
            EXPECT_EQ(toggled.units[u].on, u == 3 ? 1 - held.units[u].on : held.units[u].on) << u;
            EXPECT_EQ(toggled.units[u].secondOn, held.units[u].secondOn) << u;
        }
        EXPECT_TRUE(HwNotices().empty()) << ::testing::PrintToString(HwNotices());
        controller->HoldState(Connected);
        StartOver();
    }
}

TEST_F(PatchReplies, ShortAndHostileRepliesFailTheirCommandAndChangeNothing)
{
    ASSERT_TRUE(ConnectForPatches());
    const auto before = controller->GetPatchInfo();
    auto answer = [&](uint64_t id, const SysExMessage& request, const Bytes& body) {
        auto description = Describe(id);
        return RunAnswered(*controller, pedal, description, request, SysEx(body));
    };
    Bytes garbageBlock { 0x52, 0x00, 0x6E, 0x45, 0, 0, 0, 0, 0, 0, 0, 4 };
    for (int i = 0; i < 40; ++i)
        garbageBlock.push_back(static_cast<unsigned char>(i));
    const struct
    {
        const char* what;
        uint64_t id;
        const SysExMessage& request;
        Bytes reply;
    } cases[] = {
        { "patch info cut short", TWCommand::PatchInfo, Messages::Patch_AdvancedInfoReq, { 0x52, 0x00, 0x6E, 0x43, 0x10, 0, 0, 4 } },
        { "a dump without its checksum", TWCommand::PatchLoad, Messages::Patch_AdvancedDumpReq,
          { 0x52, 0x00, 0x6E, 0x45, 0, 0, 0, 0, 0, 0, 0, 4, 1, 2 } },
        { "a dump cut inside its fields", TWCommand::PatchLoad, Messages::Patch_AdvancedDumpReq, { 0x52, 0x00, 0x6E, 0x45, 0, 0 } },
        { "a dump that holds no patch", TWCommand::PatchLoad, Messages::Patch_AdvancedDumpReq, garbageBlock },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(c.id, c.request, c.reply), "ERROR executing command : " + controller->Engine().GetCommand(c.id)->GetName() + " - Error");
        const auto now = controller->GetPatchInfo();
        EXPECT_EQ(now.patchCount, before.patchCount);
        EXPECT_EQ(now.patchesPerBank, before.patchesPerBank);
        EXPECT_EQ(now.patches.size(), before.patches.size());
    }

    // Notices that are too short for their fields are dropped.
    ASSERT_TRUE(ConnectWithSelection(3));
    const auto selected = Selected();
    pedal.SendNotice(SysEx({ 0x52, 0x00, 0x6E, 0x64, 0x12, 0x01 }));
    pedal.SendNotice(SysEx({ 0x52, 0x00, 0x6E, 0x45, 0x00, 0x00, 0x00 }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Stored(Selected()), Stored(selected));
    // The selection's own edit-buffer dump may still tell the editor late on a loaded
    // machine; what matters is that the short notices raised nothing.
    EXPECT_TRUE(HwNotices().empty()) << ::testing::PrintToString(HwNotices());
    EXPECT_TRUE(controller->editCheckEnabled.load());
}

TEST_F(PatchReplies, ParameterEditsMoveTheDisplayWindowFirstWhenAUnitIsGiven)
{
    ASSERT_TRUE(ConnectWithSelection(0));
    struct Case
    {
        const char* what;
        bool unitGiven;
        std::vector<Bytes> sent;
    };
    // 52 00 6E 64 20, kind 0, module, parameter, value in five 7-bit bytes.
    const Bytes window { 0xF0, 0x52, 0x00, 0x6E, 0x64, 0x20, 0, 100, 1, 3, 0, 0, 0, 0, 0xF7 };
    const Bytes knob { 0xF0, 0x52, 0x00, 0x6E, 0x64, 0x20, 0, 4, 6, 0x2C, 0x02, 0, 0, 0, 0xF7 };
    const Case cases[] = {
        { "with a unit: window, then the knob", true, { window, knob } },
        { "without a unit: the knob alone", false, { knob } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pedal.Transcript().Clear();
        // The caller's values travel in the description itself.
        TW::ParamEditValues values;
        values.unit = c.unitGiven ? 3 : TW::kNoUnit;
        values.module = 4;
        values.parameter = 6;
        values.value = 300;
        auto description = Describe(TWCommand::PatchParamEdit2);
        description.value = values.Pack();
        controller->ExecuteCommand(description);
        ASSERT_TRUE(pedal.Transcript().WaitForCount(c.sent.size(), 20s));
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(PatchReplies, AnEditAnsweredWithTheEditBufferReplacesTheSelectedPatch)
{
    ASSERT_TRUE(ConnectWithSelection(5));
    const Block bytes = Make("Chain Edit", "", 0x02000104);
    auto change = Describe(TWCommand::PatchParamChange2);
    change.params = { 0, 100, 7, 2, 0, 0, 0, 0 };
    EXPECT_EQ(RunAnswered(*controller, pedal, change, Messages::Patch_ChangeParam2,
                          PatchArea::EditBufferDump(1, Vec(bytes))),
              "(no error)");
    EXPECT_EQ(Selected().name, "Chain Edit");
    EXPECT_EQ(Selected().number, 5u);
    // The selection's own edit-buffer dump, read by the effect side, may tell the editor
    // too; this edit's notice is the one that must come.
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("EditorDataUpdated") >= 1; }));
    EXPECT_EQ(controller->Engine().GetCommand(TWCommand::PatchParamChange2)->writeCursor, 0u);
    EXPECT_TRUE(controller->editCheckEnabled.load());
}
