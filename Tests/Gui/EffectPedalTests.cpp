// The effect pedal: its layout, the mapping between parameter values and knob positions,
// the two-click footswitch, the split name of a two-slot effect, the looper display, the
// TYPE area, drags ended by the device, and knob changes that reach the virtual pedal's
// edit buffer through the controller.

#include "EditedPatch.h"
#include "GuiFixture.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Device/TonewrightMessages.h"
#include "Editor/EffectPedalComponent.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Pedal = EffectPedalComponent;

namespace
{
UIParameter Parameter(uint16_t maximum, uint32_t value, uint8_t number = 0)
{
    UIParameter p;
    p.name = "LEVEL";
    p.valueText = std::to_string(value);
    p.info.maxValue = maximum;
    p.value = value;
    p.paramNumber = number;
    return p;
}

UIParameter TempoParameter()
{
    UIParameter p = Parameter(0, 0);
    p.name = "TIME";
    p.isTempoParam = 1;
    return p;
}

// A valid effect with four parameters: the first as given, the rest plain.
UIEffect EffectWith(const UIParameter& first, uint32_t flags = 0)
{
    UIEffect e;
    e.name = "Tube Drive";
    e.categoryName = "DRIVE";
    e.valid = 1;
    e.on = 1;
    e.flags = flags;
    e.parameters = { first, Parameter(100, 50, 1), Parameter(100, 50, 2), Parameter(100, 50, 3) };
    return e;
}

juce::MouseEvent MouseAt(juce::Component& component, bool down)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    const juce::Point<float> centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, centre, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, centre, now,
                            1, false);
}

bool SameColour(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) < 8 && std::abs(a.getGreen() - b.getGreen()) < 8
           && std::abs(a.getBlue() - b.getBlue()) < 8;
}
} // namespace

// Pedals on a controller that is not connected: what they show depends only on the
// effect record, which the tests write.
class EffectPedal : public GuiTest
{
protected:
    std::unique_ptr<Pedal> Make(Pedal::Type type = Pedal::Single, int width = 240)
    {
        auto pedal = std::make_unique<Pedal>(nullptr, 0, 0, type, &controller);
        pedal->setSize(width, static_cast<int>(width * 1.1));
        return pedal;
    }

    // Shows the record on the pedal as a rebuild of the page would.
    static void Show(Pedal& pedal, const UIEffect& effect)
    {
        pedal.getEffect() = effect;
        pedal.UpdateUI();
    }

    VirtualPedal virtualPedal;
    TW controller { virtualPedal.Ports() };
};

