// The controller's readers of the effect replies (display texts, module information, global
// data, product values, the edit buffer) and the display-text requests, on the virtual
// pedal's wire.

#include "Device/Common/VelkDevice.h"

#include "FxSupport.h"
#include "PatchFixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{
// One display record: slot, parameter, flags, a byte not used, ten text bytes.
std::vector<unsigned char> record(uint8_t slot, uint8_t param, uint8_t flags, const std::string& text)
{
    std::vector<unsigned char> r { slot, param, flags, 0 };
    for (size_t i = 0; i < 10; ++i)
        r.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return r;
}

std::vector<unsigned char> displayReply(const std::vector<std::vector<unsigned char>>& records)
{
    std::vector<unsigned char> body { 0x52, 0x00, 0x6E, 0x64, 0x01 };
    for (const auto& r : records)
        body.insert(body.end(), r.begin(), r.end());
    return body;
}

} // namespace

class TonewrightFx : public FxTest
{
protected:
    // Runs one display request for slots 0 and 1 and answers it with `body`.
    std::string AnswerDisplay(const std::vector<unsigned char>& body)
    {
        CommandDescription description = Describe(TWCommand::FxDisplayParam);
        description.params = { 0, 0, 1, 0 };
        return RunAnswered(*controller, pedal, description, Messages::FX_DisplayParamReq, SysEx(body));
    }
};

TEST_F(TonewrightFx, DisplayRequestsCoverThePatchInOneRangeOrTwoSlotsAtATime)
{
    struct Case
    {
        bool embedded;
        uint32_t slots; // 0: no patch selected
        uint8_t unit;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        { true, 11, 0xFF, { { 0, 10 } } },
        { false, 9, 0xFF, { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 }, { 8, 8 } } },
        { false, 4, 0xFF, { { 0, 1 }, { 2, 3 } } },
        { false, 0, 0xFF, { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 }, { 8, 8 } } }, // the maximum unit count
        { true, 0, 0xFF, { { 0, 10 } } },
        { false, 9, 5, { { 5, 6 }, { 7, 8 } } }, // one unit: it and every later slot
        { true, 9, 5, { { 5, 5 } } },
        { true, 9, 20, { { 20, 20 } } },          // beyond the patch's units: that slot alone
        { true, 0, 3, { { 3, 3 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "embedded " << c.embedded << " slots " << c.slots << " unit " << int(c.unit));
        controller.reset();
        ASSERT_TRUE(ConnectWithSupport(c.embedded));
        if (c.slots > 0)
            SelectPatch(c.slots);
        controller->getFxParamStrings(c.unit, false, 0);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(DisplayRequests(), c.expected);
    }
}

TEST_F(TonewrightFx, AOneUnitRequestOfATwoSlotUnitCoversBothSlots)
{
    ASSERT_TRUE(ConnectWithSupport(true));
    auto& patch = SelectPatch(4);
    // Unit 1 takes slots 1 and 2; slot 3 is held by unit 2.
    patch.effectIds = { 0x01000001, 0x01000002, 1, 0x01000004 };
    patch.units.resize(3);
    patch.units[1].type = 1;
    controller->getFxParamStrings(1, false, 0);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(DisplayRequests(), (std::vector<std::pair<int, int>> { { 1, 2 } }));
}

TEST_F(TonewrightFx, TheVirtualPedalsTextsReachTheUnits)
{
    ASSERT_TRUE(ConnectWithSupport(false));
    controller->getFxParamStrings(0xFF, false, 0);
    ASSERT_TRUE(Settled());
    const auto units = controller->GetFxUnits();
    ASSERT_GE(units.size(), 2u);
    ASSERT_EQ(units[0].params.size(), 2u);
    EXPECT_EQ(units[0].params[0].name, "THRSH");
    EXPECT_EQ(units[0].params[0].valueText, "12");
    EXPECT_EQ(units[0].params[1].name, "LEVEL");
    EXPECT_EQ(units[0].params[1].valueText, "80");
    ASSERT_EQ(units[1].params.size(), 1u);
    EXPECT_EQ(units[1].params[0].name, "GAIN");
    EXPECT_EQ(units[1].params[0].valueText, "40");
}

