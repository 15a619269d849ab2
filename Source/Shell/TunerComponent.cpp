/*
 * Draws the tuner in two forms, a strip of LED images and a row of nine coloured LEDs, from values
 * held by the device controller. A reading notice carries no data into the view: it only posts a
 * repaint, and the paint that follows calls read() once and draws everything from that one
 * Reading. Several notices may therefore end in one paint, which shows the newest values. Note
 * lookup, reading and the settings texts are shared by both forms, while each paint places its own
 * lights and arrows.
 */
#include "Shell/TunerComponent.h"

#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/MessageThreadPosts.h"

#include <cmath>
#include <vector>

// The three rows have equal length because NoteName checks the note against the first row's size.
// Empty entries are indices with no string in that row, and index 12 gives "__" in all three.
const std::array<std::array<const char*, 13>, 3> TunerComponent::skTunerNoteNames { {
    { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "__" },
    { "", "1", "2", "3", "4", "5", "6", "7", "", "", "", "", "__" },
    { "", "HC", "1", "2", "3", "4", "LB", "", "", "", "", "", "__" },
} };

// An unlit LED shows this colour, since the LED colour is laid over it with its brightness as
// alpha.
const juce::Colour ColorTunerComponent::kLedBackground(21, 33, 48);

// TW::Device() is dereferenced at once, so the device must exist before a view is built this way.
TunerComponent::TunerComponent() : TunerComponent(*TW::Device()) {}

TunerComponent::TunerComponent(TW& deviceToUse) : device(deviceToUse)
{
    // Registered in the body, when the listener member is already built and holds its pointer to
    // this view.
    device.AddListener(&listener);
}

TunerComponent::~TunerComponent()
{
    // Once this returns no reading reaches the view; a repaint it posted finds it gone.
    device.RemoveListener(&listener);
}

void TunerComponent::ReadingListener::TunerUpdated(TunerCmd command)
{
    if (command != kTunerReading)
        return;
    // The lambda holds its own copy of the SafePointer and tests it only when it runs on the
    // message thread, so it needs nothing from the listener by then.
    MessageThreadPosts::Post([target = view] {
        if (target != nullptr)
            target->repaint();
    });
}

juce::String TunerComponent::NoteName(uint8_t tunerType, uint32_t productKind, uint8_t noteIndex)
{
    // Widened to 64 bits before adding 1, so that the largest product kind cannot wrap round to
    // row 0. With a non-zero type, kind 0 gives row 1 and kind 1 gives row 2; kind 2 gives row 3,
    // which is outside the table and yields an empty name.
    const uint64_t row = tunerType == 0 ? 0 : uint64_t(productKind) + 1;
    if (row >= skTunerNoteNames.size() || noteIndex >= skTunerNoteNames[0].size())
        return {};
    return skTunerNoteNames[row][noteIndex];
}

TunerComponent::Reading TunerComponent::read() const
{
    const GlobalData global = device.GetGlobalData();
    Reading reading;
    reading.type = global.tuner.type;
    reading.flatSteps = global.tuner.flatSteps;
    reading.calibration = global.tuner.calibration;
    // The input thread stores these afresh; the copy above may be older than they are.
    reading.position = device.globalData.tuner.tunerDataMsb.load();
    reading.note = device.globalData.tuner.tunerDataLsb.load();
    // The cents are worked out in a local TunerData filled with the position just loaded, so that
    // they belong to the same position the Reading carries even if a newer one arrives meanwhile.
    TunerData cents;
    cents.colorTuner = global.tuner.colorTuner;
    cents.tunerDataMsb.store(reading.position);
    reading.cents = cents.GetTunerCents();
    reading.productKind = device.GetProductKind();
    return reading;
}

void TunerComponent::drawSettings(juce::Graphics& g, const Reading& reading, juce::Colour colour) const
{
    const int right = getX() + getWidth();
    g.setColour(colour);
    g.setFont(TonewrightLookAndFeel::GetAppFont(14.0f, juce::Font::bold));
    // The calibration is an offset from 435: a stored 5 is shown as 440.
    g.drawText(juce::String(435 + reading.calibration), right - 110, 32, 24, 16, juce::Justification::centred, false);
    if (reading.type != 0)
        g.drawText("x" + juce::String(reading.flatSteps), right - 36, 32, 16, 16, juce::Justification::centred, false);
}

