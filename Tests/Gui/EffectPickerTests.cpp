// The effect picker on a controller connected to the virtual pedal: the tree of the pedal's
// modules, the opening selection that sends nothing, choices that reach the pedal, the
// arrow keys, the loads, and the timer that ends the picker's own dialog.

#include "DialogHelpers.h"
#include "EditedPatch.h"
#include "GuiFixture.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Device/TonewrightMessages.h"
#include "Editor/EffectPickerComponent.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <chrono>

using namespace std::chrono_literals;

namespace
{
struct Module
{
    const char* fileName;
    uint32_t id;
    const char* category;
    float power;
    int32_t status;
};

// Believable modules with names of their own, so that no other test's records interfere.
const Module kModules[] = {
    { "PK_DRIVE_B", 0x02000016, "DRIVE", 23.6f, VfmEffect::kOnDevice },
    { "PK_COMP", 0x01000010, "DYNAMICS", 23.4f, VfmEffect::kOnDevice },
    { "PK_DRIVE_A", 0x02000014, "DRIVE", 10.0f, VfmEffect::kOnDevice },
    { "PK_GONE", 0x0C000010, "GONE", 5.0f, VfmEffect::kNotOnDevice },      // not on the pedal
    { "PK_DRIVE_X", 0x02000015, "DRIVE", 5.0f, VfmEffect::kDeleted },      // not on the pedal
    { "PK_BLOCKED", 0xFFFFFFFF, "BLOCKED", 1.0f, VfmEffect::kOnDevice },   // never insertable
    { "PK_THRU", 0x00000033, "THRU", 0.0f, VfmEffect::kOnDevice },         // joins BYPASS
};
} // namespace

class EffectPicker : public GuiTest
{
protected:
    EffectPicker()
    {
        auto effects = pedal.Area<FxArea>().Get();
        effects.dspCapacity = 100;
        pedal.Area<FxArea>().Set(effects);
    }

    void SetUp() override
    {
        controller.Initialize();
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
        // "Crunch 1": two effects, the second of them two slots wide, in nine slots.
        SelectOnPedal(controller, pedal, 1);
        ASSERT_TRUE(WaitFor([this] { return controller.GetPatchInfo().selected == 1; }));
        // The loads need the pedal's capacity, which the effect page asks for.
        CommandDescription productInfo;
        productInfo.id = TWCommand::FxProductInfo;
        controller.ExecuteCommand(productInfo);
        // Only the modules of this test count as the pedal's.
        for (auto* effect : controller.fxInfo.effects.Effects())
            effect->deviceStatus = VfmEffect::kNotOnDevice;
        for (const auto& m : kModules)
        {
            auto* effect = controller.fxInfo.effects.CreateVfm(m.fileName, 100, nullptr);
            ASSERT_NE(effect, nullptr);
            effect->id = m.id;
            effect->displayName = std::string(m.fileName) + "  ";
            effect->categoryName = m.category;
            effect->dspLoad = m.power;
            effect->deviceStatus = m.status;
            // Loaded modules: the load shows once the module file is read.
            effect->parseState.store(VfmEffect::kParsed);
        }
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        for (const auto& m : kModules)
            if (auto* effect = controller.fxInfo.effects.GetVfm(m.fileName, 0))
                controller.fxInfo.effects.Remove(effect);
    }

    // The messages of effect-type changes the pedal received so far.
    // Whatever the picker asked for has reached the pedal: its follow-ups have queued their
    // commands, and a query queued behind them has been answered.
    bool Drained()
    {
        if (!controller.WaitForFollowUps(5000))
            return false;
        return EngineTest::ErrorOf([&] { controller.ExecuteCommand(CommandDescription::For(TWCommand::PatchInfo)); })
               == "(no error)";
    }

    size_t TypeChanges()
    {
        size_t count = 0;
        for (const auto& bytes : pedal.Transcript().Messages())
        {
            const auto message = juce::MidiMessage::createSysExMessage(bytes.data() + 1, static_cast<int>(bytes.size()) - 2);
            if (PedalTranscript::Matches(Messages::Patch_ChangeParam, message)
                || PedalTranscript::Matches(Messages::Patch_ChangeParam2, message))
                ++count;
        }
        return count;
    }