TEST_F(TonewrightFx, DisplayRecordsGrowTheUnitsAndReadNoteValues)
{
    ASSERT_TRUE(ConnectWithSupport(false));
    ASSERT_EQ(AnswerDisplay(displayReply({ record(1, 2, 0, "x"), record(0, 2, 0, "y") })), "(no error)");
    ASSERT_EQ(controller->GetFxUnits().size(), 2u);

    // Glyph 25 and ".", glyph 24 and "x12", a plain number, glyph 22 then a triplet mark and
    // "x3" after a blank, and a name record with its attribute bits.
    ASSERT_EQ(AnswerDisplay(displayReply({ record(4, 2, 0, std::string("\x19.", 2)),
                                           record(4, 3, 0, std::string("\x18x12", 4)),
                                           record(4, 4, 0, "120"),
                                           record(4, 5, 0, std::string("\x16" "3 x3", 5)),
                                           record(4, 6, 0x0B, "RATE") })),
              "(no error)");
    const auto units = controller->GetFxUnits();
    ASSERT_EQ(units.size(), 5u);
    const auto& p = units[4].params;
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].noteCode, 0x192E);
    EXPECT_EQ(p[0].noteMultiplier, 0);
    EXPECT_EQ(p[0].attrA, 1);
    EXPECT_EQ(p[1].noteCode, 24);
    EXPECT_EQ(p[1].noteMultiplier, 12);
    EXPECT_EQ(p[2].noteCode, 0);
    EXPECT_EQ(p[2].valueText, "120");
    EXPECT_EQ(p[2].attrA, 0);
    EXPECT_EQ(p[3].noteCode, 0x1633);
    EXPECT_EQ(p[3].noteMultiplier, 3);
    EXPECT_EQ(p[4].name, "RATE");
    EXPECT_EQ((std::vector<int> { p[4].attrA, p[4].attrB, p[4].attrC }), (std::vector<int> { 1, 0, 1 }));
}

TEST_F(TonewrightFx, ShortAndHostileDisplayRepliesReadOnlyWholeRecords)
{
    ASSERT_TRUE(ConnectWithSupport(false));
    // Fewer than 14 bytes: nothing happens.
    auto body = displayReply({});
    body.insert(body.end(), { 7, 2, 0, 0, 'A', 'B' });
    EXPECT_EQ(AnswerDisplay(body), "(no error)");
    EXPECT_TRUE(controller->GetFxUnits().empty());

    // A whole record, then part of one: only the whole one is read. Texts fill all ten
    // bytes without a terminator; slot 127 grows the list that far and no further.
    body = displayReply({ record(127, 3, 0, "ABCDEFGHIJ") });
    body.insert(body.end(), { 9, 2, 0, 0, 'Z' });
    EXPECT_EQ(AnswerDisplay(body), "(no error)");
    const auto units = controller->GetFxUnits();
    ASSERT_EQ(units.size(), 128u);
    ASSERT_EQ(units[127].params.size(), 2u);
    EXPECT_EQ(units[127].params[1].valueText, "ABCDEFGHIJ");
    EXPECT_TRUE(units[9].params.empty());
}

TEST_F(TonewrightFx, ParameterZeroSetsLooperStatesAndUnitSwitches)
{
    ASSERT_TRUE(ConnectWithSupport(false));
    auto& patch = SelectPatch(4);
    patch.values[DevicePatch::kLooperUnits] = 1u << 3; // slot 3 is a looper
    // Unit 1 takes slots 1 and 2.
    patch.effectIds = { 0x01000001, 0x01000002, 1, 0x01000004 };
    patch.units.resize(3);
    patch.units[1].type = 1;
    patch.units[1].secondOn = 1;

    struct Case
    {
        std::vector<unsigned char> record;
        int32_t looperState; // of slot 3
        std::vector<int> on; // of the units
        int secondOn;        // of unit 1
    };
    const Case cases[] = {
        { record(3, 0, 0, "REC"), 3, { 1, 1, 1 }, 1 },
        { record(3, 0, 0, " "), 1, { 1, 1, 1 }, 1 },
        { record(3, 0, 0, "FADE OUT"), 7, { 1, 1, 1 }, 1 },
        { record(3, 0, 0, "WHATEVER"), 7, { 1, 1, 1 }, 1 }, // unchanged
        { record(0, 0, 0, "0"), 7, { 0, 1, 1 }, 1 },
        { record(2, 0, 0, "0"), 7, { 0, 1, 1 }, 0 },         // the second slot of unit 1
        { record(1, 0, 0, "0"), 7, { 0, 0, 1 }, 0 },
        { record(1, 0, 0, "1"), 7, { 0, 1, 1 }, 0 },
        { record(0, 0, 1, "1"), 7, { 0, 1, 1 }, 0 },         // flags not 0: nothing
        { record(9, 0, 0, "1"), 7, { 0, 1, 1 }, 0 },         // beyond the slot count
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.record.begin() + 4, c.record.end()).c_str());
        ASSERT_EQ(AnswerDisplay(displayReply({ c.record })), "(no error)");
        const auto units = controller->GetFxUnits();
        ASSERT_GE(units.size(), 4u);
        EXPECT_EQ(units[3].state, c.looperState);
        const auto& edited = controller->patchInfo.patches[0];
        EXPECT_EQ((std::vector<int> { edited.units[0].on, edited.units[1].on, edited.units[2].on }), c.on);
        EXPECT_EQ(edited.units[1].secondOn, c.secondOn);
    }
    EXPECT_TRUE(controller->editCheckEnabled.load());
}