void BWTunerComponent::paint(juce::Graphics& g)
{
    const Reading r = read();
    const int p = r.position;
    // Position 0 is a real place on the strip, the leftmost LED, so the position alone cannot tell
    // that there is no note. Without this test that LED and the flat arrow would light with
    // nothing played.
    const bool detected = r.note != 12;

    const auto rectOn = TW_IMAGE(Tuner_LED_Rect_ON_png);
    const auto rectOff = TW_IMAGE(Tuner_LED_Rect_OFF_png);
    const auto leftOn = TW_IMAGE(Tuner_LED_Left_ON_png);
    const auto leftOff = TW_IMAGE(Tuner_LED_Left_OFF_png);
    const auto inTuneOn = TW_IMAGE(Tuner_InTune_ON_png);
    const auto inTuneOff = TW_IMAGE(Tuner_InTune_OFF_png);
    const auto rightOn = TW_IMAGE(Tuner_LED_Right_ON_png);
    const auto rightOff = TW_IMAGE(Tuner_LED_Right_OFF_png);
    const int w = rectOn.getWidth();
    const int leftWidth = leftOn.getWidth();
    const int inTuneWidth = inTuneOn.getWidth();
    const int rightWidth = rightOn.getWidth();

    {
        // The images are stored at twice their size: drawn in half-scale coordinates.
        juce::Graphics::ScopedSaveState state(g);
        g.addTransform(juce::AffineTransform::scale(0.5f));
        for (int k = 0; k < 6; ++k)
            g.drawImageAt(detected && p == k ? rectOn : rectOff, 10 + k * (w + 1), 0);

        // Where the six left LEDs end: 10 + 6 * (w + 1).
        const int x0 = 6 * w + 16;
        g.drawImageAt(p == 6 ? leftOn : leftOff, x0, 0);
        g.drawImageAt(p <= 6 && detected ? TW_IMAGE(Tuner_Arrow_Flat_ON_png) : TW_IMAGE(Tuner_Arrow_Flat_OFF_png), x0, 60);
        g.drawImageAt(p == 7 ? inTuneOn : inTuneOff, x0 + leftWidth + 4, 0);

        const int x1 = x0 + leftWidth + inTuneWidth + 8;
        g.drawImageAt(p == 8 ? rightOn : rightOff, x1, 0);
        const int x2 = x1 + rightWidth + 1;
        const auto sharp = p >= 8 ? TW_IMAGE(Tuner_Arrow_Sharp_ON_png) : TW_IMAGE(Tuner_Arrow_Sharp_OFF_png);
        // Aligned by its right edge to where the right-hand LEDs begin, whatever the image's
        // width.
        g.drawImageAt(sharp, x2 - sharp.getWidth(), 60);

        // Positions 9 to 14 light these six, as 0 to 5 light the left ones; 6, 7 and 8 belong to
        // the three middle lights.
        for (int k = 0; k < 6; ++k)
            g.drawImageAt(detected && p == 9 + k ? rectOn : rectOff, x2 + k * (w + 1), 0);
        if (r.type != 0)
            g.drawImageAt(TW_IMAGE(Tuner_Flat_Sign_png), x2 + 6 * (w + 1) - 90, 54);
    }

    const juce::Colour ink(52, 59, 61);
    const int x0 = 6 * w + 16;
    g.setColour(ink);
    g.setFont(TonewrightLookAndFeel::GetAppFont(24.0f, juce::Font::bold));
    // The scaling has ended here, so image pixels are halved by hand. The middle group is its
    // three widths plus 8 of gaps; half of that is its centre and half again brings it to
    // component units, hence the division by 4. A group of 200 pixels has its centre 50 past x0 /
    // 2, and the 40-wide box starts 20 before that.
    g.drawText(NoteName(r.type, r.productKind, r.note), x0 / 2 + (leftWidth + inTuneWidth + rightWidth + 8) / 4 - 20, 28,
               40, 24, juce::Justification::centred, false);
    drawSettings(g, r, ink);
}

