// The Editor page on the virtual pedal: its tables (tap tempo, tempo entry, processor text,
// export names, name filter, mode buttons, the Max layout, two-slot effects), the edits that
// reach the pedal's edit buffer through the page, clips saved and pasted, the tuner, the
// picker and which modal windows the page closes.

#include "DialogHelpers.h"
#include "EditedPatch.h"
#include "GuiFixture.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "PatchTestSupport.h"
#include "Utils/ParsingUtils.h"

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Device/TonewrightMessages.h"
#include "Editor/EditorPageComponent.h"
#include "Editor/EffectPickerComponent.h"
#include "PatchLibrary/PatchListComponent.h"
#include "PatchLibrary/PatchPropertiesComponent.h"
#include "PatchLibrary/SavePatchDialog.h"
#include "Shell/TWImages.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/IdentityArea.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/Areas/SupportArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace
{
constexpr uint32_t kDrive = 0x02000011; // one slot
constexpr uint32_t kWide = 0x04000013;  // two slots
constexpr uint32_t kComp = 0x01000010;

bool WaitLong(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return condition();
}
} // namespace

//==============================================================================
TEST(EditorPageTables, TapTempo)
{
    const std::pair<juce::int64, int> cases[] = { { 500, 120 }, { 1000, 60 }, { 1500, 40 }, { 240, 250 },
                                                  { 200, 0 },   { 1600, 0 },  { 0, 0 },     { -5, 0 } };
    for (const auto& [elapsed, bpm] : cases)
        EXPECT_EQ(EditorPageComponent::TapTempo(elapsed), bpm) << elapsed << " ms";
}

TEST(EditorPageTables, ProcessorText)
{
    const std::pair<float, const char*> cases[] = { { 0.004f, "Processor 0%" },
                                                    { 0.006f, "Processor 1%" },
                                                    { 1.25f, "Processor 125%" },
                                                    { 0.0f, "Processor 0%" },
                                                    { std::numeric_limits<float>::infinity(), "Processor 0%" },
                                                    { std::numeric_limits<float>::quiet_NaN(), "Processor 0%" } };
    for (const auto& [load, text] : cases)
        EXPECT_EQ(EditorPageComponent::ProcessorText(load), text) << load;

    EXPECT_FLOAT_EQ(EditorPageComponent::LoadFraction(50.0f, 200), 0.25f);
    EXPECT_EQ(EditorPageComponent::LoadFraction(50.0f, 0), 0.0f) << "no capacity, no division";
    EXPECT_EQ(EditorPageComponent::LoadFraction(std::numeric_limits<float>::infinity(), 100), 0.0f);
}

TEST(EditorPageTables, ExportNamesStayPlainFileNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "../../x", ".._.._x" }, { "a/b", "a_b" }, { "", "Clip" }, { "Clip 1", "Clip 1" },
        { "..", "Clip" },         { "a\\b:c", "a_b_c" },
    };
    for (const auto& [name, exported] : cases)
        EXPECT_EQ(EditorPageComponent::ExportName(juce::String::fromUTF8(name)), exported) << name;
}

//==============================================================================
// The page on a connected controller whose selected patch is number 1: unit 0 a one-slot
// drive, unit 1 a two-slot effect, the rest empty.
class EditorPage : public GuiTest
{
protected:
    EditorPage()
    {
        auto effects = pedal.Area<FxArea>().Get();
        effects.dspCapacity = 100;
        pedal.Area<FxArea>().Set(effects);
    }

    void SetUp() override
    {
        // Unsaved edits are saved whenever the page offers them.
        SavePatchDialog::SetRunner([](int) { return true; });
        controller.Initialize();
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
        CommandDescription productInfo;
        productInfo.id = TWCommand::FxProductInfo;
        controller.ExecuteCommand(productInfo);
        for (auto* effect : controller.fxInfo.effects.Effects())
            effect->deviceStatus = VfmEffect::kNotOnDevice;
        for (const auto& m : { Module { "PE_DRIVE", kDrive, "DRIVE", 20.0f }, Module { "PE_WIDE", kWide, "WIDE", 30.0f },
                               Module { "PE_COMP", kComp, "DYNAMICS", 10.0f } })
        {
            auto* effect = AddModuleOnPedal(controller, m.fileName, m.id, m.category, m.load);
            ASSERT_NE(effect, nullptr);
            created.push_back(effect);
        }
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        if (page != nullptr)
            page->removeFromDesktop();
        page.reset();
        SavePatchDialog::SetRunner(nullptr);
        controller.Shutdown();
        for (auto* effect : created)
            controller.fxInfo.effects.Remove(effect);
    }

    struct Module
    {
        const char* fileName;
        uint32_t id;
        const char* category;
        float load;
    };

    // Puts a patch of these slots into memory slot `number`.
    void StorePatch(uint32_t number, const std::string& name, std::vector<uint32_t> slots)
    {
        pedal.Area<PatchArea>().Change([&](PedalPatches& p) {
            PedalPatchFields fields;
            fields.name = name;
            fields.slotIds = slots;
            p.memory.at(number) = PatchArea::MakeBlock(fields, p.memory.at(number).size());
        });
    }

    // Selects the patch on the pedal and shows the page in a window of its own.
    void ShowPage(uint32_t number = 1, int width = 1280)
    {
        SelectOnPedal(controller, pedal, number);
        ASSERT_TRUE(WaitFor([&] { return controller.GetPatchInfo().selected == static_cast<int>(number); }));
        ASSERT_TRUE(Settled());
        page = std::make_unique<EditorPageComponent>(&controller);
        page->setSize(width, 700);
        page->addToDesktop(0);
        page->setVisible(true);
        ASSERT_TRUE(DispatchPending());
        ShowSelected(number);
    }

    // The page's list and pedals on the patch selected on the pedal.
    void ShowSelected(uint32_t number)
    {
        page->getPatchList().updateData();
        page->getPatchList().SelectCurrentPatch(false);
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(DispatchPending());
        page->updateData();
        ASSERT_EQ(page->getPatchList().getSelectedRow(0), static_cast<int>(number));
    }

    bool Settled()
    {
        return controller.WaitForFollowUps(5000) && pedal.WaitUntilIdle(5s)
               && EngineTest::ErrorOf([&] { controller.ExecuteCommand(CommandDescription::For(TWCommand::PatchInfo)); })
                      == "(no error)"
               && DispatchPending();
    }

    static DevicePatch Parsed(const std::vector<uint8_t>& bytes)
    {
        juce::MemoryBlock block(bytes.data(), bytes.size());
        DevicePatch patch;
        EXPECT_TRUE(ParsingUtils::ParsePatchData(block, patch));
        return patch;
    }

    DevicePatch EditBuffer() { return Parsed(pedal.Area<PatchArea>().Get().editBuffer); }
    DevicePatch Stored(size_t number) { return Parsed(pedal.Area<PatchArea>().Get().memory.at(number)); }

    std::vector<uint32_t> EditBufferIds()
    {
        auto ids = EditBuffer().effectIds;
        while (!ids.empty() && ids.back() == 0)
            ids.pop_back();
        return ids;
    }

    size_t Sent(const SysExMessage& pattern)
    {
        size_t count = 0;
        for (const auto& bytes : pedal.Transcript().Messages())
        {
            const auto message = juce::MidiMessage::createSysExMessage(bytes.data() + 1, static_cast<int>(bytes.size()) - 2);
            if (PedalTranscript::Matches(pattern, message))
                ++count;
        }
        return count;
    }

    // One mouse event at `at` in `target`, sent through the page's window.
    void Mouse(juce::Component& target, juce::Point<int> at, bool buttonDown)
    {
        SendMouse(*page, page->getLocalPoint(&target, at), buttonDown);
    }

    size_t ParamChanges() { return Sent(Messages::Patch_ChangeParam) + Sent(Messages::Patch_ChangeParam2); }

    std::vector<uint32_t> FootswitchValues()
    {
        std::vector<uint32_t> values;
        for (const auto& f : pedal.Area<PatchArea>().Get().footswitches)
            values.push_back(f.value);
        return values;
    }

    // What can rebuild the page's chain and pedals between a press and its release.
    struct Rebuild
    {
        const char* what;
        std::function<void()> cause;
    };
    std::vector<Rebuild> Rebuilds()
    {
        return {
            { "the editor data reread", [this] { page->EditorDataUpdated(); } },
            { "the edit buffer replaced on the pedal",
              [this] { pedal.SendNotice(pedal.Area<PatchArea>().EditBufferNotice(0)); } },
            { "another patch chosen on the pedal",
              [this] {
                  for (const auto& message : pedal.Area<PatchArea>().ChoosePatch(6))
                      pedal.SendNotice(message);
              } },
        };
    }

    void Click(juce::Button& button)
    {
        button.triggerClick();
        ASSERT_TRUE(DispatchPending());
    }

    EngineTest::ScopedTimings timings { FastControllerTimings() };
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
    std::vector<VfmEffect*> created;
    std::unique_ptr<EditorPageComponent> page;
};