TEST_F(TonewrightFx, OnlyOneUnitRequestsAreAnnounced)
{
    ASSERT_TRUE(ConnectWithSupport(true));
    SelectPatch(3);
    controller->getFxParamStrings(0xFF, false, 0);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(fx.Count("EditorParamsUpdated"), 0u);

    controller->getFxParamStrings(0, true, 0);
    ASSERT_TRUE(WaitFor([this] { return fx.Count("EditorParamsUpdated") == 1; }));
    EXPECT_EQ(fx.ParamPatches(), std::vector<DevicePatch*> { &controller->patchInfo.patches[0] });
}

TEST_F(TonewrightFx, DisplayTextsAreNotAskedForWhileDisconnected)
{
    Build();
    controller->getFxParamStrings(0xFF, false, 0);
    controller->getFxParamStrings(0, true, 0);
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_TRUE(DisplayRequests().empty());
}

TEST_F(TonewrightFx, ModuleInformationFillsTheEffectListOneModuleAtATime)
{
    pedal.Area<FxArea>().Change([](PedalEffects& e) {
        e.modules[0].deviceInfo = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
        e.modules.push_back({ "IR_SLOT02", {}, 0, {} });
    });
    ASSERT_TRUE(ConnectWithSupport(true));
    ASSERT_EQ(ScanModules(), "(no error)");

    // The all-info request, then one request per module and one more.
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0], (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x64, 0x04, 0xF7 }));
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x64, 0x05, 0xF7 }));

    auto& effects = controller->fxInfo.effects;
    VfmEffect* comp = effects.GetVfm(std::string("COMP.VF2"), 0);
    ASSERT_NE(comp, nullptr);
    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
    EXPECT_EQ(comp->deviceStatus, VfmEffect::kOnDevice);
    EXPECT_EQ(comp->deviceInfo[15], 16);
    EXPECT_EQ(comp->deviceInfoByte, 1);
    ASSERT_EQ(comp->paramInfos.size(), 2u); // the first group is dropped
    EXPECT_EQ(comp->paramInfos[0].maxValue, 100);
    EXPECT_EQ(comp->paramInfos[0].value2, 50);
    EXPECT_EQ(comp->paramInfos[1].maxValue, 30);
    EXPECT_EQ(comp->paramInfos[1].flags, 2u);
}