namespace
{
// Brightness by cents + 50, one curve per LED; 0 outside its run of values.
const std::array<std::array<float, 101>, 9>& ledCurves()
{
    // Built once, on first use. Neighbouring runs overlap so that the light glides from one LED to
    // the next: at -5 cents, index 45, LED 4 has 0.8 and LED 3 still 0.5. Start plus run length
    // must not exceed 101, as the copy below checks no bounds; the last run, 83 + 18, fills it
    // exactly.
    static const auto curves = [] {
        const std::array<int, 9> sequenceStartIndexes { 0, 10, 20, 30, 40, 53, 63, 73, 83 };
        const std::array<std::vector<float>, 9> runs { {
            { 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 1, 1, 1, 1, 0.8f, 0.8f, 0.8f, 0.6f, 0.6f, 0.6f, 0.4f, 0.4f },
            { 0.4f, 0.4f, 0.4f, 0.6f, 0.6f, 0.6f, 0.8f, 0.8f, 1, 1, 1, 1, 0.8f, 0.8f, 0.6f, 0.6f, 0.4f, 0.4f },
            { 0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1, 1, 1, 1, 1, 1, 0.8f, 0.8f, 0.6f, 0.6f, 0.4f, 0.4f },
            { 0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1, 1, 1, 1, 1, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f },
            { 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1, 1, 1, 1, 1, 1, 1, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f },
            { 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1, 1, 1, 1, 1, 0.8f, 0.8f, 0.6f, 0.6f, 0.4f, 0.4f },
            { 0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1, 1, 1, 1, 1, 1, 0.8f, 0.8f, 0.6f, 0.6f, 0.4f, 0.4f },
            { 0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1, 1, 1, 1, 1, 1, 0.6f, 0.6f, 0.6f, 0.4f, 0.4f, 0.4f },
            { 0.4f, 0.4f, 0.6f, 0.6f, 0.6f, 0.8f, 0.8f, 0.8f, 1, 1, 1, 1, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f },
        } };
        std::array<std::array<float, 101>, 9> built {};
        for (size_t led = 0; led < built.size(); ++led)
            for (size_t k = 0; k < runs[led].size(); ++k)
                built[led][size_t(sequenceStartIndexes[led]) + k] = runs[led][k];
        return built;
    }();
    return curves;
}
} // namespace

juce::Colour ColorTunerComponent::getLedColor(int led, float cents, bool* lit)
{
    // Cleared first, so that the early return for NaN or an LED out of range also reports unlit.
    if (lit != nullptr)
        *lit = false;
    if (std::isnan(cents) || led < 0 || led > 8)
        return juce::Colours::transparentBlack;
    const juce::Colour colour = led == 4 ? juce::Colour(170, 242, 0) : juce::Colour(255, 0, 0);
    const float index = std::round(cents) + 50.0f;
    // The range is tested on the float before it becomes an array index, as converting a negative
    // or huge float to size_t is undefined. Deviations that round to more than 50 cents either way
    // leave all the LEDs dark.
    const float brightness = index >= 0.0f && index <= 100.0f ? ledCurves()[size_t(led)][size_t(index)] : 0.0f;
    if (lit != nullptr)
        *lit = brightness != 0.0f;
    return colour.withAlpha(brightness);
}

void ColorTunerComponent::paint(juce::Graphics& g)
{
    const Reading r = read();
    const float c = r.cents;
    if (!std::isnan(c))
    {
        // Exactly 0 passes both tests below, so both arrows are drawn in their ON images. Any
        // other deviation draws just the arrow of its side, in the OFF image, and NaN draws
        // neither.
        const bool inTune = c == 0.0f;
        // Scaling comes before the translation, so x and y are component coordinates and are not
        // halved.
        const auto halfAt = [](float x, float y) { return juce::AffineTransform::scale(0.5f).translated(x, y); };
        if (c <= 0.0f)
            g.drawImageTransformed(inTune ? TW_IMAGE(TunerC_Arrow_Flat_ON_png) : TW_IMAGE(TunerC_Arrow_Flat_OFF_png),
                                   halfAt(190.0f, 30.0f));
        if (c >= 0.0f)
            g.drawImageTransformed(inTune ? TW_IMAGE(TunerC_Arrow_Sharp_ON_png) : TW_IMAGE(TunerC_Arrow_Sharp_OFF_png),
                                   halfAt(264.0f, 30.0f));
    }
    if (r.type != 0)
        g.drawImageTransformed(TW_IMAGE(TunerC_Flat_icon_lt_png), juce::AffineTransform::scale(0.5f).translated(420.0f, 27.0f));

    for (int led = 0; led < 9; ++led)
    {
        g.setColour(kLedBackground.overlaidWith(getLedColor(led, c)));
        // LEDs are 48 wide with gaps of 4. LED 4 starts at 208, which is also where the note
        // name's box stands below it.
        g.fillRect(52 * led, 2, 48, 24);
    }

    g.setColour(juce::Colours::white);
    g.setFont(TonewrightLookAndFeel::GetAppFont(24.0f, juce::Font::bold));
    g.drawText(NoteName(r.type, r.productKind, r.note), 208, 28, 48, 24, juce::Justification::centred, false);
    drawSettings(g, r, juce::Colour(225, 248, 255));
}