TEST_F(EditorPage, ATwoSlotEffectGivesTwoPedalsAndOneWideEntry)
{
    StorePatch(1, "Crunch 1", { kDrive, kWide, 1, kComp });
    ShowPage();
    const auto pedals = page->getPedals();
    ASSERT_EQ(pedals.size(), 4u);
    EXPECT_EQ(pedals[0]->getType(), EffectPedalComponent::Single);
    EXPECT_EQ(pedals[1]->getType(), EffectPedalComponent::DoubleLeft);
    EXPECT_EQ(pedals[2]->getType(), EffectPedalComponent::DoubleRight);
    EXPECT_EQ(pedals[3]->getType(), EffectPedalComponent::Single);
    EXPECT_EQ(pedals[3]->getUnitIndex(), pedals[1]->getUnitIndex() + 2) << "the pedal after the two halves";
    ASSERT_EQ(page->getOverview().getNumEntries(), 3);
    const int kTwoSlots = EffectOverviewComponent::EffectInfo::kTwoSlots;
    EXPECT_EQ(page->getOverview().getEntry(0).flags & kTwoSlots, 0);
    EXPECT_NE(page->getOverview().getEntry(1).flags & kTwoSlots, 0);
    EXPECT_EQ(page->getOverview().getEntry(2).flags & kTwoSlots, 0);
    EXPECT_EQ(page->getPatchNameLabel().getText(), "Crunch 1");
    EXPECT_EQ(page->getProcessorLabel().getText(), "Processor 60%");
    for (auto* child : std::initializer_list<juce::Component*> { &page->getOverview(), &page->getAddButton(),
                                                                 &page->getPedalViewport(), &page->getLevelSlider() })
        EXPECT_TRUE(child->isVisible()) << "connected";
}

// A patch holding a module the controller has no record of (not yet fetched, say), first,
// in the middle or last. Every view finds each unit's module by the unit's own id: the
// unknown unit keeps its place as a blank pedal, and every other unit shows the module the
// pedal's patch names for it, with its own two-slot mark, warning, load and resource checks.
TEST_F(EditorPage, EveryViewShowsEachUnitWithItsOwnModuleAroundAnUnknownOne)
{
    constexpr uint32_t kUnknown = 0x030000A5;
    constexpr uint32_t kPedalFx = 0x0B000005;  // takes a pedal resource; this patch holds none
    constexpr uint32_t kSndRtn = 0x1A000013;   // send/return group 0, which this patch marks as used
    for (const auto& m : { Module { "PE_PEDAL", kPedalFx, "PEDAL", 5.0f }, Module { "PE_SNDRTN", kSndRtn, "SEND", 10.0f } })
    {
        auto* effect = AddModuleOnPedal(controller, m.fileName, m.id, m.category, m.load);
        ASSERT_NE(effect, nullptr);
        created.push_back(effect);
    }
    const std::map<uint32_t, std::string> names { { kDrive, "PE_DRIVE" }, { kWide, "PE_WIDE" },
                                                   { kPedalFx, "PE_PEDAL" }, { kSndRtn, "PE_SNDRTN" } };

    const std::pair<const char*, std::vector<uint32_t>> chains[] = {
        { "first", { kUnknown, kDrive, kWide, 1, kPedalFx, 0, kSndRtn } },
        { "middle", { kDrive, kWide, 1, kUnknown, kPedalFx, 0, kSndRtn } },
        { "last", { kDrive, kWide, 1, kPedalFx, 0, kSndRtn, kUnknown } },
    };
    uint32_t number = 1;
    for (const auto& [where, slots] : chains)
    {
        SCOPED_TRACE(where);
        ++number;
        pedal.Area<PatchArea>().Change([&, slotIds = slots](PedalPatches& p) {
            PedalPatchFields fields;
            fields.name = "Unknown";
            fields.slotIds = slotIds;
            fields.values = { { DevicePatch::kSndRtnGroup0, 1 } };
            p.memory.at(number) = PatchArea::MakeBlock(fields, p.memory.at(number).size());
        });
        page.reset();
        ShowPage(number);

        // What the pedal's patch holds, unit by unit: its first slot and whether it takes two.
        struct Unit
        {
            uint32_t id;
            int slot;
            bool twoSlots;
        };
        std::vector<Unit> units;
        for (size_t s = 0; s < slots.size(); ++s)
            if (slots[s] != 1)
                units.push_back({ slots[s], static_cast<int>(s), s + 1 < slots.size() && slots[s + 1] == 1 });

        // The chain overview: one entry per unit, each with its own marks.
        const auto& overview = page->getOverview();
        ASSERT_EQ(overview.getNumEntries(), static_cast<int>(units.size()));
        for (size_t i = 0; i < units.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "entry " << i);
            const int flags = overview.getEntry(static_cast<int>(i)).flags;
            EXPECT_EQ((flags & EffectOverviewComponent::EffectInfo::kTwoSlots) != 0, units[i].twoSlots);
            EXPECT_EQ((flags & EffectOverviewComponent::EffectInfo::kNoIcon) != 0, units[i].id == 0);
            // The pedal effect holds no pedal resource: the only warning.
            EXPECT_EQ((flags & EffectOverviewComponent::EffectInfo::kWarning) != 0, units[i].id == kPedalFx);
        }

        // The pedals: one per slot, each showing its own unit's module; the unknown one blank.
        const auto pedals = page->getPedals();
        ASSERT_EQ(pedals.size(), slots.size());
        for (size_t i = 0, k = 0; i < units.size(); ++i)
        {
            for (int half = 0; half < (units[i].twoSlots ? 2 : 1); ++half, ++k)
            {
                SCOPED_TRACE(testing::Message() << "pedal " << k);
                auto* shown = pedals[k];
                EXPECT_EQ(shown->getUnitIndex(), static_cast<int>(k));
                EXPECT_EQ(shown->getEffectIndex(), static_cast<int>(i));
                const UIEffect& effect = shown->getEffect();
                if (units[i].id == kUnknown)
                {
                    EXPECT_EQ(effect.valid, 0);
                    continue;
                }
                EXPECT_EQ(effect.valid, 1);
                EXPECT_EQ(effect.effectId, units[i].id);
                if (units[i].id != 0)
                {
                    EXPECT_EQ(effect.name, names.at(units[i].id));
                }
                EXPECT_EQ((effect.flags & UIEffect::kPedalResourceFull) != 0, units[i].id == kPedalFx);
            }
        }

        // The load of every known module but the one with the warning: drive, wide, send.
        EXPECT_EQ(page->getProcessorLabel().getText(), "Processor 60%");

        // The patch properties: each unit's own name, the unknown one by its unit number.
        DevicePatch patch;
        ASSERT_TRUE(controller.GetPatchCopy(number, patch));
        const int unitCount = controller.MaxUnitCount();
        juce::String expected;
        for (const auto& unit : units)
        {
            const auto name = unit.id == 0 || unit.id == kUnknown ? juce::String() : juce::String(names.at(unit.id));
            expected << (name.isEmpty() ? "(" + juce::String(unit.slot + 1) + ")" : name) << "\n";
            if (unit.twoSlots)
                expected << "(" << (name.isEmpty() ? juce::String(unit.slot + 2) : name) << ")\n";
        }
        for (int u = static_cast<int>(slots.size()); u < unitCount; ++u)
            expected << "(" << (u + 1) << ")\n";
        PatchPropertiesComponent properties(&patch, &controller);
        EXPECT_EQ(properties.getEffectEditor().getText(), expected);

        // The clip placement checks read the resources of each unit's own module: the pedal
        // effect has none left, and the send/return unit may take a module of its own group.
        const auto& slotIds = slots; // a lambda of C++17 cannot capture a structured binding
        const auto slotOf = [&slotIds](uint32_t id) {
            return static_cast<uint8_t>(std::find(slotIds.begin(), slotIds.end(), id) - slotIds.begin());
        };
        EXPECT_FALSE(controller.CanInsertEffect(kPedalFx, slotOf(kPedalFx)));
        EXPECT_TRUE(controller.CanInsertEffect(kSndRtn, slotOf(kSndRtn)));
    }
}

TEST_F(EditorPage, MaxWidensTheRowToScroll)
{
    StorePatch(1, "Six", { kDrive, kDrive, kComp, kDrive, kComp, kDrive });
    ShowPage(1, 1000);
    ASSERT_EQ(page->getPedals().size(), 6u);
    // Off: six slots share the page, 1000 / 6 = 166 each.
    EXPECT_EQ(page->getPedalContainer().getWidth(), 1000);
    EXPECT_EQ(page->getPedals()[0]->getWidth(), 150);

    Click(page->getMaxButton());
    ASSERT_TRUE(page->getMaxButton().getToggleState());
    EXPECT_EQ(page->getPedalContainer().getWidth(), 1480);
    for (auto* pedal : page->getPedals())
        EXPECT_EQ(pedal->getBounds().getWidth() * 1000 + pedal->getHeight(), 230 * 1000 + 253);
    // Slots of 1480 / 6 = 246 pixels, centred.
    EXPECT_EQ(page->getPedals()[0]->getX(), 10);
    EXPECT_EQ(page->getPedals()[1]->getX(), 10 + 246);

    // The row lies in the viewport, 120 pixels down the page, and scrolls.
    EXPECT_EQ(page->getPedalViewport().getViewedComponent(), &page->getPedalContainer());
    EXPECT_EQ(page->getPedals()[0]->getScreenY() - page->getScreenY(), 120);
    page->getPedalViewport().setViewPosition(300, 0);
    page->resized();
    EXPECT_EQ(page->getPedalViewport().getViewPositionX(), 300) << "the view position stays";

    Click(page->getMaxButton());
    EXPECT_EQ(page->getPedalContainer().getWidth(), 1000);
}

