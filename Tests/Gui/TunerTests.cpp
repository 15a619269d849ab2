// The tuner views: note names, the colour tuner's LED curves, the black-and-white tuner's
// lights, and readings from the virtual pedal reaching (or, once it has gone, not reaching)
// the view.

// The framework's X11 declarations, for reading back what the screen shows.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib's macros (None, Bool, ...), which would rename parts of it.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "QuietSeconds.h"
#include "ScreenPixels.h"

#include "Device/TonewrightCommandIds.h"
#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Shell/TunerComponent.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/PedalNotices.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// Counts its paints, so that a test sees a reading arrive on screen.
template <typename View>
class CountingTuner : public View
{
public:
    using View::View;
    void paint(juce::Graphics& g) override
    {
        View::paint(g);
        ++paints;
    }
    std::atomic<int> paints { 0 };
};

// The raw cents byte of the pedal for a whole number of cents far from the note.
uint8_t CentsByte(int cents)
{
    return (uint8_t) (cents < 0 ? cents + 51 : cents + 77);
}

juce::Colour LedPixel(const juce::Image& image, int led)
{
    return image.getPixelAt(52 * led + 24, 14);
}

// Colours equal but for the rounding of the image's premultiplied pixels.
::testing::AssertionResult Near(juce::Colour actual, juce::Colour expected)
{
    const bool near = std::abs(actual.getRed() - expected.getRed()) <= 2
                      && std::abs(actual.getGreen() - expected.getGreen()) <= 2
                      && std::abs(actual.getBlue() - expected.getBlue()) <= 2;
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString(false) << " is not " << expected.toDisplayString(false);
}

class Tuner : public AppTest
{
protected:
    // The pedal's global data with the colour tuner switched on (or off) in its extended
    // block, read into the controller as the Editor page does before it shows the tuner.
    void ConnectWithColourTuner(bool colour, uint8_t type = 0)
    {
        pedal.Area<FxArea>().Change([&](PedalEffects& effects) {
            effects.globalData.resize(12 + 31, 0);
            effects.globalData[5] = type;
            effects.globalData[12 + 22] = colour ? 1 : 0;
        });
        BuildDevice(false);
        device->Initialize();
        ASSERT_TRUE(WaitForState(Connected));
        CommandDescription read;
        read.id = TWCommand::FxGlobalData;
        device->ExecuteCommand(read);
        ASSERT_EQ(device->GetGlobalData().tuner.colorTuner, colour);
    }

    void SendReading(uint8_t note, uint8_t cents)
    {
        pedal.SendNotice(PedalNotices::TunerNote(note));
        pedal.SendNotice(PedalNotices::TunerCents(cents));
    }

    bool WaitForReading(uint8_t note, uint8_t cents)
    {
        return WaitFor([&] {
            return device->globalData.tuner.tunerDataLsb.load() == note
                   && device->globalData.tuner.tunerDataMsb.load() == cents;
        });
    }
};
} // namespace

struct NoteCase
{
    uint8_t type;
    uint32_t kind;
    uint8_t note;
    const char* name;
};

class TunerNoteNames : public ::testing::TestWithParam<NoteCase>
{
};

TEST_P(TunerNoteNames, RowFollowsTypeAndProductKind)
{
    const auto c = GetParam();
    EXPECT_EQ(TunerComponent::NoteName(c.type, c.kind, c.note), juce::String(c.name));
}

INSTANTIATE_TEST_SUITE_P(Table, TunerNoteNames,
                         ::testing::Values(NoteCase { 0, 0, 0, "A" }, NoteCase { 0, 1, 11, "G#" },
                                           NoteCase { 0, 0, 12, "__" }, NoteCase { 1, 0, 1, "1" },
                                           NoteCase { 6, 0, 7, "7" }, NoteCase { 1, 1, 1, "HC" },
                                           NoteCase { 1, 1, 6, "LB" }, NoteCase { 1, 1, 12, "__" },
                                           // Outside the table: nothing rather than a neighbour's text.
                                           NoteCase { 0, 0, 13, "" }, NoteCase { 0, 0, 255, "" },
                                           NoteCase { 1, 2, 1, "" }, NoteCase { 1, 0xFFFFFFFF, 1, "" }));

struct LedCase
{
    float cents;
    std::vector<std::pair<int, float>> lit; // LED and brightness; every other LED is off
};