TEST_F(TonewrightFx, IrModulesGetTheNextIrIdCategoryAndSupport)
{
    pedal.Area<FxArea>().Change([](PedalEffects& e) {
        e.modules = { { "IR_FX_A", {}, 0, {} }, { "IR_FX_B", {}, 0, {} } };
    });
    ASSERT_TRUE(ConnectWithSupport(true));
    ASSERT_EQ(ScanModules(), "(no error)");
    VfmEffect* a = controller->fxInfo.effects.GetVfm(std::string("IR_FX_A"), 0);
    VfmEffect* b = controller->fxInfo.effects.GetVfm(std::string("IR_FX_B"), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
    EXPECT_EQ(a->id >> 24, 0x1Bu);
    EXPECT_GE(a->id, 0x1B000010u);
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(a->categoryName, "IR");
    EXPECT_EQ(a->isIrModule, 1);
    EXPECT_EQ(a->support.flags, 12u);
    EXPECT_EQ(a->support.mask, (1ull << 32) | 1ull);
    EXPECT_EQ(a->support.levels[0], 0x80);
    EXPECT_EQ(a->support.levels[32], 0x80);
}

TEST_F(TonewrightFx, HostileModuleRepliesFailTheScanOrAreLeftOut)
{
    ASSERT_TRUE(ConnectWithSupport(true));
    // A name that would leave the cache folder is not made into a record; the scan goes on.
    pedal.Area<FxArea>().Change([](PedalEffects& e) { e.modules = { { "../../EVIL", {}, 0, {} }, { "GOOD.VF2", {}, 0, {} } }; });
    ASSERT_EQ(ScanModules(), "(no error)");
    EXPECT_EQ(controller->fxInfo.effects.GetVfm(std::string("../../EVIL"), 0), nullptr);
    EXPECT_NE(controller->fxInfo.effects.GetVfm(std::string("GOOD.VF2"), 0), nullptr);

    // A record shorter than its name, data and byte fails the command.
    pedal.Area<FxArea>().Change([](PedalEffects& e) { e.modules = { { "CUT.VF2", {}, 0, {} } }; });
    PedalReaction cut;
    cut.truncate = 5;
    pedal.Script(Messages::FX_ParamInfoReq, cut);
    EXPECT_EQ(ScanModules(),
              "ERROR executing command : FX Param Info - Error");
}

TEST_F(TonewrightFx, ScanAllRunsTheModuleScanOffTheInputThread)
{
    pedal.Area<FxArea>().Change([](PedalEffects& e) { e.modules = { { "SCANNED.VF2", {}, 0, {} } }; });
    ASSERT_TRUE(ConnectWithSupport(true));
    pedal.SendNotice(SysEx({ 0x52, 0x00, 0x6E, 0x64, 0x1C }));
    ASSERT_TRUE(WaitFor([this] { return controller->fxInfo.effects.GetVfm(std::string("SCANNED.VF2"), 0) != nullptr; }));
    // The whole exchange ran: the request after the module got the all-info reply.
    ASSERT_TRUE(WaitFor([this] { return Sent().size() >= 3; }));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(Sent().size(), 3u);
    // The input thread is still live: a plain command completes.
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::FxProductInfo)); }), "(no error)");
}

TEST_F(TonewrightFx, ProductInfoFillsTheFirstFourFields)
{
    pedal.Area<FxArea>().Change([](PedalEffects& e) {
        e.dspCapacity = 1234;
        e.productCode = 9;
        e.lcdUnitCount = 6;
        e.instrumentType = 1;
    });
    ASSERT_TRUE(ConnectWithSupport(true));
    ASSERT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::FxProductInfo)); }), "(no error)");
    const auto info = controller->GetFxInfo();
    EXPECT_EQ(info.dspCapacity, 1234);
    EXPECT_EQ(info.productCode, 9);
    EXPECT_EQ(info.lcdUnitCount, 6);
    EXPECT_EQ(info.instrumentType, 1u);

    EXPECT_EQ(Answer(TWCommand::FxProductInfo, Messages::FX_ProductInfoReq, { 0x52, 0x00, 0x6E, 0x64, 0x10, 0x01, 0x02 }),
              "ERROR executing command : FX Product Info - Error");
}

TEST_F(TonewrightFx, GlobalDataOfTwelveBytesClearsTheColourTunerAndTheExtensionFillsTheRest)
{
    std::vector<unsigned char> extended = { 0x05, 0x01, 1, 0, 3, 4, 1, 1, 0, 0, 1, 1 };
    for (unsigned char i = 0; i < 31; ++i)
        extended.push_back(static_cast<unsigned char>(i + 1));
    extended[12 + 22] = 1; // the colour tuner
    pedal.Area<FxArea>().Change([&](PedalEffects& e) { e.globalData = extended; });
    ASSERT_TRUE(ConnectWithSupport(true));
    ASSERT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::FxGlobalData)); }), "(no error)");
    auto g = controller->GetGlobalData();
    EXPECT_EQ(g.tempo, 5 + 128);
    EXPECT_TRUE(g.hasFirstPedalResource);
    EXPECT_FALSE(g.hasSecondPedalResource);
    EXPECT_EQ(g.tuner.calibration, 3);
    EXPECT_EQ(g.tuner.type, 4);
    EXPECT_EQ(g.tuner.flatSteps, 1);
    EXPECT_TRUE(g.autoSave);
    EXPECT_EQ(g.usbLoopback, 1);
    EXPECT_EQ(g.params20to25[0], 1);
    EXPECT_EQ(g.params20to25[5], 6);
    EXPECT_TRUE(g.params30to31[1]);
    EXPECT_EQ(g.param70, 18);
    EXPECT_EQ(g.replyOnly[3], 22);
    EXPECT_TRUE(g.tuner.colorTuner);
    EXPECT_EQ(g.param93, 27);
    EXPECT_EQ(g.param97, 31u);

    pedal.Area<FxArea>().Change([](PedalEffects& e) { e.globalData.resize(12); });
    ASSERT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::FxGlobalData)); }), "(no error)");
    g = controller->GetGlobalData();
    EXPECT_FALSE(g.tuner.colorTuner);
    EXPECT_EQ(g.param70, 18); // kept

    for (size_t length : { size_t(0), size_t(11), size_t(20) })
    {
        SCOPED_TRACE(length);
        pedal.Area<FxArea>().Change([&](PedalEffects& e) { e.globalData = extended; e.globalData.resize(length); });
        EXPECT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::FxGlobalData)); }),
                  "ERROR executing command : FX Global Data - Error");
    }
}