TEST_F(EditorPage, TheProcessorBarFollowsTheLoadAndCapacityZeroShowsNoShare)
{
    ShowPage();
    const juce::Colour used(33, 145, 175);
    const juce::Colour free(30, 97, 134);
    // The bar's first and last pixels, 82 pixels right of the label's right edge + 8.
    const auto barEnds = [&] {
        const auto image = Render(*page);
        const int x = page->getProcessorLabel().getRight() + 8;
        return std::make_pair(image.getPixelAt(x, 78), image.getPixelAt(x + 81, 78));
    };
    struct Case
    {
        uint16_t capacity;
        const char* text;
        float load;
        juce::Colour first, last;
    };
    // Drive 20 and the two-slot effect 30 (the empty units load nothing).
    const Case cases[] = {
        { 100, "Processor 50%", 0.5f, used, free },
        { 40, "Processor 125%", 1.25f, used, used },
        { 0, "Processor --%", 0.0f, free, free },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        controller.fxInfo.dspCapacity = c.capacity;
        page->updateData();
        EXPECT_EQ(page->getProcessorLabel().getText(), c.text);
        EXPECT_FLOAT_EQ(page->getProcessorLoad(), c.load);
        const auto [first, last] = barEnds();
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST_F(EditorPage, TapSetsTheTempoBetweenFortyAndTwoHundredFifty)
{
    ShowPage();
    struct Step
    {
        juce::int64 at;
        const char* label;
        uint16_t tempo;
    };
    const Step steps[] = {
        { 100000, "120 BPM", 100 }, // the first press only starts the measurement
        { 100500, "120 BPM", 120 },
        { 101500, "60 BPM", 60 },
        { 101700, "60 BPM", 60 }, // 300 BPM: nothing
        { 105000, "60 BPM", 60 }, // after a pause: a new start
        { 105400, "150 BPM", 150 },
    };
    controller.SetGlobalParam(2, 100);
    page->getBpmLabel().setText("120 BPM", juce::dontSendNotification);
    for (const auto& step : steps)
    {
        page->tapAt(step.at);
        EXPECT_EQ(page->getBpmLabel().getText(), step.label) << step.at;
        EXPECT_EQ(controller.GetGlobalData().tempo, step.tempo) << step.at;
    }
    ASSERT_TRUE(Settled());
}

TEST_F(EditorPage, TheTempoLabelTakesNumbersInRange)
{
    ShowPage();
    controller.SetGlobalParam(2, 120);
    page->getBpmLabel().setText("120 BPM", juce::dontSendNotification);
    page->getBpmLabel().showEditor();
    auto* editor = page->getBpmLabel().getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getText(), "120");
    EXPECT_EQ(editor->getHighlightedText(), "120");
    page->getBpmLabel().hideEditor(true);

    const std::pair<const char*, const char*> cases[] = { { "130", "130 BPM" }, { "300", "130 BPM" },
                                                          { "abc", "130 BPM" }, { "40", "40 BPM" },
                                                          { "99.6", "100 BPM" } };
    for (const auto& [typed, shown] : cases)
    {
        page->getBpmLabel().setText(typed, juce::sendNotificationSync);
        EXPECT_EQ(page->getBpmLabel().getText(), shown) << typed;
    }
    EXPECT_EQ(controller.GetGlobalData().tempo, 99);
}

TEST_F(EditorPage, ANameEditKeepsTenAllowedCharactersAndReachesThePedal)
{
    ShowPage();
    auto& label = page->getPatchNameLabel();
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    editor->insertTextAtCaret("Ab\"*/:<>?\\|c d-{}.XYZW");
    EXPECT_EQ(editor->getText(), "Abc d-{}.X");
    label.hideEditor(false);
    ASSERT_TRUE(Settled());
    DevicePatch copy;
    ASSERT_TRUE(controller.GetPatchCopy(1, copy));
    EXPECT_EQ(copy.name, "Abc d-{}.X");
    // The name-only write renames the patch being played.
    EXPECT_TRUE(WaitLong([&] { return EditBuffer().name == "Abc d-{}.X"; })) << EditBuffer().name;
}

TEST_F(EditorPage, ANameEditRacingAParameterNoticeKeepsBoth)
{
    ShowPage();
    DevicePatch before;
    ASSERT_TRUE(controller.GetPatchCopy(1, before));
    ASSERT_NE(before.values[DevicePatch::kPatchLevel], 77u);
    EngineTest::ScopedTimings patientTimings { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    // The pedal keeps its answer to the first name character until the test lets it go;
    // meanwhile its level knob turns.
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::Patch_ChangeParam2, held);
    page->getPatchNameLabel().setText("Renamed", juce::sendNotificationSync);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_ChangeParam2, 10s).has_value());
    // Patch level: parameter 0 of the global module (100 on this pedal's embedded form).
    pedal.SendNotice(PatchArea::ParamChangeNotice(true, 0, 100, 0, 77));
    // The notice has reached the host before the character's answer is let go.
    ASSERT_TRUE(pedal.WaitUntilIdle(10s));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);

    // The pedal pads a name to ten characters.
    ASSERT_TRUE(WaitLong([&] { return EditBuffer().name == "Renamed   "; })) << EditBuffer().name;
    ASSERT_TRUE(Settled());
    DevicePatch after;
    ASSERT_TRUE(controller.GetPatchCopy(1, after));
    // The entry takes the pedal's echo of each character, padding included.
    EXPECT_EQ(juce::String(after.name).trimEnd(), "Renamed");
    EXPECT_EQ(after.values[DevicePatch::kPatchLevel], 77u);
    EXPECT_EQ(after.effectIds, before.effectIds);
}

TEST_F(EditorPage, ModeButtonsSwitchTheOverview)
{
    ShowPage();
    using Mode = EffectOverviewComponent::EditMode;
    struct Step
    {
        juce::Button* button;
        Mode mode;
        bool add, remove, clip;
    };
    const Step steps[] = {
        { &page->getAddButton(), Mode::Add, true, false, false },
        { &page->getAddButton(), Mode::Chain, false, false, false },
        { &page->getAddButton(), Mode::Add, true, false, false },
        { &page->getDeleteButton(), Mode::Delete, false, true, false },
        { &page->getClipButton(), Mode::Clip, false, false, true },
        { &page->getClipButton(), Mode::Chain, false, false, false },
    };
    for (const auto& step : steps)
    {
        Click(*step.button);
        EXPECT_EQ(page->getOverview().getEditMode(), step.mode) << step.button->getName();
        EXPECT_EQ(page->getAddButton().getToggleState(), step.add);
        EXPECT_EQ(page->getDeleteButton().getToggleState(), step.remove);
        EXPECT_EQ(page->getClipButton().getToggleState(), step.clip);
    }
    // A press on the page's background leaves a mode.
    Click(page->getDeleteButton());
    page->resetEditMode();
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(page->getOverview().getEditMode(), Mode::Chain);
    EXPECT_FALSE(page->getDeleteButton().getToggleState());
}

TEST_F(EditorPage, KnobAndLevelReachTheEditBuffer)
{
    ShowPage();
    auto* first = page->getPedals().at(0);
    first->getKnob(0).setValue(0.33, juce::sendNotificationSync);
    page->getLevelSlider().setValue(77, juce::sendNotificationSync);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(pedal.Area<PatchArea>().EditBufferValue(0, 2), 33u);
    DevicePatch copy;
    ASSERT_TRUE(controller.GetPatchCopy(1, copy));
    EXPECT_EQ(copy.values[DevicePatch::kPatchLevel], 77u);
    EXPECT_TRUE(WaitLong([&] { return EditBuffer().values[DevicePatch::kPatchLevel] == 77u; }))
        << EditBuffer().values[DevicePatch::kPatchLevel];
}

TEST_F(EditorPage, ChainEditsThroughTheOverviewReachTheEditBuffer)
{
    ShowPage();
    ASSERT_EQ(EditBufferIds(), (std::vector<uint32_t> { kDrive, kWide, 1 }));

    // Reorder: the drive moves behind the two-slot effect.
    page->effectDraggingEnded(&page->getOverview(), 0, 1);
    ASSERT_TRUE(WaitLong([&] { return EditBufferIds() == std::vector<uint32_t> { kWide, 1, kDrive }; }))
        << "reordered";
    ASSERT_TRUE(Settled());

    // Delete the first effect.
    Click(page->getDeleteButton());
    page->effectClicked(1);
    EXPECT_EQ(page->getOverview().getEditMode(), EffectOverviewComponent::Chain);
    ASSERT_TRUE(WaitLong([&] { return EditBufferIds() == std::vector<uint32_t> { kDrive }; })) << "deleted";
    ASSERT_TRUE(Settled());

    // Add at the front: an empty unit before the drive.
    const auto before = EditBuffer().effectIds;
    Click(page->getAddButton());
    page->effectClicked(0);
    EXPECT_FALSE(page->getAddButton().getToggleState());
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(WaitLong([&] { return EditBuffer().effectIds != before; })) << "added";
}