TEST_F(EffectPedal, LayoutFollowsThePedalsWidth)
{
    struct Case
    {
        int width;
        std::array<int, 4> knobX;
        int knobY;
        int knobSize;
        juce::Rectangle<int> footswitch;
        juce::Rectangle<int> typeArea;
    };
    const Case cases[] = {
        { 240, { 8, 66, 124, 182 }, 104, 54, { 94, 206, 52, 52 }, { 100, 3, 60, 16 } },
        // Max on, six pedals at 1000 pixels: slots of 246, pedals 230 wide.
        { 230, { 7, 62, 117, 172 }, 99, 51, { 90, 197, 49, 49 }, { 95, 2, 57, 15 } },
        { 480, { 16, 132, 248, 364 }, 208, 108, { 188, 412, 104, 104 }, { 200, 6, 120, 32 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        auto pedal = Make(Pedal::Single, c.width);
        EXPECT_DOUBLE_EQ(pedal->getScale(), c.width / 240.0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(pedal->getKnob(k).getBounds(), juce::Rectangle<int>(c.knobX[static_cast<size_t>(k)], c.knobY,
                                                                          c.knobSize, c.knobSize))
                << "knob " << k;
        EXPECT_EQ(pedal->getFootswitch().getBounds(), c.footswitch);
        EXPECT_EQ(pedal->getTypeButton().getBounds(), c.typeArea);
    }
    // The right half of a two-slot effect has no TYPE control.
    EXPECT_EQ(Make(Pedal::DoubleRight)->getTypeButton().getParentComponent(), nullptr);
    EXPECT_NE(Make(Pedal::DoubleLeft)->getTypeButton().getParentComponent(), nullptr);
}

TEST_F(EffectPedal, KnobsMapValuesIntoTheirRange)
{
    controller.globalData.tempo = 145;
    struct Case
    {
        const char* what;
        UIParameter parameter;
        double position;
        double interval;
        int sensitivity;
    };
    auto big = Parameter(100, 4000);
    const Case cases[] = {
        { "maximum 100, value 25", Parameter(100, 25), 0.25, 0.01, 125 },
        { "maximum 0", Parameter(0, 0), 0.0, 0.0, 125 },
        { "maximum 0, value 7", Parameter(0, 7), 0.0, 0.0, 125 },
        { "maximum 8", Parameter(8, 2), 0.25, 0.125, 80 },
        { "value above the maximum", big, 1.0, 0.01, 125 },
        { "tempo 145", TempoParameter(), 0.5, 1.0 / 210, 125 },
    };
    auto pedal = Make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Show(*pedal, EffectWith(c.parameter));
        const auto& knob = pedal->getKnob(0);
        EXPECT_NEAR(knob.getValue(), c.position, 1e-9);
        EXPECT_NEAR(knob.getInterval(), c.interval, 1e-9);
        EXPECT_EQ(knob.getMouseDragSensitivity(), c.sensitivity);
        EXPECT_TRUE(knob.isVisible());
        EXPECT_DOUBLE_EQ(knob.getVelocitySensitivity(), 0.5);
        EXPECT_EQ(knob.getVelocityThreshold(), 0);
    }
}

TEST_F(EffectPedal, PositionsAndBarsStayWithinTheirBoxes)
{
    struct Case
    {
        Pedal::Bounds bounds;
        double fraction;
    };
    const Case cases[] = {
        { { 0, 100, 25 }, 0.25 },  { { 0, 0, 0 }, 0.0 },     { { 0, 0, 5 }, 0.0 },    { { 0, 100, 4000 }, 1.0 },
        { { 40, 250, 145 }, 0.5 }, { { 40, 250, 30 }, 0.0 }, { { 40, 250, 999 }, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.bounds.Fraction(), c.fraction)
            << c.bounds.lower << ".." << c.bounds.upper << " value " << c.bounds.value;

    // The bar's upper bound is the alternative maximum when the parameter says so.
    auto alternative = Parameter(100, 30);
    alternative.info.flags = Pedal::kAlternativeMaximum;
    alternative.info.value2 = 60;
    EXPECT_DOUBLE_EQ(Pedal::BarBounds(alternative, 120).Fraction(), 0.5);
    EXPECT_DOUBLE_EQ(Pedal::KnobBounds(alternative, 120).Fraction(), 0.3);
    alternative.info.value2 = 0;
    EXPECT_DOUBLE_EQ(Pedal::BarBounds(alternative, 120).Fraction(), 0.0);

    // Positions give values to the nearest step, halves away from zero.
    const Pedal::Bounds level { 0, 100, 0 };
    EXPECT_EQ(level.ValueAt(0.33), 33);
    EXPECT_EQ(level.ValueAt(0.335), 34);
    EXPECT_EQ(Pedal::Bounds({ 40, 250, 0 }).ValueAt(1.0), 250);
    EXPECT_EQ(Pedal::Bounds({ 0, 0, 0 }).ValueAt(0.7), 0);
}

TEST_F(EffectPedal, DummyParametersHaveNoKnobAndTheFootswitchNeedsAValidRecord)
{
    auto pedal = Make();
    auto effect = EffectWith(Parameter(100, 10));
    effect.parameters[2].name = "Dummy";
    Show(*pedal, effect);
    EXPECT_TRUE(pedal->getKnob(1).isVisible());
    EXPECT_FALSE(pedal->getKnob(2).isVisible());
    EXPECT_TRUE(pedal->getFootswitch().isVisible());

    effect.valid = 0;
    Show(*pedal, effect);
    EXPECT_FALSE(pedal->getFootswitch().isVisible());
}

TEST_F(EffectPedal, TwoSlotEffectsSplitTheirName)
{
    struct Case
    {
        const char* name;
        const char* left;
        const char* right;
    };
    const Case cases[] = { { "ABCDEFG", "ABCD", "EFG" }, { "ABCDEF", "ABC", "DEF" }, { "A", "A", "" }, { "", "", "" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Pedal::NamePart(c.name, Pedal::DoubleLeft), c.left) << c.name;
        EXPECT_EQ(Pedal::NamePart(c.name, Pedal::DoubleRight), c.right) << c.name;
        EXPECT_EQ(Pedal::NamePart(c.name, Pedal::Single), c.name);
    }
}

TEST_F(EffectPedal, ALooperShowsItsStateFromRecordingOn)
{
    // Inside the state text's frame on a Single pedal, and the display's colour elsewhere.
    const juce::Point<int> onFrame(18, 86);
    struct Case
    {
        int32_t state;
        bool looperDisplay;
        const char* text;
        bool frame;
    };
    const Case cases[] = {
        { 2, false, "REC", false }, // precount: the parameter read-outs
        { 3, true, "REC", true },
        { 4, true, "PLAY", true },
        { 8, true, "STOPPED", true },
    };
    auto pedal = Make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        auto effect = EffectWith(Parameter(100, 50), Pedal::kLooperEffect);
        effect.looperState = c.state;
        Show(*pedal, effect);
        EXPECT_EQ(pedal->showsLooperDisplay(), c.looperDisplay);
        EXPECT_EQ(Pedal::LooperText(c.state, Pedal::Single), c.text);
        const auto pixel = Render(*pedal).getPixelAt(onFrame.x, onFrame.y);
        EXPECT_EQ(SameColour(pixel, juce::Colour(52, 59, 61)), c.frame) << pixel.toDisplayString(false);
    }
    EXPECT_EQ(Pedal::LooperText(8, Pedal::DoubleLeft), "PLAY");
    EXPECT_EQ(Pedal::LooperText(0, Pedal::DoubleLeft), "REC");
}

TEST_F(EffectPedal, AKnobChangeOnALooperShowsTheReadOutsForTwoSeconds)
{
    auto pedal = Make();
    auto effect = EffectWith(Parameter(100, 50), Pedal::kLooperEffect);
    effect.looperState = 4;
    Show(*pedal, effect);
    ASSERT_TRUE(pedal->showsLooperDisplay());

    const auto start = std::chrono::steady_clock::now();
    pedal->getKnob(0).setValue(0.6, juce::sendNotificationSync);
    EXPECT_TRUE(pedal->isShowingParams());
    EXPECT_FALSE(pedal->showsLooperDisplay());
    // Not before the two seconds are over; the bound on the wait is a hang detector.
    ASSERT_TRUE(WaitFor([&] { return !pedal->isShowingParams(); }, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_TRUE(pedal->showsLooperDisplay());
}

TEST_F(EffectPedal, UnknownNoteCodesDrawNothingAndGoToTheLog)
{
    struct Case
    {
        int32_t code;
        uint8_t multiplier;
        const char* extra;
    };
    const Case known[] = { { 22, 0, "" },       { 25, 0, "" },       { 25, 4, "x4" },
                           { 0x1933, 0, "3" }, { 0x1A2E, 0, "" }, { 0x1A33, 0, "3" } };
    for (const auto& c : known)
    {
        juce::Image image;
        juce::String extra;
        EXPECT_TRUE(Pedal::NoteImage(c.code, image, extra, c.multiplier)) << c.code;
        EXPECT_TRUE(image.isValid());
        EXPECT_EQ(extra, c.extra);
    }

    testing::internal::CaptureStdout();
    juce::Image image;
    juce::String extra;
    EXPECT_FALSE(Pedal::NoteImage(0x1B2E, image, extra, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Unknown note value (0x1B2E)!\n");
    EXPECT_FALSE(image.isValid());

    // A pedal showing such a note paints without it.
    auto pedal = Make();
    auto note = Parameter(100, 50);
    note.noteCode = 0x1B2E;
    Show(*pedal, EffectWith(note));
    testing::internal::CaptureStdout();
    Render(*pedal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("0x1B2E"), std::string::npos);
}

TEST_F(EffectPedal, EveryKindOfUnitPaints)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        Pedal::Type type;
    };
    const Case cases[] = {
        { "plain", 0, Pedal::Single },
        { "left half", 0, Pedal::DoubleLeft },
        { "right half with sides", Pedal::kABSides, Pedal::DoubleRight },
        { "empty unit", Pedal::kEmptyUnit, Pedal::Single },
        { "missing", Pedal::kMissingEffect, Pedal::Single },
        { "overflow", Pedal::kOverLimitA, Pedal::Single },
        { "output", Pedal::kOutputUnit, Pedal::Single },
        { "play box", Pedal::kPlayBox, Pedal::Single },
        { "EQ", Pedal::kEqStyle, Pedal::Single },
        { "looper, right half", Pedal::kLooperEffect, Pedal::DoubleRight },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto pedal = Make(c.type);
        auto tempo = TempoParameter();
        tempo.noteCode = 25;
        tempo.noteMultiplier = 2;
        auto effect = EffectWith(Parameter(0, 9), c.flags);
        effect.parameters[1] = tempo;
        effect.parameters[2].attrB = 1;
        effect.parameters[3].attrC = 1;
        effect.looperState = 5;
        Show(*pedal, effect);
        // The body is drawn in every case; the display is the pedal's display colour.
        const auto image = Render(*pedal);
        EXPECT_TRUE(SameColour(image.getPixelAt(5, 30), juce::Colour(54, 66, 80)));
        EXPECT_TRUE(SameColour(image.getPixelAt(12, 100), Pedal::smDisplayBgColor));
    }
    // The EQ style marks the knob as bipolar, unless the parameter is not an EQ band.
    auto pedal = Make();
    auto band = Parameter(100, 50);
    Show(*pedal, EffectWith(band, Pedal::kEqStyle));
    EXPECT_TRUE(pedal->getKnob(0).isSymmetricSkew());
    band.info.flags = 0x8000;
    Show(*pedal, EffectWith(band, Pedal::kEqStyle));
    EXPECT_FALSE(pedal->getKnob(0).isSymmetricSkew());
}

TEST_F(EffectPedal, TheTypeAreaAsksForThePicker)
{
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    auto pedal = Make();
    pedal->addChangeListener(&counter);
    pedal->getTypeButton().triggerClick();
    EXPECT_TRUE(WaitFor([&] { return counter.count == 1; }));
    pedal->removeChangeListener(&counter);
}

TEST_F(EffectPedal, AKnobHeldByTheUserIsNotMovedUntilTheDeviceEndsTheDrag)
{
    auto pedal = Make();
    Show(*pedal, EffectWith(Parameter(100, 20)));
    auto& knob = pedal->getKnob(0);
    knob.mouseDown(MouseAt(knob, true));
    ASSERT_TRUE(pedal->isDragging());

    // A refresh from the device leaves the knob under the user's hand alone.
    pedal->getEffect().parameters[0].value = 80;
    pedal->UpdateUI();
    EXPECT_NEAR(knob.getValue(), 0.2, 1e-9);

    pedal->CancelParamEdits();
    EXPECT_FALSE(pedal->isDragging());
    pedal->getEffect().parameters[0].value = 80;
    pedal->UpdateUI();
    EXPECT_NEAR(knob.getValue(), 0.8, 1e-9);
    // Without a drag, ending one does nothing.
    pedal->CancelParamEdits();
    EXPECT_FALSE(pedal->isDragging());
}

// Pedals on a controller connected to the virtual pedal, with "Crunch 1" selected: a drive
// (slot 0) and a two-slot effect (slots 1 and 2), whose modules the test adds.
class EffectPedalOnPedal : public GuiTest
{
protected:
    void SetUp() override
    {
        controller.Initialize();
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
        for (const auto& m : { Module { "PD_DRIVE", 0x02000011, "DRIVE" }, Module { "PD_WIDE", 0x04000013, "WIDE" } })
        {
            auto* effect = AddModuleOnPedal(controller, m.fileName, m.id, m.category);
            ASSERT_NE(effect, nullptr);
            created.push_back(effect);
        }
        SelectOnPedal(controller, pedal, 1);
        ASSERT_TRUE(WaitFor([this] { return controller.GetPatchInfo().selected == 1; }));
        ASSERT_TRUE(Settled());
    }

    void TearDown() override
    {
        for (auto* effect : created)
            controller.fxInfo.effects.Remove(effect);
    }

    struct Module
    {
        const char* fileName;
        uint32_t id;
        const char* category;
    };

    bool Settled()
    {
        return controller.WaitForFollowUps(5000) && pedal.WaitUntilIdle(5s)
               && EngineTest::ErrorOf([&] { controller.ExecuteCommand(CommandDescription::For(TWCommand::PatchInfo)); })
                      == "(no error)";
    }

    size_t ParamChanges()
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

    uint32_t SelectedValue(size_t unit, size_t parameter)
    {
        DevicePatch copy;
        EXPECT_TRUE(controller.GetPatchCopy(static_cast<size_t>(controller.GetPatchInfo().selected), copy));
        return copy.units.at(unit).params.at(parameter);
    }

    std::vector<uint32_t> FootswitchValues()
    {
        std::vector<uint32_t> values;
        for (const auto& f : pedal.Area<PatchArea>().Get().footswitches)
            values.push_back(f.value);
        return values;
    }

    void Press(Pedal& p)
    {
        // Through Component, where the mouse handlers are public.
        juce::Component& button = p.getFootswitch();
        button.mouseDown(MouseAt(button, true));
    }

    void Release(Pedal& p)
    {
        juce::Component& button = p.getFootswitch();
        button.mouseUp(MouseAt(button, false));
    }

    EngineTest::ScopedTimings timings { FastControllerTimings() };
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
    std::vector<VfmEffect*> created;
};

TEST_F(EffectPedalOnPedal, TheEditBufferFollowsAKnob)
{
    Pedal first(nullptr, 0, 0, Pedal::Single, &controller);
    first.setSize(240, 264);
    ASSERT_EQ(first.getEffect().valid, 1);
    ASSERT_EQ(first.getEffect().parameters.at(0).info.maxValue, 100);
    // The pedal makes every parameter 50.
    EXPECT_NEAR(first.getKnob(0).getValue(), 0.5, 1e-9);

    first.getKnob(0).setValue(0.33, juce::sendNotificationSync);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(pedal.Area<PatchArea>().EditBufferValue(0, 2), 33u);
    EXPECT_EQ(SelectedValue(0, 0), 33u);
    EXPECT_EQ(first.getEffect().parameters[0].value, 33u);

    // The two-slot effect is unit 1 at slots 1 and 2; its right half's second knob.
    Pedal right(nullptr, 1, 2, Pedal::DoubleRight, &controller);
    right.setSize(240, 264);
    ASSERT_EQ(right.getEffect().valid, 1);
    const uint8_t number = right.getEffect().parameters.at(1).paramNumber;
    right.getKnob(1).setValue(0.71, juce::sendNotificationSync);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(pedal.Area<PatchArea>().EditBufferValue(1, 2u + number), 71u);
    EXPECT_EQ(SelectedValue(1, number), 71u);
}

TEST_F(EffectPedalOnPedal, ATempoKnobSetsTheGlobalTempo)
{
    Pedal first(nullptr, 0, 0, Pedal::Single, &controller);
    first.setSize(240, 264);
    auto effect = first.getEffect();
    effect.parameters[0] = TempoParameter();
    first.getEffect() = effect;
    pedal.SendNotice(pedal.Area<PatchArea>().ChooseTempo(145));
    ASSERT_TRUE(WaitFor([&] { return controller.GetGlobalData().tempo == 145; }));
    first.UpdateUI();
    EXPECT_NEAR(first.getKnob(0).getValue(), 0.5, 1e-9);

    first.getKnob(0).setValue(1.0, juce::sendNotificationSync);
    EXPECT_EQ(first.getEffect().parameters[0].valueText, "250");
    // The controller keeps the new tempo at once: the knob does not spring back.
    EXPECT_NEAR(first.getKnob(0).getValue(), 1.0, 1e-9);
    ASSERT_TRUE(WaitFor([&] { return pedal.Area<FxArea>().Tempo() == 250; }));
    ASSERT_TRUE(WaitFor([&] { return controller.GetGlobalData().tempo == 250; }));
}

TEST_F(EffectPedalOnPedal, AParameterOutsideTheRecordsIsSentButNotWritten)
{
    struct Case
    {
        int effectIndex;
        uint8_t parameter;
    };
    // A parameter beyond the unit record's nineteen, and a unit the patch does not have
    // (it has eight).
    for (const auto& c : { Case { 0, 40 }, Case { 12, 0 } })
    {
        SCOPED_TRACE(c.effectIndex);
        Pedal p(nullptr, c.effectIndex, 0, Pedal::Single, &controller);
        p.setSize(240, 264);
        p.getEffect() = EffectWith(Parameter(100, 10, c.parameter));
        p.UpdateUI();
        DevicePatch before;
        ASSERT_TRUE(controller.GetPatchCopy(1, before));
        const size_t sent = ParamChanges();

        p.getKnob(0).setValue(0.9, juce::sendNotificationSync);
        ASSERT_TRUE(Settled());
        EXPECT_GT(ParamChanges(), sent);
        DevicePatch after;
        ASSERT_TRUE(controller.GetPatchCopy(1, after));
        ASSERT_EQ(after.units.size(), before.units.size());
        for (size_t u = 0; u < after.units.size(); ++u)
            EXPECT_EQ(after.units[u].params, before.units[u].params) << "unit " << u;
    }
}

TEST_F(EffectPedalOnPedal, TheFootswitchSendsPressReleaseAndDoublePress)
{
    // The double press's clock moves only when the test moves it: the test says when each
    // press comes, however long its own steps take.
    EngineTest::ManualClock clock;
    Pedal first(nullptr, 0, 0, Pedal::Single, &controller);
    first.setSize(240, 264);
    ASSERT_TRUE(first.getFootswitch().isVisible());

    // The second press comes just inside the 500 ms of a double press.
    Press(first);
    Release(first);
    clock.Advance(Pedal::kDoublePressMs - 1);
    Press(first);
    Release(first);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0, 2, 0 }));
    // The press switched the unit off; its double press is no press of its own.
    EXPECT_EQ(pedal.Area<PatchArea>().EditBufferValue(0, 0), 0u);

    // A press 500 ms after the last single press is a press of its own, the double press
    // between them notwithstanding.
    clock.Advance(1);
    Press(first);
    Release(first);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0, 2, 0, 1, 0 }));
    // The first press switched the unit off on the pedal, the last one on again.
    EXPECT_EQ(pedal.Area<PatchArea>().EditBufferValue(0, 0), 1u);
}