    std::vector<juce::String> Categories(EffectPickerComponent& picker)
    {
        std::vector<juce::String> names;
        for (const auto& category : picker.getCategoryModel().getEffects())
            names.push_back(category["name"].toString());
        return names;
    }

    std::vector<juce::String> Types(const juce::ValueTree& category)
    {
        std::vector<juce::String> names;
        for (const auto& type : category)
            names.push_back(type["name"].toString());
        return names;
    }

    juce::ValueTree Category(EffectPickerComponent& picker, const juce::String& number)
    {
        return picker.getCategoryModel().getEffects().getChildWithName(number);
    }

    EngineTest::ScopedTimings timings { FastControllerTimings() };
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
};

TEST_F(EffectPicker, TheTreeListsThePedalsModulesByCategory)
{
    EffectPickerComponent picker(0, 0, &controller);
    EXPECT_EQ(Categories(picker), (std::vector<juce::String> { "BYPASS", "DRIVE", "DYNAMICS", "BLOCKED" }));
    EXPECT_EQ(Types(Category(picker, "0")), std::vector<juce::String> { "PK_THRU" }) << "names trimmed";
    EXPECT_EQ(Types(Category(picker, "2")), (std::vector<juce::String> { "PK_DRIVE_A", "PK_DRIVE_B" }))
        << "sorted by the low 24 bits of the id";
    EXPECT_FALSE(Category(picker, "12").isValid()) << "a category without modules on the pedal";

    EXPECT_EQ(Category(picker, "1").getChild(0)["load"].toString(), "23%");
    EXPECT_EQ(Category(picker, "2").getChild(1)["load"].toString(), "24%");
    EXPECT_FALSE(static_cast<bool>(Category(picker, "255").getChild(0)["enabled"]));
    EXPECT_TRUE(static_cast<bool>(Category(picker, "2").getChild(0)["enabled"]));
}

TEST(EffectPickerLoads, LoadTexts)
{
    const std::tuple<float, float, const char*> cases[] = {
        { 23.4f, 100.0f, "23%" }, { 23.6f, 100.0f, "24%" }, { 0.0f, 100.0f, "0%" },
        { 23.4f, 0.0f, "--%" },   { 0.0f, 0.0f, "--%" },
    };
    for (const auto& [power, capacity, text] : cases)
        EXPECT_EQ(EffectCategoryModel::LoadText(power, capacity), text) << power << " of " << capacity;
}

TEST_F(EffectPicker, OpeningSelectsTheCurrentModuleAndSendsNothing)
{
    const auto before = TypeChanges();
    EffectPickerComponent picker(static_cast<int>(0x02000016), 0, &controller);
    EXPECT_EQ(picker.getCategoryList().getSelectedRow(), 1);
    EXPECT_EQ(picker.getTypeList().getSelectedRow(), 1);
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(Drained());
    EXPECT_EQ(TypeChanges(), before);

    EffectPickerComponent unknown(0x0A0A0A0A, 0, &controller);
    EXPECT_EQ(unknown.getCategoryList().getSelectedRow(), 0);
    EXPECT_EQ(unknown.getTypeList().getSelectedRow(), 0);
}

TEST_F(EffectPicker, EnabledChoicesReachThePedalAndDimmedOnesDoNot)
{
    EffectPickerComponent picker(static_cast<int>(0x01000010), 0, &controller);
    const auto before = TypeChanges();

    picker.getCategoryList().selectRow(3); // BLOCKED: its one type is dimmed
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(picker.getTypeList().getSelectedRow(), -1) << "a new category starts unselected";
    picker.getTypeList().selectRow(0);
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(picker.getTypeList().getSelectedRow(), 0) << "highlighted";
    ASSERT_TRUE(Drained());
    EXPECT_EQ(TypeChanges(), before);

    picker.getCategoryList().selectRow(1);
    ASSERT_TRUE(DispatchPending());
    picker.getTypeList().selectRow(0);
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(WaitFor([&] { return TypeChanges() > before; }));
    ASSERT_TRUE(Drained());
    const auto perChoice = TypeChanges() - before;
    picker.getTypeList().selectRow(1);
    ASSERT_TRUE(DispatchPending());
    EXPECT_TRUE(WaitFor([&] { return TypeChanges() == before + 2 * perChoice; }));
}