// A press on the chain's first entry, a rebuild, then the drag to the last entry and the
// release, all through the window: only a gesture that the rebuild did not cut reorders.
TEST_F(EditorPage, ARebuildBetweenThePressAndTheFirstDragStepMovesNothing)
{
    StorePatch(6, "Other", { kComp, kDrive, 0 });
    struct Case
    {
        const char* what;
        std::function<void()> rebuild; // null: no rebuild
    };
    std::vector<Case> cases;
    for (const auto& r : Rebuilds())
        cases.push_back({ r.what, r.cause });
    // Last, so that the follow-ups of its reorder reach no other case.
    cases.push_back({ "no rebuild", nullptr });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (page != nullptr)
            page->removeFromDesktop();
        page.reset();
        ShowPage();
        auto& overview = page->getOverview();
        ASSERT_TRUE(overview.isShowing());
        ASSERT_GE(overview.getNumEntries(), 3);
        const auto middle = [&overview](int i) {
            return juce::Point<int>(overview.entryLeft(i) + overview.entryWidth(i) / 2, overview.getHeight() / 2);
        };
        const auto from = middle(0);
        const auto to = middle(2) + juce::Point<int>(10, 0);
        const auto before = EditBufferIds();
        const auto sent = ParamChanges();

        Mouse(overview, from, false);
        Mouse(overview, from, true);
        if (c.rebuild != nullptr)
        {
            juce::Component::SafePointer<juce::Component> old(page->getPedals().at(0));
            c.rebuild();
            ASSERT_TRUE(WaitLong([&] { return old == nullptr; })) << "rebuilt";
            ASSERT_TRUE(Settled());
        }
        ASSERT_TRUE(juce::Desktop::getInstance().getMainMouseSource().isDragging()) << "the button is still held";
        const auto rebuilt = EditBufferIds();
        for (int step = 1; step <= 4; ++step)
            Mouse(overview, from + (to - from) * step / 4, true);
        Mouse(overview, to, false);
        ASSERT_TRUE(Settled());

        if (c.rebuild == nullptr)
        {
            EXPECT_GT(ParamChanges(), sent) << "the control: this gesture reorders";
            EXPECT_TRUE(WaitLong([&] { return EditBufferIds() != before; }));
        }
        else
        {
            EXPECT_EQ(ParamChanges(), sent) << "no reorder sent";
            EXPECT_EQ(EditBufferIds(), rebuilt);
        }
        EXPECT_EQ(overview.getNumChildComponents(), 0) << "no drag image left";
    }
}

// A footswitch held while its pedal is rebuilt: the pedal hears the release when the
// component goes, and the mouse-up that follows elsewhere releases nothing more.
TEST_F(EditorPage, AFootswitchHeldThroughARebuildIsReleasedOnce)
{
    StorePatch(6, "Other", { kComp, kDrive, 0 });
    for (const auto& r : Rebuilds())
    {
        SCOPED_TRACE(r.what);
        if (page != nullptr)
            page->removeFromDesktop();
        page.reset();
        ShowPage();
        auto* pressed = page->getPedals().at(0);
        juce::Component& footswitch = pressed->getFootswitch();
        ASSERT_TRUE(footswitch.isShowing());
        const auto centre = footswitch.getLocalBounds().getCentre();
        ASSERT_EQ(page->getComponentAt(page->getLocalPoint(&footswitch, centre)), &footswitch);
        const auto values = FootswitchValues();

        juce::Component::SafePointer<juce::Component> old(pressed);
        Mouse(footswitch, centre, false);
        Mouse(footswitch, centre, true);
        // (A rebuild still due from showing the page may come first: it ends the press too.)
        r.cause();
        ASSERT_TRUE(WaitLong([&] { return old == nullptr; })) << "rebuilt";
        ASSERT_TRUE(Settled());
        auto expected = values;
        expected.push_back(1);
        expected.push_back(0);
        EXPECT_EQ(FootswitchValues(), expected) << "pressed, and released as the pedal went";

        // The mouse moves on and comes up over whatever is there now.
        Mouse(*page, { 5, 5 }, true);
        Mouse(*page, { 5, 5 }, false);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(FootswitchValues(), expected) << "one release per press";
    }
}

TEST_F(EditorPage, ThePickerChangesTheTypeAndUnmarksItsPedal)
{
    ShowPage();
    auto* first = page->getPedals().at(0);
    first->getTypeButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    auto* window = page->getPickerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isCurrentlyModal(false));
    EXPECT_EQ(first->selected.load(), 1);
    EXPECT_EQ(window->getName(), "Effect Type List");
    auto* picker = dynamic_cast<EffectPickerComponent*>(window->getContentComponent());
    ASSERT_NE(picker, nullptr);

    // DYNAMICS is the category after BYPASS; its one type is the compressor.
    int row = -1;
    for (int i = 0; i < picker->getCategoryModel().getEffects().getNumChildren(); ++i)
        if (picker->getCategoryModel().getEffects().getChild(i)["name"].toString() == "DYNAMICS")
            row = i;
    ASSERT_GE(row, 0);
    picker->getCategoryList().selectRow(row);
    ASSERT_TRUE(DispatchPending());
    picker->getTypeList().selectRow(0);
    ASSERT_TRUE(WaitLong([&] { return EditBuffer().effectIds.at(0) == kComp; }));
    ASSERT_TRUE(Settled());

    ASSERT_NE(page->getPickerWindow(), nullptr);
    page->getPickerWindow()->exitModalState(0);
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(DispatchPending());
    for (auto* p : page->getPedals())
        EXPECT_EQ(p->selected.load(), 0);
}

TEST_F(EditorPage, APickerWhoseUnitVanishesClosesWithoutACrash)
{
    StorePatch(6, "Single", { kDrive });
    ShowPage();
    auto* wide = page->getPedals().at(1);
    wide->getTypeButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    ASSERT_NE(page->getPickerWindow(), nullptr);

    // The pedal plays another patch: the two-slot unit is gone.
    for (const auto& message : pedal.Area<PatchArea>().ChoosePatch(6))
        pedal.SendNotice(message);
    ASSERT_TRUE(WaitLong([&] { return page->getPickerWindow() == nullptr; }, 10000ms));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(WaitLong([&] { return page->getPedals().size() == 1u; }));
    EXPECT_EQ(page->getPedals()[0]->selected.load(), 0);
}

TEST_F(EditorPage, TypesSixSevenAndElevenLeaveOtherModalWindowsOpen)
{
    ShowPage();
    for (const auto type : { kHwChangePedalResources, kHwChangePatchSelected, kHwChangeEditBuffer })
    {
        SCOPED_TRACE(static_cast<int>(type));
        juce::AlertWindow box("Message", "Still here", juce::MessageBoxIconType::NoIcon);
        box.enterModalState(true, nullptr, false);
        page->getPedals().at(0)->getTypeButton().triggerClick();
        ASSERT_TRUE(DispatchPending());
        ASSERT_NE(page->getPickerWindow(), nullptr);

        page->HwParamsReceived(type);
        ASSERT_TRUE(WaitLong([&] { return page->getPickerWindow() == nullptr; })) << "the page's own picker ends";
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(box.isCurrentlyModal(false)) << "the message box stays";
        box.exitModalState(0);
        ASSERT_TRUE(DispatchPending());
    }
}

TEST_F(EditorPage, AClipSaveWritesANumberedFileListedInTheIndex)
{
    ShowPage();
    const auto start = juce::Time::currentTimeMillis();
    page->clipSelectionClicked(0, 1);
    ASSERT_EQ(page->getClipboard().getNumRows(), 1);
    const auto files = ClipboardComponent::getClipsDirectory().findChildFiles(juce::File::findFiles, false, "*.vpcd");
    ASSERT_EQ(files.size(), 1);
    const auto name = files[0].getFileName();
    EXPECT_TRUE(name.startsWith("Clip 1_")) << name;
    const auto stamp = name.fromFirstOccurrenceOf("_", false, false).upToLastOccurrenceOf(".vpcd", false, false);
    EXPECT_GE(stamp.getLargeIntValue(), start);
    // The index on disk lists it: a new clipboard reads it back.
    ClipboardComponent reread(&controller);
    ASSERT_EQ(reread.getNumRows(), 1);
    EXPECT_EQ(reread.getIndexTree().getChild(0)["filename"].toString(), name);
    ClipboardData clip;
    ASSERT_TRUE(controller.ReadClipboardFile(files[0], clip));
    EXPECT_EQ(clip.name, "Clip 1");
    EXPECT_EQ(clip.effectIds, std::vector<uint32_t> { kDrive });
}