class TunerLeds : public ::testing::TestWithParam<LedCase>
{
};

TEST_P(TunerLeds, CurvesLightTheLedsOfTheDeviation)
{
    const auto c = GetParam();
    for (int led = 0; led < 9; ++led)
    {
        float expected = 0.0f;
        for (const auto& [which, brightness] : c.lit)
            if (which == led)
                expected = brightness;
        bool lit = !expected;
        const auto colour = ColorTunerComponent::getLedColor(led, c.cents, &lit);
        EXPECT_NEAR(colour.getFloatAlpha(), expected, 0.003f) << "LED " << led << " at " << c.cents;
        EXPECT_EQ(lit, expected != 0.0f) << "LED " << led << " at " << c.cents;
        if (expected != 0.0f)
        {
            EXPECT_EQ(colour.withAlpha(1.0f), led == 4 ? juce::Colour(170, 242, 0) : juce::Colour(255, 0, 0));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cents, TunerLeds,
                         ::testing::Values(LedCase { 0.0f, { { 4, 1.0f } } },
                                           LedCase { -3.0f, { { 3, 0.3f }, { 4, 1.0f } } },
                                           LedCase { 3.0f, { { 4, 1.0f }, { 5, 0.3f } } },
                                           LedCase { -10.0f, { { 3, 1.0f }, { 4, 0.3f } } },
                                           LedCase { -50.0f, { { 0, 0.6f } } },
                                           LedCase { 50.0f, { { 8, 0.6f } } },
                                           // Halves round away from zero.
                                           LedCase { -2.5f, { { 3, 0.3f }, { 4, 1.0f } } },
                                           LedCase { 2.5f, { { 4, 1.0f }, { 5, 0.3f } } },
                                           LedCase { 80.0f, {} }, LedCase { NAN, {} }));

TEST_F(Tuner, ColourReadingsFromThePedalMoveTheLeds)
{
    ConnectWithColourTuner(true);
    CountingTuner<ColorTunerComponent> view(*device);
    view.setBounds(0, 0, 560, 60);
    view.addToDesktop(0);
    view.setVisible(true);

    struct Step
    {
        uint8_t note;
        uint8_t cents;
        std::vector<std::pair<int, float>> lit;
    };
    const std::vector<Step> steps { { 7, 64, { { 4, 1.0f } } },
                                    { 3, CentsByte(-10), { { 3, 1.0f }, { 4, 0.3f } } },
                                    { 3, CentsByte(-50), { { 0, 0.6f } } },
                                    { 9, CentsByte(20), { { 5, 0.4f }, { 6, 1.0f } } } };
    for (const auto& step : steps)
    {
        const int before = view.paints.load();
        SendReading(step.note, step.cents);
        ASSERT_TRUE(WaitForReading(step.note, step.cents));
        ASSERT_TRUE(WaitFor([&] { return view.paints.load() > before; })) << "the reading repaints the view";
        const auto image = Render(view);
        for (int led = 0; led < 9; ++led)
        {
            float brightness = 0.0f;
            for (const auto& [which, b] : step.lit)
                brightness = which == led ? b : brightness;
            const auto colour = led == 4 ? juce::Colour(170, 242, 0) : juce::Colour(255, 0, 0);
            const auto expected = ColorTunerComponent::kLedBackground.overlaidWith(colour.withAlpha(brightness));
            EXPECT_TRUE(Near(LedPixel(image, led), expected)) << "LED " << led;
        }
    }
    view.removeFromDesktop();
}

// The tuner's window sleeps between readings (nothing else repaints it); the next reading
// shows on screen all the same.
TEST_F(Tuner, AReadingReachesTheScreenOfAWindowThatSleeps)
{
    ConnectWithColourTuner(true);
    ColorTunerComponent view(*device);
    view.setBounds(0, 0, 560, 60);
    view.addToDesktop(0);
    view.setVisible(true);
    const auto settled = QuietSeconds::WaitForOne(QuietSeconds::Quiet::NotPainting);
    ASSERT_TRUE(settled.foundQuiet) << settled.Describe();
    ASSERT_TRUE(Near(LedPixel(ScreenPixels::Grab(view), 4), ColorTunerComponent::kLedBackground));

    SendReading(7, 64);
    // A hang bound only: on an idle machine the reading shows within a frame.
    EXPECT_TRUE(WaitFor([&] { return !Near(LedPixel(ScreenPixels::Grab(view), 4), ColorTunerComponent::kLedBackground); }));
    view.removeFromDesktop();
}

TEST_F(Tuner, WithoutAValidReadingTheLedsShowTheirBackground)
{
    ConnectWithColourTuner(true);
    ColorTunerComponent view(*device);
    view.setBounds(0, 0, 560, 60);
    SendReading(4, 0); // 0 is no reading
    ASSERT_TRUE(WaitForReading(4, 0));
    const auto image = Render(view);
    for (int led = 0; led < 9; ++led)
        EXPECT_TRUE(Near(LedPixel(image, led), ColorTunerComponent::kLedBackground)) << "LED " << led;
}

namespace
{
// The regions of the black-and-white tuner's lights, at full scale.
struct BwRegions
{
    std::vector<juce::Rectangle<int>> lights; // 6 left bars, left, in-tune, right, 6 right bars
    juce::Rectangle<int> flatArrow;
    juce::Rectangle<int> sharpArrow;
};

BwRegions Regions()
{
    const auto rect = TW_IMAGE(Tuner_LED_Rect_ON_png);
    const auto left = TW_IMAGE(Tuner_LED_Left_ON_png);
    const auto inTune = TW_IMAGE(Tuner_InTune_ON_png);
    const auto right = TW_IMAGE(Tuner_LED_Right_ON_png);
    const auto sharp = TW_IMAGE(Tuner_Arrow_Sharp_ON_png);
    const auto flat = TW_IMAGE(Tuner_Arrow_Flat_ON_png);
    const int w = rect.getWidth();
    auto half = [](int x, int y, const juce::Image& image) {
        return juce::Rectangle<int>(x / 2, y / 2, image.getWidth() / 2, image.getHeight() / 2).reduced(2);
    };
    BwRegions r;
    for (int k = 0; k < 6; ++k)
        r.lights.push_back(half(10 + k * (w + 1), 0, rect));
    const int x0 = 6 * w + 16;
    r.lights.push_back(half(x0, 0, left));
    r.lights.push_back(half(x0 + left.getWidth() + 4, 0, inTune));
    const int x1 = x0 + left.getWidth() + inTune.getWidth() + 8;
    r.lights.push_back(half(x1, 0, right));
    const int x2 = x1 + right.getWidth() + 1;
    for (int k = 0; k < 6; ++k)
        r.lights.push_back(half(x2 + k * (w + 1), 0, rect));
    r.flatArrow = half(x0, 60, flat);
    r.sharpArrow = half(x2 - sharp.getWidth(), 60, sharp);
    return r;
}

bool Differs(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return true;
    return false;
}

struct BwCase
{
    const char* name;
    uint8_t position;
    uint8_t note;
    std::vector<int> lights; // indexes into BwRegions::lights that are on
    bool flatArrow;
    bool sharpArrow;
};

class BwTuner : public Tuner, public ::testing::WithParamInterface<BwCase>
{
};
} // namespace

TEST_P(BwTuner, PositionLightsItsLights)
{
    const auto c = GetParam();
    BuildDevice(false);
    BWTunerComponent view(*device);
    view.setBounds(0, 0, 560, 60);
    auto shown = [&](uint8_t position, uint8_t note) {
        device->globalData.tuner.tunerDataMsb.store(position);
        device->globalData.tuner.tunerDataLsb.store(note);
        return Render(view);
    };
    // Position 7 without a note lights the in-tune light alone: the reference.
    const auto reference = shown(7, 12);
    const auto image = shown(c.position, c.note);
    const auto regions = Regions();
    for (int i = 0; i < (int) regions.lights.size(); ++i)
    {
        const bool on = std::find(c.lights.begin(), c.lights.end(), i) != c.lights.end();
        EXPECT_EQ(Differs(image, reference, regions.lights[(size_t) i]), on != (i == 7)) << "light " << i;
    }
    EXPECT_EQ(Differs(image, reference, regions.flatArrow), c.flatArrow);
    EXPECT_EQ(Differs(image, reference, regions.sharpArrow), c.sharpArrow);
}

INSTANTIATE_TEST_SUITE_P(Positions, BwTuner,
                         ::testing::Values(BwCase { "in_tune", 7, 3, { 7 }, false, false },
                                           BwCase { "far_flat", 0, 3, { 0 }, true, false },
                                           BwCase { "flat_no_note", 0, 12, {}, false, false },
                                           BwCase { "left_led", 6, 3, { 6 }, true, false },
                                           BwCase { "right_led", 8, 3, { 8 }, false, true },
                                           BwCase { "sharp_no_note", 10, 12, {}, false, true },
                                           BwCase { "sharp", 10, 3, { 10 }, false, true },
                                           BwCase { "far_sharp", 14, 3, { 14 }, false, true },
                                           BwCase { "beyond", 20, 3, {}, false, true }),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{
// The black-and-white tuner's note label box, at full scale: centred under the in-tune light.
juce::Rectangle<int> BwNoteBox()
{
    const int x0 = 6 * TW_IMAGE(Tuner_LED_Rect_ON_png).getWidth() + 16;
    const int lights = TW_IMAGE(Tuner_LED_Left_ON_png).getWidth() + TW_IMAGE(Tuner_InTune_ON_png).getWidth()
                       + TW_IMAGE(Tuner_LED_Right_ON_png).getWidth() + 8;
    return { x0 / 2 + lights / 4 - 20, 28, 40, 24 };
}

// `blank` with `name` written into the note box as the tuner writes its label.
juce::Image WithNoteName(const juce::Image& blank, const juce::String& name)
{
    auto image = blank.createCopy();
    juce::Graphics g(image);
    g.setColour(juce::Colour(52, 59, 61));
    g.setFont(TonewrightLookAndFeel::GetAppFont(24.0f, juce::Font::bold));
    g.drawText(name, BwNoteBox(), juce::Justification::centred, false);
    return image;
}

bool SameImage(const juce::Image& a, const juce::Image& b)
{
    return !Differs(a, b, a.getBounds());
}
} // namespace

TEST_F(Tuner, BlackAndWhiteReadingsFromThePedalDrawTheNoteName)
{
    ConnectWithColourTuner(false);
    CountingTuner<BWTunerComponent> view(*device);
    view.setBounds(0, 0, 560, 60);
    view.addToDesktop(0);
    view.setVisible(true);

    auto shownAfter = [&](uint8_t note, uint8_t position) {
        const int before = view.paints.load();
        SendReading(note, position);
        EXPECT_TRUE(WaitForReading(note, position));
        EXPECT_TRUE(WaitFor([&] { return view.paints.load() > before; })) << "the reading repaints the view";
        return Render(view);
    };
    struct Case
    {
        uint8_t note;
        uint8_t position;
        const char* name;
        const char* other; // a name the view must not show
    };
    const Case cases[] = { { 0, 7, "A", "A#" }, { 11, 3, "G#", "G" }, { 4, 10, "C#", "C" }, { 12, 7, "__", "A" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Note 13 names nothing: the same lights without a label are the reference (at the
        // in-tune position "no note" lights what a note does).
        const auto blank = shownAfter(13, c.position);
        const auto image = shownAfter(c.note, c.position);
        const auto expected = WithNoteName(blank, c.name);
        ASSERT_FALSE(SameImage(expected, blank)) << "the reference shows text";
        EXPECT_TRUE(SameImage(image, expected)) << "the label is the expected text";
        EXPECT_TRUE(Differs(image, WithNoteName(blank, c.other), BwNoteBox()));
    }
    view.removeFromDesktop();
}

TEST_F(Tuner, ReadingsAfterTheViewWasDeletedNeverReachIt)
{
    ConnectWithColourTuner(true);
    std::atomic<bool> stop { false };
    // The pedal keeps sending readings while views come and go.
    std::thread readings([&] {
        uint8_t cents = 1;
        while (!stop.load())
        {
            pedal.SendNotice(PedalNotices::TunerNote(cents % 12));
            pedal.SendNotice(PedalNotices::TunerCents(cents));
            cents = (uint8_t) (cents % 120 + 1);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 20; ++round)
    {
        auto view = std::make_unique<CountingTuner<ColorTunerComponent>>(*device);
        view->setBounds(0, 0, 560, 60);
        view->addToDesktop(0);
        view->setVisible(true);
        const bool painted = WaitFor([&] { return view->paints.load() > 0; });
        EXPECT_TRUE(painted) << "round " << round;
        // Deleted with repaints posted and readings on their way.
        view.reset();
    }
    stop.store(true);
    readings.join();
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_TRUE(DispatchPending());
}