TEST_F(EffectPicker, RightArrowChoosesTheFirstType)
{
    juce::DocumentWindow window("picker", juce::Colours::black, 0);
    auto* picker = new EffectPickerComponent(static_cast<int>(0x01000010), 0, &controller);
    window.setContentOwned(picker, true);
    window.setVisible(true);
    picker->getCategoryList().selectRow(1); // DRIVE
    ASSERT_TRUE(DispatchPending());
    picker->getCategoryList().grabKeyboardFocus();
    const auto before = TypeChanges();
    EXPECT_TRUE(picker->keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_EQ(picker->getTypeList().getSelectedRow(), 0);
    ASSERT_TRUE(DispatchPending());
    EXPECT_TRUE(WaitFor([&] { return TypeChanges() > before; }));
    EXPECT_TRUE(picker->keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    EXPECT_FALSE(picker->keyPressed(juce::KeyPress('a')));
}

TEST_F(EffectPicker, TheTimerEndsOnlyThePickersOwnDialog)
{
    const auto info = controller.GetPatchInfo();
    const auto slots = info.patches[static_cast<size_t>(info.selected)].effectIds;
    ASSERT_EQ(slots.size(), 9u);
    ASSERT_EQ(slots[2], 1u);
    const std::pair<int, const char*> cases[] = {
        { 9, "the unit lies beyond the patch's slots" },
        { 2, "the unit is the second slot of a two-slot effect" },
    };
    for (const auto& [unit, what] : cases)
    {
        SCOPED_TRACE(what);
        // A message box opened elsewhere, then the picker's dialog above it.
        juce::AlertWindow box("Message", "Still here", juce::MessageBoxIconType::NoIcon);
        box.enterModalState(true);
        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned(new EffectPickerComponent(0, unit, &controller));
        options.dialogTitle = "Effect Type List";
        options.useNativeTitleBar = false;
        ASSERT_NE(options.launchAsync(), nullptr);
        ASSERT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2);
        EXPECT_TRUE(WaitFor([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
        EXPECT_TRUE(box.isCurrentlyModal());
        box.exitModalState(0);
        EXPECT_TRUE(WaitFor(NoWindowLeft));
    }

    // A unit that is still there keeps the dialog open.
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(new EffectPickerComponent(0, 1, &controller));
    options.dialogTitle = "Effect Type List";
    ASSERT_NE(options.launchAsync(), nullptr);
    // Longer than a timer period: the timer has looked at the patch at least once.
    EXPECT_FALSE(WaitFor([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 700ms));
}

TEST_F(EffectPicker, ADialogOutlivesAChoiceAndEndsWhenTheEditedPatchLosesTheUnit)
{
    auto* modal = juce::ModalComponentManager::getInstance();
    juce::AlertWindow box("Message", "Still here", juce::MessageBoxIconType::NoIcon);
    box.enterModalState(true);
    juce::DialogWindow::LaunchOptions options;
    auto* picker = new EffectPickerComponent(0, 1, &controller);
    options.content.setOwned(picker);
    options.dialogTitle = "Effect Type List";
    options.useNativeTitleBar = false;
    ASSERT_NE(options.launchAsync(), nullptr);
    ASSERT_EQ(modal->getNumModalComponents(), 2);

    // A normal choice rewrites the unit on the pedal; the unit is still there afterwards.
    const auto before = TypeChanges();
    picker->getCategoryList().selectRow(1);
    ASSERT_TRUE(DispatchPending());
    picker->getTypeList().selectRow(0);
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(WaitFor([&] { return TypeChanges() > before; }));
    ASSERT_TRUE(Drained());
    EXPECT_FALSE(WaitFor([&] { return modal->getNumModalComponents() < 2; }, 700ms)) << "the dialog stays after a choice";

    // The pedal switches to "Doom Fuzz", whose second slot continues its first effect: the
    // picker's unit is gone from the edited patch.
    SelectOnPedal(controller, pedal, 5);
    ASSERT_TRUE(WaitFor([this] { return controller.GetPatchInfo().selected == 5; }));
    // The timer looks at the patch every 500 ms.
    EXPECT_TRUE(WaitFor([&] { return modal->getNumModalComponents() == 1; }));
    EXPECT_TRUE(box.isCurrentlyModal()) << "the message box below is not the picker's to close";
    box.exitModalState(0);
    EXPECT_TRUE(WaitFor(NoWindowLeft));
}