TEST_F(EffectPedalOnPedal, APressEndsWithItsReleaseWhereverTheMouseGoesAndAKeyClickSendsBoth)
{
    EngineTest::ManualClock clock;
    Pedal first(nullptr, 0, 0, Pedal::Single, &controller);
    first.setSize(240, 264);
    ASSERT_TRUE(first.getFootswitch().isVisible());
    juce::Component& button = first.getFootswitch();
    auto away = [&button](bool down) {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        const juce::Point<float> pressedAt = button.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(source, { -150.0f, -150.0f }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, now,
                                pressedAt, now, 1, true);
    };

    // Pressed, dragged off the button and released there.
    Press(first);
    button.mouseDrag(away(true));
    button.mouseUp(away(false));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0 }));

    // The next press is a press again (of its own, 500 ms later).
    clock.Advance(Pedal::kDoublePressMs);
    Press(first);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0, 1 }));
    Release(first);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0, 1, 0 }));

    // The keyboard's click has no mouse button to release: press and release at once.
    clock.Advance(Pedal::kDoublePressMs);
    ASSERT_TRUE(button.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0, 1, 0, 1, 0 }));
}

// A key's click while a mouse button is held elsewhere (a drag in another window, say) is
// still no press of this button by the mouse: its release goes out at once.
TEST_F(EffectPedalOnPedal, AKeyClickWhileAMouseButtonIsHeldElsewhereSendsItsRelease)
{
    Pedal first(nullptr, 0, 0, Pedal::Single, &controller);
    first.setSize(240, 264);
    ASSERT_TRUE(first.getFootswitch().isVisible());
    juce::Component& button = first.getFootswitch();
    const auto saved = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const bool taken = button.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    const bool dispatched = DispatchPending();
    juce::ModifierKeys::currentModifiers = saved;
    ASSERT_TRUE(taken);
    ASSERT_TRUE(dispatched);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0 }));
}

// A pedal destroyed while its footswitch is held (a rebuild of the page) releases it.
TEST_F(EffectPedalOnPedal, APedalDestroyedWhileItsFootswitchIsHeldReleasesIt)
{
    auto first = std::make_unique<Pedal>(nullptr, 0, 0, Pedal::Single, &controller);
    first->setSize(240, 264);
    ASSERT_TRUE(first->getFootswitch().isVisible());
    Press(*first);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1 }));
    first.reset();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0 }));

    // Released as usual: nothing more when the pedal goes.
    {
        Pedal second(nullptr, 0, 0, Pedal::Single, &controller);
        second.setSize(240, 264);
        Press(second);
        Release(second);
    }
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FootswitchValues(), (std::vector<uint32_t> { 1, 0, 1, 0 }));
}