TEST_F(EditorPage, ExportedClipsLandInTheTempFolderUnderACleanName)
{
    ShowPage();
    const auto folder = ClipboardComponent::getClipsDirectory();
    const auto temp = folder.getChildFile("Temp");
    EXPECT_EQ(page->exportSelectedClip(), juce::File()) << "no current clip, nothing offered";

    // A home shorthand or a leading dot would put the file elsewhere or hide it.
    const char* names[] = { "../../x", "a/b", "", "~x", "~", ".hidden", "Clip 1" };
    const char* expected[] = { "%2E._.._x.vpcd", "a_b.vpcd", "Clip.vpcd", "%7Ex.vpcd", "%7E.vpcd", "%2Ehidden.vpcd",
                               "Clip 1.vpcd" };
    for (size_t i = 0; i < std::size(names); ++i)
    {
        SCOPED_TRACE(names[i]);
        page->clipSelectionClicked(0, 1);
        const int row = page->getClipboard().getNumRows() - 1;
        // A clip file from outside may name itself anything.
        const auto file = folder.getChildFile(page->getClipboard().getIndexTree().getChild(row)["filename"].toString());
        ClipboardData clip;
        ASSERT_TRUE(controller.ReadClipboardFile(file, clip));
        clip.name = names[i];
        controller.SaveClipboardFile(file, clip);
        page->getClipboard().updateImages();
        page->getClipboard().cellClicked(row, 1, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, page.get(), page.get(), juce::Time(), {}, juce::Time(), 1, false));
        ASSERT_EQ(page->getClipboard().getCurrentClipIndex(), row);
        const auto exported = page->exportSelectedClip();
        EXPECT_EQ(exported.getParentDirectory(), temp);
        EXPECT_EQ(exported.getFileName(), expected[i]);
        EXPECT_TRUE(exported.existsAsFile());
    }
    // The name taken already: a number is appended.
    const auto again = page->exportSelectedClip();
    EXPECT_EQ(again.getParentDirectory(), temp);
    EXPECT_EQ(again.getFileName(), "Clip 1_2.vpcd");

    juce::StringArray offered;
    bool canMove = false;
    const juce::DragAndDropTarget::SourceDetails details("clip", &page->getClipboard(), {});
    EXPECT_TRUE(page->filesToDragOut(details, offered, canMove));
    EXPECT_EQ(offered.size(), 1);
    EXPECT_TRUE(canMove);
}

TEST_F(EditorPage, APastedClipGoesToThePedalAsOnePatch)
{
    StorePatch(6, "Comp", { kComp, 0, 0 });
    ShowPage();
    page->clipSelectionClicked(0, 1); // the drive
    auto& clipboard = page->getClipboard();
    clipboard.cellClicked(0, 1, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, page.get(), page.get(), juce::Time(), {}, juce::Time(), 1, false));

    for (const auto& message : pedal.Area<PatchArea>().ChoosePatch(6))
        pedal.SendNotice(message);
    ASSERT_TRUE(WaitLong([&] { return controller.GetPatchInfo().selected == 6; }));
    ASSERT_TRUE(Settled());
    page->getPatchList().SelectCurrentPatch(false);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(WaitLong([&] { return page->getPedals().size() == 3u; }));

    const auto dumps = Sent(Messages::Patch_AdvancedDumpRep);
    page->clipDropped(0);
    // The spliced patch goes to the pedal as one dump.
    EXPECT_TRUE(WaitLong([&] { return Sent(Messages::Patch_AdvancedDumpRep) == dumps + 1; }, 10000ms));
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(page->isAutoSavePaused()) << "auto-save is off: nothing to restore";
}

// The same page on a pedal of the embedded form.
class EditorPageEmbedded : public EditorPage
{
protected:
    EditorPageEmbedded()
    {
        pedal.Area<SupportArea>().Change(
            [](PedalSupport& s) { s.patch.flags = PatchForms::flagsOf(PatchForms::Form::Embedded); });
    }

    // Saves the drive as a clip, makes it the current one and turns auto-save on.
    void PrepareClip()
    {
        page->clipSelectionClicked(0, 1);
        page->getClipboard().cellClicked(
            0, 1,
            juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             page.get(), page.get(), juce::Time(), {}, juce::Time(), 1, false));
        controller.SetGlobalParam(15, 1);
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(controller.IsEmbedded());
        ASSERT_TRUE(controller.GetGlobalData().autoSave);
    }

    // The pedal's own auto-save flag, in its memory (global parameter 15).
    bool PedalAutoSave() { return pedal.Area<FxArea>().Get().globalData.at(2 + 15 - 10) != 0; }

    // The pedal's ports go away until the controller has seen it; `whileAway` runs then.
    void Unplug(const std::function<void()>& whileAway = {})
    {
        pedal.Unplug();
        ASSERT_TRUE(WaitLong([&] { return controller.GetState() == Disconnected; }, 10000ms));
        if (whileAway)
            whileAway();
    }

    // The pedal comes back and its patch 1 is shown again.
    void Replug()
    {
        pedal.Plug();
        ASSERT_TRUE(WaitLong([&] { return controller.IsConnected(); }, 10000ms));
        SelectOnPedal(controller, pedal, 1);
        ASSERT_TRUE(WaitLong([&] { return controller.GetPatchInfo().selected == 1; }));
        ASSERT_TRUE(Settled());
        ShowSelected(1);
    }

    // A paste whose pause lasts `pauseMs`, once the spliced patch has reached the pedal;
    // the pause's end is due `pauseMs` after the returned time (on the clock the pause
    // reads, Timings::NowMs).
    double Paste(uint32_t pauseMs)
    {
        double pasted = 0.0;
        paste(pauseMs, pasted);
        return pasted;
    }
    void paste(uint32_t pauseMs, double& pasted)
    {
        auto timings = Timings::Get();
        timings.autoSavePauseMs = pauseMs;
        Timings::Set(timings);
        const auto dumps = Sent(Messages::Patch_AdvancedDumpRep);
        page->clipDropped(0);
        pasted = Timings::NowMs();
        ASSERT_TRUE(page->isAutoSavePaused());
        ASSERT_TRUE(WaitLong([&] { return Sent(Messages::Patch_AdvancedDumpRep) == dumps + 1; }, 10000ms));
        ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    }

    // The requests that turn the pedal's auto-save on and off (module 100 on the embedded
    // form).
    static SysExMessage AutoSaveOnRequest() { return AutoSaveRequest(0x01); }
    static SysExMessage AutoSaveOffRequest() { return AutoSaveRequest(0x00); }
    static SysExMessage AutoSaveRequest(uint8_t value)
    {
        return SysExMessage({ 0x52, 0x00, 0x6E, 0x64, 0x20, 0x00, 100, 15, value, 0x00, 0x00, 0x00, 0x00 }, false, true);
    }

    // The pedal's answers are held for as long as the test's own steps take: the host's
    // time-outs for them are only hang detectors.
    void HoldAnswers() { Timings::Set(EngineTest::WhileAnswersAreHeld(Timings::Get())); }

    // Lets the held answers go once the pedal has `count` requests matching `request` and has
    // taken them all.
    void LetHeldAnswersGo(const SysExMessage& request, size_t count)
    {
        ASSERT_TRUE(WaitLong([&] { return Sent(request) >= count; }, 20000ms));
        ASSERT_TRUE(pedal.WaitUntilIdle(20s));
        pedal.ReleaseHeld();
    }

    // The application's quit: the controller shuts down off the message thread, which runs
    // on meanwhile, while the page (and its pause) still exists. The pedal holds its answer
    // to the quit's auto-save request, which the quit would wait a minute for: the quit
    // returns to the message thread while it is held.
    void Quit()
    {
        auto patient = Timings::Get();
        patient.quitLeaveModesTimeoutMs = 60000;
        Timings::Set(patient);
        PedalReaction held;
        held.hold = true;
        held.times = 1;
        pedal.Script(AutoSaveOnRequest(), held);
        const auto requests = Sent(AutoSaveOnRequest());
        const auto started = juce::Time::getMillisecondCounterHiRes();
        controller.BeginShutdown(nullptr);
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 20000.0) << "the message thread does not wait";
        EXPECT_FALSE(controller.HasShutDown()) << "the quit's auto-save request is still unanswered";
        LetHeldAnswersGo(AutoSaveOnRequest(), requests + 1);
        ASSERT_TRUE(WaitLong([&] { return controller.HasShutDown(); }, 20000ms));
        ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    }
};