namespace
{
// A patch block the pedal would send for the edit buffer, packed seven bits a byte: `slots`
// one-slot units with ids 0x01000001 + slot, the first on, with or without its memo chunk.
std::vector<unsigned char> editDump(uint8_t updateFlag, const std::string& name, uint32_t slots = 2,
                                    bool withMemo = true)
{
    using namespace PatchFixture;
    Fields s;
    s.name = name;
    Bytes records;
    for (uint32_t slot = 0; slot < slots; ++slot)
    {
        s.slotIds.push_back(0x01000001 + slot);
        records += unitRecord(slot == 0 ? 1 : 0, 0x01000001 + slot);
    }
    s.chunks = (withMemo ? chunk("TXE1", padded("memo")) : Bytes()) + chunk("EDTB", records)
               + chunk("PRM2", Bytes(32, '\0'));
    const Bytes block = build(s);
    std::vector<unsigned char> packed(block.size() + (block.size() + 6) / 7);
    const auto length = VelkDevice::Convert87(packed.data(), reinterpret_cast<const unsigned char*>(block.data()), block.size());
    packed.resize(length);

    std::vector<unsigned char> body(8 + packed.size() + 5, 0);
    const unsigned char head[] = { 0x52, 0x00, 0x6E, 0x64, 0x12, updateFlag, 0x10, 0x02 };
    std::copy(std::begin(head), std::end(head), body.begin());
    std::copy(packed.begin(), packed.end(), body.begin() + 8);
    return body;
}
} // namespace

TEST_F(TonewrightFx, TheEditBufferIsDecodedIntoThePatchBeingEditedOnly)
{
    ASSERT_TRUE(ConnectWithSupport(true));
    SelectPatch(2, 3);
    controller->editingPatchNumber = 3;

    ASSERT_EQ(Answer(TWCommand::FxEditPatchDump, Messages::FX_EditPatchDumpReq, editDump(1, "EDITED")), "(no error)");
    EXPECT_EQ(controller->patchInfo.patches[3].name, "EDITED");
    EXPECT_EQ(controller->patchInfo.patches[3].units[1].on, 0);
    EXPECT_EQ(controller->uneditedPatch.name, "EDITED");
    // The acknowledgement went out, then the texts are read and the editor told.
    ASSERT_TRUE(WaitFor([this] { return fx.Count("EditorDataUpdated") == 1; }));
    EXPECT_EQ(DisplayRequests(), (std::vector<std::pair<int, int>> { { 0, 1 } }));

    // Without the update flag the unedited copy stays.
    ASSERT_EQ(Answer(TWCommand::FxEditPatchDump, Messages::FX_EditPatchDumpReq, editDump(0, "AGAIN")), "(no error)");
    EXPECT_EQ(controller->patchInfo.patches[3].name, "AGAIN");
    EXPECT_EQ(controller->uneditedPatch.name, "EDITED");
    ASSERT_TRUE(WaitFor([this] { return fx.Count("EditorDataUpdated") == 2; }));

    // Another patch than the one being edited: nothing changes and no thread starts.
    controller->editingPatchNumber = 2;
    pedal.Transcript().Clear();
    ASSERT_EQ(Answer(TWCommand::FxEditPatchDump, Messages::FX_EditPatchDumpReq, editDump(1, "OTHER")), "(no error)");
    EXPECT_EQ(controller->patchInfo.patches[3].name, "AGAIN");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(DisplayRequests().empty());
    EXPECT_EQ(fx.Count("EditorDataUpdated"), 2u);
}