TEST_F(EditorPageEmbedded, APasteKeepsTheMessageThreadRunningAndAutoSaveReturnsAfterTwoSeconds)
{
    ShowPage();
    PrepareClip();

    // Counts its ticks, and those that ran while the pause was on.
    struct Ticker : juce::Timer
    {
        explicit Ticker(EditorPageComponent& p) : page(p) {}
        EditorPageComponent& page;
        std::atomic<int> ticks { 0 };
        std::atomic<int> ticksWhilePaused { 0 };
        void timerCallback() override
        {
            ++ticks;
            if (page.isAutoSavePaused())
                ++ticksWhilePaused;
        }
    } ticker(*page);
    ticker.startTimer(20);
    ASSERT_TRUE(WaitLong([&] { return ticker.ticks.load() >= 2; }, 10000ms));
    // The pedal holds its answers to the paste's requests, and the host would wait a minute
    // for them: a paste that waited for the pedal would not return before the test lets them
    // go.
    HoldAnswers();
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(AutoSaveOffRequest(), held);
    pedal.Script(Messages::Patch_AdvancedDumpRep, held);
    // A pause that held the message thread would let nothing posted run until it ended. The
    // call is posted before the paste, so nothing the pause posts can come before it.
    auto ranPaused = std::make_shared<std::optional<bool>>();
    juce::MessageManager::callAsync([ranPaused, this] { *ranPaused = page != nullptr && page->isAutoSavePaused(); });
    // A message thread that was busy when the paste came: the timer thread has been waiting
    // for its last round of timers since before the pause started.
    std::this_thread::sleep_for(250ms);
    const auto dumps = Sent(Messages::Patch_AdvancedDumpRep);
    const auto offs = Sent(AutoSaveOffRequest());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    page->clipDropped(0);
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 20000.0) << "the paste does not wait for the pedal";
    // The paste did not sleep the pause out on the message thread either.
    EXPECT_TRUE(page->isAutoSavePaused());
    EXPECT_FALSE(controller.GetGlobalData().autoSave);

    ASSERT_TRUE(WaitLong([&] { return ranPaused->has_value(); }, 20000ms));
    EXPECT_EQ(*ranPaused, std::optional<bool>(true)) << "a posted call runs during the pause";
    LetHeldAnswersGo(AutoSaveOffRequest(), offs + 1);
    LetHeldAnswersGo(Messages::Patch_AdvancedDumpRep, dumps + 1);

    ASSERT_TRUE(WaitLong([&] { return controller.GetGlobalData().autoSave; }, 20000ms));
    const auto back = juce::Time::getMillisecondCounterHiRes();
    // The whole pause lies between the paste and auto-save's return.
    EXPECT_GE(back - started, static_cast<double>(Timings::Get().autoSavePauseMs));
    EXPECT_FALSE(page->isAutoSavePaused());
    ticker.stopTimer();
    EXPECT_TRUE(WaitLong([&] { return Sent(Messages::Patch_AdvancedDumpRep) == dumps + 1; }, 10000ms))
        << "the spliced patch went to the pedal";
    ASSERT_TRUE(Settled());
}

TEST_F(EditorPageEmbedded, EachPasteStartsThePauseAfresh)
{
    // The second paste comes half-way through the first pause. The pause ends on the message
    // thread, which runs nothing between the two pastes, so the first pause is still on at the
    // second paste however late a busy machine lets the test get there. A pause timed from
    // the first paste then ends as soon as the message thread runs again; one timed from the
    // second ends a whole pause after it.
    const double pauseMs = Timings::Get().autoSavePauseMs;
    ShowPage();
    PrepareClip();
    const auto dumps = Sent(Messages::Patch_AdvancedDumpRep);
    const auto first = juce::Time::getMillisecondCounterHiRes();
    page->clipDropped(0);
    ASSERT_TRUE(page->isAutoSavePaused());
    ASSERT_FALSE(controller.GetGlobalData().autoSave);
    while (juce::Time::getMillisecondCounterHiRes() - first < pauseMs / 2)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(page->isAutoSavePaused());
    ASSERT_FALSE(controller.GetGlobalData().autoSave);
    const auto second = juce::Time::getMillisecondCounterHiRes();
    page->clipDropped(0);
    EXPECT_TRUE(page->isAutoSavePaused());

    ASSERT_TRUE(WaitLong([&] { return controller.GetGlobalData().autoSave; }, 20000ms));
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - second, pauseMs) << "timed from the second paste";
    EXPECT_FALSE(page->isAutoSavePaused());
    EXPECT_TRUE(WaitLong([&] { return Sent(Messages::Patch_AdvancedDumpRep) == dumps + 2; }, 10000ms))
        << "both pastes went to the pedal";
    ASSERT_TRUE(Settled());
}

TEST_F(EditorPageEmbedded, APageDestroyedDuringThePauseTurnsAutoSaveOnAtOnce)
{
    ShowPage();
    PrepareClip();
    page->clipDropped(0);
    ASSERT_TRUE(page->isAutoSavePaused());
    EXPECT_FALSE(controller.GetGlobalData().autoSave);
    page->removeFromDesktop();
    page.reset();
    // Sent at once, not after the pause: the controller holds it once the pedal has answered.
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(controller.GetGlobalData().autoSave);
}

// Every place that asks whether the edits are kept, with auto-save on (during the pause
// after a paste and after it), with auto-save off, and after a reconnect inside the pause:
// only a user whose auto-save is off is asked "Save changes?".
TEST_F(EditorPageEmbedded, EveryPlaceAsksAboutUnsavedEditsOnlyWhenTheUsersAutoSaveIsOff)
{
    int asks = 0;
    SavePatchDialog::SetRunner([&asks](int) {
        ++asks;
        return false; // declined
    });
    enum class State
    {
        Paused,
        PauseOver,
        Off,
        ReconnectedInPause,
    };
    struct Case
    {
        const char* what;
        State state;
        bool asked;
    };
    const Case cases[] = {
        { "auto-save on, during the pause", State::Paused, false },
        { "auto-save on, after the pause", State::PauseOver, false },
        { "auto-save off", State::Off, true },
        { "the same pedal back inside the pause", State::ReconnectedInPause, false },
    };
    struct Place
    {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Place> places = {
        { "the Clip button",
          [&] {
              Click(page->getClipButton());
              if (page->getClipButton().getToggleState())
                  Click(page->getClipButton());
          } },
        { "a clip made from the chain", [&] { page->clipSelectionClicked(0, 1); } },
        { "the patch list's comment",
          [&] { page->getPatchList().setText(PatchListComponent::kCommentColumn, 1, "Noted"); } },
        { "leaving the page",
          [&] {
              page->getPatchList().SaveIfNeeded();
              ASSERT_TRUE(DispatchPending());
          } },
        // Last: it leaves the edited patch.
        { "the patch list's row click", [&] { page->getPatchList().selectRow(2); } },
    };

    double knob = -0.03;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (page != nullptr)
            page->removeFromDesktop();
        page.reset();
        ASSERT_TRUE(Settled());
        // The pause outlasts every place here, or ends at once when its end is the case.
        auto timings = Timings::Get();
        timings.autoSavePauseMs = c.state == State::PauseOver ? 50 : 600000;
        Timings::Set(timings);
        ShowPage();
        PrepareClip();
        if (c.state == State::Off)
        {
            controller.SetGlobalParam(15, 0);
            ASSERT_TRUE(Settled());
            ASSERT_FALSE(controller.GetGlobalData().autoSave);
        }
        const auto dumps = Sent(Messages::Patch_AdvancedDumpRep);
        page->clipDropped(0);
        // The spliced patch has reached the pedal before the edits of the places begin.
        ASSERT_TRUE(WaitLong([&] { return Sent(Messages::Patch_AdvancedDumpRep) == dumps + 1; }, 10000ms));
        ASSERT_TRUE(Settled());
        if (c.state == State::Paused || c.state == State::ReconnectedInPause)
        {
            ASSERT_TRUE(page->isAutoSavePaused());
        }
        if (c.state == State::Off)
        {
            ASSERT_FALSE(page->isAutoSavePaused()) << "auto-save off: nothing to pause";
        }
        if (c.state == State::PauseOver)
        {
            ASSERT_TRUE(WaitLong([&] { return !page->isAutoSavePaused() && controller.GetGlobalData().autoSave; }));
        }
        if (c.state == State::ReconnectedInPause)
        {
            pedal.Unplug();
            ASSERT_TRUE(WaitLong([&] { return controller.GetState() == Disconnected; }, 10000ms));
            pedal.Plug();
            ASSERT_TRUE(WaitLong([&] { return controller.IsConnected(); }, 10000ms));
            SelectOnPedal(controller, pedal, 1);
            ASSERT_TRUE(WaitLong([&] { return controller.GetPatchInfo().selected == 1; }));
            ASSERT_TRUE(Settled());
            ShowSelected(1);
            ASSERT_TRUE(page->isAutoSavePaused()) << "still inside the pause";
            ASSERT_FALSE(PedalAutoSave()) << "the pause holds the pedal's auto-save off still";
        }

        for (const auto& place : places)
        {
            SCOPED_TRACE(place.what);
            // A value no earlier place stored (nor the pedal's 50).
            knob += 0.04;
            ASSERT_TRUE(WaitLong([&] { return !page->getPedals().empty(); }));
            page->getPedals().at(0)->getKnob(0).setValue(knob, juce::sendNotificationSync);
            ASSERT_TRUE(Settled());
            ASSERT_TRUE(WaitLong([&] { return controller.IsPatchEdited(); })) << "an edit to keep";
            DevicePatch edited;
            ASSERT_TRUE(controller.GetPatchCopy(1, edited));
            const int before = asks;
            place.act();
            ASSERT_TRUE(Settled());
            EXPECT_EQ(asks - before, c.asked ? 1 : 0);
            if (c.state == State::Paused && std::string(place.what) == "the patch list's row click")
            {
                EXPECT_EQ(Stored(1).units.at(0).params.at(0), edited.units.at(0).params.at(0))
                    << "the pedal does not store it during the pause: the edits are stored before the change";
            }
        }

        if (c.state == State::ReconnectedInPause)
        {
            // The page going ends the pause: the pedal it was made on gets auto-save back.
            page->removeFromDesktop();
            page.reset();
            ASSERT_TRUE(Settled());
            EXPECT_TRUE(PedalAutoSave());
            EXPECT_TRUE(controller.GetGlobalData().autoSave);
        }
    }
}

// Whatever ends a paste's pause, the pedal it was made on gets its auto-save back, and no
// other pedal is touched; the pedal's memory is the judge. Each case pastes with auto-save
// on, then goes through its sequence. The pause is timed by a clock that only the test
// moves, so it lasts for as long as the case's steps take, however slow the machine, and
// ends when the case moves the clock to its end.
TEST_F(EditorPageEmbedded, ThePedalOfAPauseGetsItsAutoSaveBackWhateverEndsThePause)
{
    EngineTest::ManualClock clock;
    // Each case reconnects and reloads the pedal's patches several times: the host's
    // time-outs for those requests are only hang detectors, however loaded the machine.
    EngineTest::ScopedTimings patient { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    // The product's pause; the page's timer looks at the clock about this often.
    const uint32_t pauseMs = Timings().autoSavePauseMs;
    constexpr uint32_t kEndless = 600000;
    enum class Sequence
    {
        PauseEnds,
        BackBeforeTheEnd,
        BackAfterTheEnd,
        AnotherPedalBack,
        SecondPasteAfterReturn,
    };
    struct Case
    {
        const char* what;
        Sequence sequence;
        uint32_t pauseMs;
        // Whether the clock reaches the pause's end while the pedal is away.
        bool endsWhileAway;
    };
    const Case cases[] = {
        { "the pause ends", Sequence::PauseEnds, pauseMs, false },
        { "the same pedal back before the pause's end", Sequence::BackBeforeTheEnd, pauseMs, false },
        { "the pause's end while away, the same pedal back after it", Sequence::BackAfterTheEnd, pauseMs, true },
        { "another pedal back, then the pedal of the pause", Sequence::AnotherPedalBack, pauseMs, true },
        { "a paste after the same pedal is back", Sequence::SecondPasteAfterReturn, kEndless, false },
    };
    const auto identity = pedal.Area<IdentityArea>().Get();
    // The clock moves to the pause's end while the pedal is away; the page's timer sees it.
    const auto endWhileAway = [&](double due) {
        ASSERT_TRUE(page->isAutoSavePaused());
        clock.AdvanceTo(due);
        ASSERT_TRUE(WaitLong([&] { return !page->isAutoSavePaused(); }, 30000ms));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (page != nullptr)
            page->removeFromDesktop();
        page.reset();
        ASSERT_TRUE(Settled());
        ShowPage();
        PrepareClip();
        ASSERT_TRUE(PedalAutoSave());

        auto due = Paste(c.pauseMs) + c.pauseMs;
        EXPECT_FALSE(PedalAutoSave()) << "off for the pause";
        switch (c.sequence)
        {
            case Sequence::PauseEnds:
                break;
            case Sequence::BackBeforeTheEnd:
                // Part of the pause has gone when the pedal goes: the rest of it still runs
                // once the pedal is back, counted from the paste.
                clock.Advance(pauseMs / 2.0);
                Unplug();
                Replug();
                ASSERT_TRUE(page->isAutoSavePaused());
                EXPECT_FALSE(PedalAutoSave()) << "the pause runs on";
                EXPECT_TRUE(page->getPatchList().autoSaveOn()) << "for the user auto-save is on";
                break;
            case Sequence::BackAfterTheEnd:
                Unplug([&] { endWhileAway(due); });
                EXPECT_FALSE(PedalAutoSave());
                pedal.Plug();
                ASSERT_TRUE(WaitLong([&] { return controller.IsConnected(); }, 10000ms));
                // Before the pedal counts as connected: no page ever sees the pause's setting.
                EXPECT_TRUE(PedalAutoSave());
                EXPECT_TRUE(controller.GetGlobalData().autoSave);
                Replug();
                break;
            case Sequence::AnotherPedalBack:
                Unplug([&] {
                    pedal.Area<IdentityArea>().Change([](PedalIdentity& id) { id.firmwareVersion = "1.01"; });
                    endWhileAway(due);
                });
                Replug();
                ASSERT_TRUE(Settled());
                EXPECT_FALSE(page->getPatchList().autoSaveOn()) << "that pedal's own setting";
                EXPECT_FALSE(PedalAutoSave()) << "another pedal is not touched";
                EXPECT_FALSE(controller.GetGlobalData().autoSave);
                Unplug([&] { pedal.Area<IdentityArea>().Set(identity); });
                Replug();
                break;
            case Sequence::SecondPasteAfterReturn:
                Unplug();
                Replug();
                ASSERT_TRUE(page->isAutoSavePaused());
                EXPECT_TRUE(page->getPatchList().autoSaveOn());
                // The first pause has no end within the case: the end that comes is the
                // second paste's.
                due = Paste(pauseMs) + pauseMs;
                EXPECT_FALSE(PedalAutoSave()) << "the second paste's pause";
                break;
        }
        if (!c.endsWhileAway)
        {
            // Until the clock reaches the pause's end the pedal is left without auto-save.
            ASSERT_TRUE(Settled());
            ASSERT_TRUE(page->isAutoSavePaused());
            EXPECT_FALSE(PedalAutoSave()) << "not before the pause's end";
            clock.AdvanceTo(due);
        }
        ASSERT_TRUE(WaitLong([&] { return !page->isAutoSavePaused(); }, 30000ms));
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(PedalAutoSave()) << "the pedal of the pause has it back";
        EXPECT_TRUE(controller.GetGlobalData().autoSave) << "as the pedal holds it";
        if (!PedalAutoSave())
        {
            controller.SetGlobalParam(15, 1);
            ASSERT_TRUE(Settled());
        }
    }
    pedal.Area<IdentityArea>().Set(identity);
}

// A quit inside the pause, and one while the write that ends it waits for its echo (lost
// on the way): the pedal has auto-save back before the ports close.
TEST_F(EditorPageEmbedded, AQuitInsideThePauseGivesThePedalItsAutoSaveBack)
{
    ShowPage();
    PrepareClip();
    Paste(600000);
    ASSERT_FALSE(PedalAutoSave());
    Quit();
    EXPECT_TRUE(PedalAutoSave());
    EXPECT_GE(Sent(AutoSaveOnRequest()), 1u);
}

// The pause ends (here: its page goes) while its pedal is on its way back, inside the
// handshake: the handshake gives the auto-save back, once, before the pedal counts as
// connected.
TEST_F(EditorPageEmbedded, APauseThatEndsDuringItsPedalsHandshakeGivesItsAutoSaveBackOnce)
{
    ShowPage();
    PrepareClip();
    Paste(600000);
    Unplug();
    // The pedal holds its answer to a request of the handshake until the test has ended the
    // pause inside it.
    HoldAnswers();
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::AdvancedIrInfoReq, held);
    const auto before = Sent(AutoSaveOnRequest());
    const auto handshakeStart = pedal.Transcript().Messages().size();
    pedal.Plug();
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::AdvancedIrInfoReq, 20s, handshakeStart));
    ASSERT_NE(controller.GetState(), Connected);
    page->removeFromDesktop();
    page.reset();
    EXPECT_NE(controller.GetState(), Connected);
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    pedal.ReleaseHeld();
    ASSERT_TRUE(WaitLong([&] { return controller.IsConnected(); }, 20000ms));
    EXPECT_TRUE(PedalAutoSave());
    EXPECT_TRUE(controller.GetGlobalData().autoSave);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Sent(AutoSaveOnRequest()), before + 1);
}

TEST_F(EditorPageEmbedded, AQuitDuringTheWriteThatEndsThePauseGivesThePedalItsAutoSaveBack)
{
    ShowPage();
    PrepareClip();
    PedalReaction lost;
    lost.drop = true;
    lost.times = 1;
    pedal.Script(AutoSaveOnRequest(), lost);
    const auto before = Sent(AutoSaveOnRequest());
    Paste(200);
    // The pause's end sent it, and the controller waits for its echo.
    ASSERT_TRUE(WaitLong([&] { return Sent(AutoSaveOnRequest()) == before + 1; }, 10000ms));
    ASSERT_FALSE(page->isAutoSavePaused());
    ASSERT_FALSE(PedalAutoSave());
    Quit();
    EXPECT_TRUE(PedalAutoSave());
    EXPECT_EQ(Sent(AutoSaveOnRequest()), before + 2);
}