TEST_F(TonewrightFx, AnEditBufferDumpReplacesThePatchWhole)
{
    ASSERT_TRUE(ConnectWithSupport(true));
    SelectPatch(4, 1);
    controller->editingPatchNumber = 1;
    controller->patchInfo.patches[1].writePending = 1;
    // The dump's follow-up reads the pedal's display texts, which name the pedal's own units
    // on or off: the pedal keeps those answers until the dump's own result has been looked
    // at. The host's wait for them is only a hang detector.
    EngineTest::ScopedTimings patient { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    PedalReaction heldTexts;
    heldTexts.hold = true;
    heldTexts.times = 1;
    pedal.Script(Messages::FX_DisplayParamReq, heldTexts);

    ASSERT_EQ(Answer(TWCommand::FxEditPatchDump, Messages::FX_EditPatchDumpReq, editDump(1, "SHORTER", 2)), "(no error)");
    const DevicePatch& patch = controller->patchInfo.patches[1];
    EXPECT_EQ(patch.name, "SHORTER");
    EXPECT_EQ(patch.slotCount, 2u);
    // No unit of the longer chain stays behind the dump's two.
    ASSERT_EQ(patch.units.size(), 2u);
    EXPECT_EQ(patch.units[0].effectId, 0x01000001u);
    EXPECT_EQ(patch.units[0].on, 1);
    EXPECT_EQ(patch.units[1].effectId, 0x01000002u);
    EXPECT_EQ(patch.units[1].on, 0);
    EXPECT_EQ(controller->uneditedPatch.units.size(), 2u);
    // What the dump does not hold stays with the entry.
    EXPECT_EQ(patch.number, 1u);
    EXPECT_EQ(patch.writePending, 1);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FX_DisplayParamReq, std::chrono::seconds(20)).has_value());
    ASSERT_TRUE(pedal.WaitUntilIdle(std::chrono::seconds(20)));
    EXPECT_GE(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(WaitFor([this] { return fx.Count("EditorDataUpdated") == 1; }));
}

TEST_F(TonewrightFx, ARefusedEditBufferDumpChangesNothingAndFailsTheCommand)
{
    ASSERT_TRUE(ConnectWithSupport(true));
    SelectPatch(4, 0);
    controller->editingPatchNumber = 0;
    controller->patchInfo.patches[0].name = "KEPT";
    controller->uneditedPatch = controller->patchInfo.patches[0];

    // A block without its memo chunk is one the decoder refuses.
    EXPECT_EQ(Answer(TWCommand::FxEditPatchDump, Messages::FX_EditPatchDumpReq, editDump(1, "NOMEMO", 2, false)),
              "ERROR executing command : FX Edit Patch Dump - Error");
    for (const DevicePatch* patch : { &controller->patchInfo.patches[0], &controller->uneditedPatch })
    {
        EXPECT_EQ(patch->name, "KEPT");
        EXPECT_EQ(patch->slotCount, 4u);
        EXPECT_EQ(patch->units.size(), 4u);
        EXPECT_EQ(patch->effectIds, (std::vector<uint32_t> { 0x01000001, 0x01000002, 0x01000003, 0x01000004 }));
    }
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(DisplayRequests().empty());
    EXPECT_EQ(fx.Count("EditorDataUpdated"), 0u);
}

TEST_F(TonewrightFx, AnEditBufferDumpTooShortForItsFieldsFailsTheCommand)
{
    ASSERT_TRUE(ConnectWithSupport(true));
    SelectPatch(2, 0);
    controller->editingPatchNumber = 0;
    for (size_t data : { size_t(0), size_t(3), size_t(7) })
    {
        SCOPED_TRACE(data);
        std::vector<unsigned char> body { 0x52, 0x00, 0x6E, 0x64, 0x12 };
        body.insert(body.end(), data, 1);
        EXPECT_EQ(Answer(TWCommand::FxEditPatchDump, Messages::FX_EditPatchDumpReq, body),
                  "ERROR executing command : FX Edit Patch Dump - Error");
    }
    // Each run's request and its acknowledgement reached the pedal.
    ASSERT_TRUE(WaitFor([this] { return Sent().size() >= 6; }));
    EXPECT_EQ(fx.Count("EditorDataUpdated"), 0u);
}