//==============================================================================
TEST_F(EditorPage, WithTheTunerShownAnyButtonOnlyLeavesTheTuner)
{
    ShowPage();
    pedal.SendNotice(pedal.Area<PatchArea>().SwitchTuner(true));
    ASSERT_TRUE(WaitLong([&] { return page->getTunerOverlay() != nullptr; }));
    EXPECT_FALSE(page->getOverview().isVisible());
    EXPECT_TRUE(page->getTunerButton().getToggleState());
    EXPECT_EQ(page->getTunerOverlay()->getBounds(), page->getOverview().getBounds().reduced(9, 2));

    for (auto* button : { &page->getAddButton(), &page->getDeleteButton(), &page->getClipButton(),
                          &page->getTunerButton() })
    {
        const auto leaves = Sent(Messages::LeaveTuner);
        button->triggerClick();
        ASSERT_TRUE(DispatchPending());
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Sent(Messages::LeaveTuner), leaves + 1) << button->getName();
        EXPECT_EQ(page->getOverview().getEditMode(), EffectOverviewComponent::Chain) << button->getName();
        EXPECT_FALSE(page->getAddButton().getToggleState());
        ASSERT_NE(page->getTunerOverlay(), nullptr) << "the tuner stays until the pedal leaves it";
    }

    pedal.SendNotice(pedal.Area<PatchArea>().SwitchTuner(false));
    ASSERT_TRUE(WaitLong([&] { return page->getTunerOverlay() == nullptr; }));
    EXPECT_TRUE(page->getOverview().isVisible());
    EXPECT_FALSE(page->getTunerButton().getToggleState());
}

TEST_F(EditorPage, ADisconnectionRemovesTheTuner)
{
    ShowPage();
    pedal.SendNotice(pedal.Area<PatchArea>().SwitchTuner(true));
    ASSERT_TRUE(WaitLong([&] { return page->getTunerOverlay() != nullptr; }));
    controller.Disconnect();
    ASSERT_TRUE(WaitLong([&] { return page->getTunerOverlay() == nullptr; }));
    EXPECT_FALSE(page->getTunerButton().getToggleState());
    EXPECT_FALSE(page->getAddButton().isVisible());
    EXPECT_TRUE(page->getPedals().empty());
    (void) Render(*page);
}

TEST_F(EditorPage, TunerOffWhileReadingsStreamIsClean)
{
    ShowPage();
    for (int round = 0; round < 3; ++round)
    {
        pedal.SendNotice(pedal.Area<PatchArea>().SwitchTuner(true));
        ASSERT_TRUE(WaitLong([&] { return page->getTunerOverlay() != nullptr; }));
        std::atomic<bool> stop { false };
        std::thread readings([&] {
            uint8_t note = 0;
            while (!stop.load())
            {
                for (const auto& message : pedal.Area<PatchArea>().TunerReading(note, 64))
                    pedal.SendNotice(message);
                note = static_cast<uint8_t>((note + 1) % 12);
                std::this_thread::sleep_for(1ms);
            }
        });
        WaitLong([] { return false; }, 100ms);
        pedal.SendNotice(pedal.Area<PatchArea>().SwitchTuner(false));
        const bool gone = WaitLong([&] { return page->getTunerOverlay() == nullptr; });
        WaitLong([] { return false; }, 50ms);
        stop = true;
        readings.join();
        ASSERT_TRUE(gone);
    }
    ASSERT_TRUE(Settled());
}

TEST_F(EditorPage, ThePickersMarkSurvivesARebuildAndGoesWhenItCloses)
{
    ShowPage();
    page->getPedals().at(0)->getTypeButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    ASSERT_NE(page->getPickerWindow(), nullptr);
    // The rebuild deletes the pedals and makes new ones.
    page->updateData();
    EXPECT_EQ(page->getPedals().at(0)->selected.load(), 1);
    EXPECT_EQ(page->getPedals().at(1)->selected.load(), 0);
    EXPECT_NE(page->getPickerWindow(), nullptr) << "the unit is still there";

    page->getPickerWindow()->exitModalState(0);
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(page->getPedals().at(0)->selected.load(), 0);
}

TEST_F(EditorPage, ButtonsAndTheAmpIconHaveTheirImages)
{
    ShowPage();
    for (auto* button : { &page->getMaxButton(), &page->getAddButton(), &page->getDeleteButton(),
                          &page->getClipButton(), &page->getSaveButton(), &page->getTapButton(),
                          &page->getTunerButton() })
        EXPECT_TRUE(button->getCurrentImage().isValid()) << button->getName();
    EXPECT_TRUE(page->getAddButton().showLabel);
    EXPECT_FALSE(page->getTapButton().showLabel);
    EXPECT_TRUE(page->getTapButton().getTriggeredOnMouseDown());
    const auto icon = page->ampIcon();
    ASSERT_TRUE(icon.isValid());
    EXPECT_GT(icon.getWidth(), 1);
    auto copy = page->ampIcon();
    copy.clear(copy.getBounds());
    EXPECT_FALSE(page->ampIcon() == copy) << "each caller gets a copy of its own";
}

TEST_F(EditorPage, AHiddenPageSleepsAndShowsTheEditedStateAtOnceWhenShownAgain)
{
    ShowPage();
    controller.EnterEditorPage();
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(page->isTimerRunning());
    page->setVisible(false);
    EXPECT_FALSE(page->isTimerRunning()) << "a hidden page has nothing to follow";

    page->getPedals().at(0)->getKnob(0).setValue(0.71, juce::sendNotificationSync);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(controller.IsPatchEdited());
    page->setVisible(true);
    EXPECT_TRUE(page->isTimerRunning());
    EXPECT_EQ(page->getSaveButton().findColour(QsImageButton::labelColourId), juce::Colour(247, 170, 103));
    EXPECT_TRUE(page->getSaveButton().getCurrentImage() == TW_IMAGE(Editor_Save_BTN_ON_png));
}

TEST_F(EditorPage, SaveLooksEditedAndADeclinedSaveMakesNoClip)
{
    ShowPage();
    controller.EnterEditorPage();
    ASSERT_TRUE(Settled());
    page->refreshSaveButtonState();
    const juce::Colour plain(223, 248, 254);
    const juce::Colour edited(247, 170, 103);
    EXPECT_EQ(page->getSaveButton().findColour(QsImageButton::labelColourId), plain);

    page->getPedals().at(0)->getKnob(0).setValue(0.71, juce::sendNotificationSync);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(controller.IsPatchEdited());
    // The page's own timer notices, every half second; the bound is a hang detector, far past
    // a timer delayed on a busy machine.
    ASSERT_TRUE(WaitLong([&] { return page->getSaveButton().findColour(QsImageButton::labelColourId) == edited; },
                         30000ms));
    EXPECT_TRUE(page->getSaveButton().getCurrentImage() == TW_IMAGE(Editor_Save_BTN_ON_png));

    int offered = 0;
    SavePatchDialog::SetRunner([&](int) {
        ++offered;
        return false;
    });
    page->clipSelectionClicked(0, 1);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(page->getClipboard().getNumRows(), 0) << "declined: no clip";
    Click(page->getClipButton());
    EXPECT_EQ(offered, 2);
    EXPECT_FALSE(page->getClipButton().getToggleState()) << "declined: CLIP stays off";
    SavePatchDialog::SetRunner([&](int) {
        ++offered;
        return true;
    });
    page->clipSelectionClicked(0, 1);
    EXPECT_EQ(page->getClipboard().getNumRows(), 1);
    controller.LeaveEditorPage();
    ASSERT_TRUE(Settled());
}

TEST_F(EditorPage, LevelAndNameFollowThePedalsNotices)
{
    ShowPage();
    page->getLevelSlider().setValue(5, juce::dontSendNotification);
    page->getPatchNameLabel().setText("x", juce::dontSendNotification);
    page->HwParamsReceived(kHwChangePatchLevel);
    page->HwParamsReceived(kHwChangeNameCharacter);
    ASSERT_TRUE(DispatchPending());
    DevicePatch copy;
    ASSERT_TRUE(controller.GetPatchCopy(1, copy));
    EXPECT_EQ(page->getLevelSlider().getValue(), copy.values[DevicePatch::kPatchLevel]);
    EXPECT_EQ(page->getPatchNameLabel().getText(), "Crunch 1");

    // Clip mode ends with any notice but a stored patch's.
    Click(page->getClipButton());
    ASSERT_EQ(page->getOverview().getEditMode(), EffectOverviewComponent::Clip);
    page->HwParamsReceived(kHwChangeStoredPatch);
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(page->getOverview().getEditMode(), EffectOverviewComponent::Clip);
    page->HwParamsReceived(kHwChangeGlobals90);
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(page->getOverview().getEditMode(), EffectOverviewComponent::Chain);
    EXPECT_FALSE(page->getClipButton().getToggleState());
}

TEST_F(EditorPage, WithoutASelectedRowThePageShowsNoPatchAndRenamesNothing)
{
    ShowPage();
    page->getPatchList().deselectAllRows();
    page->updateData();
    EXPECT_TRUE(page->getPedals().empty());
    EXPECT_EQ(page->getOverview().getNumEntries(), 0);
    EXPECT_EQ(page->getPatchNumberLabel().getText(), "");
    EXPECT_EQ(page->getPatchNameLabel().getText(), "---");
    EXPECT_EQ(page->getLevelSlider().getValue(), 0.0);
    EXPECT_EQ(page->getProcessorLabel().getText(), "Processor 0%");

    page->getPatchNameLabel().setText("Renamed", juce::sendNotificationSync);
    ASSERT_TRUE(Settled());
    DevicePatch copy;
    ASSERT_TRUE(controller.GetPatchCopy(1, copy));
    EXPECT_EQ(copy.name, "Crunch 1");
    EXPECT_EQ(EditBuffer().name, "Crunch 1") << "nothing was sent";
    (void) Render(*page);
}
