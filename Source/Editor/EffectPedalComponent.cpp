/*
 * Shows one effect unit as a pedal with knobs, a footswitch and a display, and sends the user's
 * changes to the device. The constructor and UpdateParams fill uiEffect from the device, and
 * UpdateUI then carries it to the knobs and asks for a repaint, so fresh data shows after both
 * have run. Knobs work in fractions from 0 to 1, and the bounds functions convert between these
 * and device values for editing as well as painting. Sizes are given for a pedal 240 wide and
 * multiplied by the scale that resized stores, so layout must come before painting.
 */
#include "Editor/EffectPedalComponent.h"

#include "BinaryData.h"
#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"
#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Text/ReadingOrderLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace
{
const juce::Colour kBodyColour(54, 66, 80);
const juce::Colour kPedalLineColour(26, 30, 36);
const juce::Colour kLabelColour(203, 218, 222);
const juce::Colour kSelectedColour(247, 170, 103);
const juce::Colour kInkColour(52, 59, 61);

juce::Font AppFont(float height, bool bold)
{
    return TonewrightLookAndFeel::GetAppFont(height, bold ? juce::Font::bold : juce::Font::plain);
}

// Takes design coordinates and the scale s. Each of the four numbers is cut on its own: at a scale
// of 0.5 a y of 61 becomes 30.
juce::Rectangle<float> Box(double s, double x, double y, double w, double h)
{
    // Bounds are truncated to whole pixels, as the layout is.
    return { static_cast<float>(static_cast<int>(x * s)), static_cast<float>(static_cast<int>(y * s)),
             static_cast<float>(static_cast<int>(w * s)), static_cast<float>(static_cast<int>(h * s)) };
}

juce::Rectangle<int> IntBox(double s, double x, double y, double w, double h)
{
    // Box gives whole numbers already, so the rounding only changes the type.
    return Box(s, x, y, w, h).toNearestInt();
}

// A parameter with this name keeps its column but gets neither a visible knob nor a readout.
bool IsDummy(const UIParameter& parameter)
{
    return parameter.name == "Dummy";
}
} // namespace

const juce::Colour EffectPedalComponent::smDisplayBgColor(216, 247, 255);

// --- Mapping ---------------------------------------------------------------------------

double EffectPedalComponent::Bounds::Fraction() const
{
    // An empty or reversed range gives 0, which avoids a division by zero. A value outside the
    // range is held at the nearer end, so knobs and bars never leave their tracks.
    if (upper <= lower)
        return 0.0;
    const double f = static_cast<double>(value - lower) / static_cast<double>(upper - lower);
    return std::clamp(f, 0.0, 1.0);
}

// The reverse of Fraction, rounded to the nearest step. In a range of 0 to 50 the value 20 has the
// fraction 0.4, and 0.4 leads back to 20. A position that is not finite counts as 0.
int EffectPedalComponent::Bounds::ValueAt(double position) const
{
    const double p = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    return static_cast<int>(std::round(p * (upper - lower) + lower));
}

EffectPedalComponent::Bounds EffectPedalComponent::KnobBounds(const UIParameter& parameter, uint16_t tempo)
{
    Bounds b;
    // A tempo parameter takes its range and value from the global tempo rather than from the
    // parameter record, which is why callers pass the tempo in.
    if (parameter.isTempoParam != 0)
    {
        b.lower = kTempoLower;
        b.upper = kTempoUpper;
        b.value = tempo;
    }
    else
    {
        b.upper = parameter.info.maxValue;
        b.value = parameter.value;
    }
    return b;
}

// Differs from the knob when the parameter names an alternative maximum, so bar and knob can stand
// at different places for one value. With a value of 30, a maximum of 100 and an alternative of
// 60, the knob is at 0.3 and the bar at 0.5.
EffectPedalComponent::Bounds EffectPedalComponent::BarBounds(const UIParameter& parameter, uint16_t tempo)
{
    Bounds b = KnobBounds(parameter, tempo);
    if (parameter.isTempoParam == 0 && (parameter.info.flags & kAlternativeMaximum) != 0)
        b.upper = parameter.info.value2;
    return b;
}

// Gives the pixels of mouse travel for the whole range: 10 per step, up to 125. A range of 5 needs
// 50 pixels and a range of 100 needs 125, so short lists do not race past their few values.
// Without a range the result is still above zero.
int EffectPedalComponent::DragSensitivity(int range)
{
    if (range <= 0)
        return 125;
    return std::min(range * 10, 125);
}

bool EffectPedalComponent::NoteImage(int32_t code, juce::Image& image, juce::String& extra, uint8_t multiplier)
{
    // Cleared first, so the text of an earlier call cannot remain for codes that have none.
    extra = {};
    switch (code)
    {
        case 22: image = TW_IMAGE(Editor_Note_Thirtysecond_png); return true;
        case 23: image = TW_IMAGE(Editor_Note_Sixteenth_png); return true;
        case 24: image = TW_IMAGE(Editor_Note_Eigth_png); return true;
        case 25:
            image = TW_IMAGE(Editor_Note_Quarter_png);
            // The multiplier is used for this code alone. A multiplier of 2 gives the text x2, and
            // 0 gives no text.
            if (multiplier != 0)
                extra = "x" + juce::String(multiplier);
            return true;
        case 26: image = TW_IMAGE(Editor_Note_Half_png); return true;
        case 0x172E: image = TW_IMAGE(Editor_Note_Sixteenth_Dot_png); return true;
        case 0x182E: image = TW_IMAGE(Editor_Note_Eigth_Dot_png); return true;
        case 0x192E: image = TW_IMAGE(Editor_Note_Quarter_Dot_png); return true;
        case 0x1933:
            image = TW_IMAGE(Editor_Note_Quarter_png);
            extra = "3";
            return true;
        case 0x1A2E: image = TW_IMAGE(Editor_Note_Half_Dot_png); return true;
        case 0x1A33:
            image = TW_IMAGE(Editor_Note_Half_png);
            extra = "3";
            return true;
        default:
            // An unknown code leaves an invalid image and returns false, which makes
            // drawTempoDisplay draw nothing. This is reached while painting, so the warning can
            // appear again with each repaint.
            image = {};
            std::printf("Warning: Unknown note value (0x%X)!\n", static_cast<unsigned>(code));
            std::fflush(stdout);
            return false;
    }
}

juce::String EffectPedalComponent::NamePart(const juce::String& name, Type pedalType)
{
    // The left half gets the odd character: a name of 7 is split into 4 and 3. The two parts join
    // without gap or overlap, so the name reads on across both halves of a double pedal.
    const int half = (name.length() + 1) / 2;
    if (pedalType == DoubleLeft)
        return name.substring(0, half);
    if (pedalType == DoubleRight)
        return name.substring(half);
    return name;
}

juce::String EffectPedalComponent::LooperText(int32_t state, Type pedalType)
{
    switch (state)
    {
        case 4: return "PLAY";
        case 5: return "OVERDUB";
        case 6: return "FINISH";
        case 7: return "FADE OUT";
        // The one state whose text depends on the half: the left half of a double pedal offers
        // PLAY where the others say STOPPED. States not listed here read REC.
        case 8: return pedalType == DoubleLeft ? "PLAY" : "STOPPED";
        default: return "REC";
    }
}

// --- Life ------------------------------------------------------------------------------

EffectPedalComponent::EffectPedalComponent(DevicePatch*, int effect, int unit, Type pedalType, TW* d)
    : device(d != nullptr ? d : TW::Device()), effectIndex(effect), unitIndex(unit), type(pedalType)
{
    for (auto& knob : knobs)
    {
        // Knob values are always fractions; UpdateUI later sets the step that matches the range of
        // the parameter.
        knob.setRange(0.0, 1.0, 0.0);
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        knob.addListener(this);
        // Without this, turning the wheel over a pedal would change the parameter and send it to
        // the device.
        knob.setScrollWheelEnabled(false);
        addAndMakeVisible(knob);
    }
    const auto released = TW_IMAGE(Pedal_Switch_OFF_png);
    footswitch.setImages(released, released, TW_IMAGE(Pedal_Switch_ON_png), released);
    // The click comes with the press instead of the release, so the device hears the press at
    // once. FootswitchButton needs this to tell a mouse click from other clicks.
    footswitch.setTriggeredOnMouseDown(true);
    footswitch.addListener(this);
    footswitch.onRelease = [this] { releaseFootswitch(); };
    addAndMakeVisible(footswitch);
    // The right half of a double pedal has no TYPE button, just as drawBackground leaves out its
    // label.
    if (type != DoubleRight)
    {
        typeButton.addListener(this);
        addAndMakeVisible(typeButton);
    }
    // Has to come before UpdateUI, which reads the parameters and flags this call fills in.
    device->UpdateEffect(uiEffect, static_cast<unsigned>(unitIndex), -1);
    UpdateUI();
}

EffectPedalComponent::~EffectPedalComponent()
{
    // A pedal rebuilt while its footswitch is held gets no mouse-up: the pedal must not
    // stay pressed.
    if (footswitch.takePendingPress())
        device->SetFootswitch(static_cast<uint8_t>(unitIndex), TW::kFootswitchReleased, uiEffect.category, true);
    stopTimer();
    for (auto& knob : knobs)
        knob.removeListener(this);
    footswitch.removeListener(this);
    typeButton.removeListener(this);
}

// Refreshes the data alone. Knob positions and the picture stay as they are until UpdateUI is
// called.
void EffectPedalComponent::UpdateParams(DevicePatch*)
{
    device->UpdateEffect(uiEffect, static_cast<unsigned>(unitIndex), -1);
}

uint16_t EffectPedalComponent::globalTempo() const
{
    return device->GetGlobalData().tempo;
}

void EffectPedalComponent::UpdateUI()
{
    // While a knob is being dragged the knobs are left alone, so an update cannot pull one from
    // under the mouse. The repaint below still happens and shows the new value.
    if (dragging.load() == 0)
    {
        const uint16_t tempo = globalTempo();
        // The effect may have fewer or more parameters than there are knobs, so only the pairs
        // that exist are set.
        const size_t count = std::min<size_t>(uiEffect.parameters.size(), knobs.size());
        for (size_t k = 0; k < count; ++k)
        {
            const UIParameter& parameter = uiEffect.parameters[k];
            auto& knob = knobs[k];
            const Bounds b = KnobBounds(parameter, tempo);
            const int range = b.upper - b.lower;
            // One step of the parameter is one step of the knob: a range of 50 gives an interval
            // of 0.02. Without a range the interval is 0, which means continuous.
            knob.setRange(0.0, 1.0, range > 0 ? 1.0 / range : 0.0);
            knob.setVisible(!IsDummy(parameter));
            // The same condition as in drawReadout, so a knob is marked as symmetric exactly where
            // the readout is drawn in EQ style. The skew factor of 1 keeps the scale linear.
            const bool bipolar = (uiEffect.flags & kEqStyle) != 0 && (parameter.info.flags & kNotEqParameter) == 0;
            knob.setSkewFactor(1.0, bipolar);
            knob.setVelocityModeParameters(0.5, 0, 0.0, true, juce::ModifierKeys::ctrlAltCommandModifiers);
            knob.setMouseDragSensitivity(DragSensitivity(range));
            // Must stay silent. A notification would run ChangeParam, which sends the value back
            // to the device and calls UpdateUI again.
            knob.setValue(b.Fraction(), juce::dontSendNotification);
        }
        footswitch.setVisible(uiEffect.valid != 0);
    }
    repaint();
}

// Ends a knob drag from code by giving each knob a mouse-up that has no button held. A running
// drag then finishes through sliderDragEnded, which sends the last value and lets UpdateUI set the
// knobs again.
void EffectPedalComponent::CancelParamEdits()
{
    const auto mods = juce::ModifierKeys::getCurrentModifiers().withoutMouseButtons();
    const auto now = juce::Time::getCurrentTime();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (auto& knob : knobs)
    {
        const juce::MouseEvent up(source, {}, mods, juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &knob,
                                  &knob, now, {}, now, 1, false);
        knob.mouseUp(up);
    }
}

// --- Knobs -----------------------------------------------------------------------------

void EffectPedalComponent::ChangeParam(juce::Slider* slider)
{
    // The position of the knob in the array is also the index of its parameter. A knob beyond the
    // end of the parameter list sends nothing.
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        if (slider != &knobs[k] || k >= uiEffect.parameters.size())
            continue;
        UIParameter& parameter = uiEffect.parameters[k];
        const Bounds b = KnobBounds(parameter, globalTempo());
        // Turns the fraction into a device value within the parameter's own bounds; for the tempo
        // these are the global tempo limits.
        const int n = b.ValueAt(slider->getValue());
        if (parameter.isTempoParam != 0)
        {
            // The tempo belongs to the global data, so it is sent there and not to the patch. The
            // readout text is set here as well, so it shows the new number without another
            // UpdateParams.
            device->SetGlobalParam(2, static_cast<uint32_t>(n));
            parameter.valueText = std::to_string(n);
        }
        else
        {
            // The local copy goes through the controller, which owns the list; a unit or
            // parameter outside the records is only sent.
            if (effectIndex >= 0 && effectIndex <= 0xFF)
                device->SetSelectedUnitParam(static_cast<uint8_t>(effectIndex), parameter.paramNumber,
                                             static_cast<uint32_t>(n));
            device->ChangePatchParam(static_cast<uint8_t>(effectIndex), parameter.paramNumber, static_cast<uint32_t>(n));
            // Keeps the local record in step, because the next UpdateUI works out the knob
            // position and the bar from it.
            parameter.value = static_cast<uint32_t>(n);
        }
        UpdateUI();
        break;
    }
    // For these effects the looper or PLAY display would hide the readouts, so an edit shows the
    // readouts for kReadoutMs instead. Each further change starts the time again, and
    // timerCallback brings the display back.
    const uint32_t flags = uiEffect.flags;
    if ((flags & kLooperEffect) != 0 || ((flags & kPlayBox) != 0 && uiEffect.on != 0))
    {
        showParams = 1;
        startTimer(kReadoutMs);
    }
}

void EffectPedalComponent::sliderValueChanged(juce::Slider* slider)
{
    ChangeParam(slider);
}

void EffectPedalComponent::sliderDragStarted(juce::Slider*)
{
    dragging.exchange(1);
}

// The last value is sent while the drag flag is still set, so the UpdateUI inside ChangeParam
// repaints without touching the knobs. Once the flag is cleared, later updates may set them again.
void EffectPedalComponent::sliderDragEnded(juce::Slider* slider)
{
    ChangeParam(slider);
    dragging.exchange(0);
}

void EffectPedalComponent::timerCallback()
{
    // The timer repeats by nature, so it is stopped here to fire once per edit.
    stopTimer();
    showParams = 0;
    repaint();
}

// --- Footswitch and TYPE ---------------------------------------------------------------

void EffectPedalComponent::buttonClicked(juce::Button* button)
{
    if (button == &typeButton)
    {
        // The pedal does not choose a new effect itself. It tells its change listeners, which hear
        // of it asynchronously.
        sendChangeMessage();
        return;
    }
    if (button != &footswitch)
        return;
    // The press goes out now; its release when the mouse button comes up (see
    // FootswitchButton), whatever the mouse did meanwhile.
    const auto slot = static_cast<uint8_t>(unitIndex);
    const double now = Timings::NowMs();
    // The time runs from the last single press, and a double press does not move it. Two quick
    // presses after a single one therefore both go out as pressed twice if they fall within
    // kDoublePressMs of it.
    if (now - lastPressTime < kDoublePressMs)
    {
        device->SetFootswitch(slot, TW::kFootswitchPressedTwice, uiEffect.category, true);
    }
    else
    {
        device->SetFootswitch(slot, TW::kFootswitchPressed, uiEffect.category, true);
        repaint();
        lastPressTime = now;
    }
    // A click by key or program has no mouse-up to follow, so its release is sent straight after
    // the press. For a mouse click onRelease sends it later.
    if (!footswitch.clickedByMouse())
        releaseFootswitch();
}

void EffectPedalComponent::releaseFootswitch()
{
    device->SetFootswitch(static_cast<uint8_t>(unitIndex), TW::kFootswitchReleased, uiEffect.category, true);
    repaint();
}

void FootswitchButton::mouseDown(const juce::MouseEvent& e)
{
    // The button fires within its own mouse-down; any other click (a key, a program) has
    // no mouse-up of this button to come, whatever buttons the mouse holds elsewhere.
    inMouseDown = true;
    QsImageButton::mouseDown(e);
    inMouseDown = false;
}

void FootswitchButton::clicked(const juce::ModifierKeys& modifiers)
{
    // Settled before the listeners are called, so buttonClicked already knows whether a mouse-up
    // will follow.
    byMouse = inMouseDown;
    QsImageButton::clicked(modifiers);
}

void FootswitchButton::mouseUp(const juce::MouseEvent& e)
{
    QsImageButton::mouseUp(e);
    // Only the press that this mouse button made is released.
    if (takePendingPress() && onRelease != nullptr)
        onRelease();
}

// --- Layout ----------------------------------------------------------------------------

void EffectPedalComponent::resized()
{
    const int w = getWidth();
    // The width alone sets the scale, and heights follow from it. At a width of 120 the scale is
    // 0.5, the knobs are 27 wide and 52 from the top, and knob k starts at 4 + 29k.
    const double s = w / 240.0;
    scale = s;
    const auto knobSize = static_cast<int>(54 * s);
    const auto top = static_cast<int>(104 * s);
    const auto left = static_cast<int>(8 * s);
    const auto step = static_cast<int>((w - 8 * s) * 0.25);
    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k].setBounds(left + static_cast<int>(k) * step, top, knobSize, knobSize);
    footswitch.setBounds(static_cast<int>(w / 2 - 26 * s), static_cast<int>(206 * s), static_cast<int>(52 * s),
                         static_cast<int>(52 * s));
    // Covers both the TYPE label and the four short lines beside it that drawBackground paints, so
    // a click on either reaches the button.
    typeButton.setBounds(IntBox(s, 100, 3, 60, 16));
}

// --- Painting --------------------------------------------------------------------------

bool EffectPedalComponent::showsLooperDisplay() const
{
    // The left half of a double pedal shows the looper display in each state, the other types once
    // the state is above 2. A recent knob edit hides it in favour of the readouts.
    return (uiEffect.flags & kLooperEffect) != 0 && (uiEffect.looperState > 2 || type == DoubleLeft)
           && showParams == 0;
}

bool EffectPedalComponent::showsPlayDisplay() const
{
    return (uiEffect.flags & kPlayBox) != 0 && uiEffect.on != 0 && showParams == 0;
}

void EffectPedalComponent::drawImage(juce::Graphics& g, const juce::Image& image, float x, float y,
                                     float imageScale) const
{
    // Scaling comes first and the shift second, so x and y are pixels of the pedal and are not
    // scaled again. An invalid image is skipped.
    if (image.isValid())
        g.drawImageTransformed(image, juce::AffineTransform::scale(imageScale).translated(x, y));
}

void EffectPedalComponent::paint(juce::Graphics& g)
{
    const double s = scale;
    const float half = static_cast<float>(0.5 * s);
    const int w = getWidth();
    drawBackground(g);

    if (uiEffect.valid != 0)
    {
        // One unit drives both halves of a double pedal, and the right half has its own on state.
        const uint8_t lit = type == DoubleRight ? uiEffect.secondOn : uiEffect.on;
        drawImage(g, lit != 0 ? TW_IMAGE(Pedal_LED_ON_png) : TW_IMAGE(Pedal_LED_OFF_png),
                  static_cast<float>(w / 2 - 12 * s), static_cast<float>(174 * s), half);
    }

    const uint32_t flags = uiEffect.flags;
    // These cases replace the name and the readouts, so nothing below runs for them. Background
    // and LED are already drawn.
    if ((flags & kSpecialCases) != 0)
    {
        drawSpecialCases(g);
        return;
    }

    const juce::String name = juce::String::fromUTF8(uiEffect.name.c_str());
    if ((flags & kOutputUnit) != 0)
    {
        drawImage(g, TW_IMAGE(OutputVP_icon_png), static_cast<float>(40 * s), static_cast<float>(56 * s),
                  static_cast<float>(s));
        g.setFont(AppFont(static_cast<float>(24 * s), true));
        g.setColour(kInkColour);
        g.drawText(name, Box(s, 48, 60, 164, 24), juce::Justification::centred, true);
        return;
    }

    // Name plate and name.
    if (type == Single)
        drawImage(g, TW_IMAGE(Pedal_Name_BG_png), static_cast<float>(104 * s), static_cast<float>(42 * s), half);
    else if (type == DoubleLeft)
        drawImage(g, TW_IMAGE(Pedal_Double_NameL_BG_png), static_cast<float>(104 * s), static_cast<float>(42 * s),
                  half);
    else
    {
        drawImage(g, TW_IMAGE(Pedal_Double_NameR_BG_png), static_cast<float>(16 * s), static_cast<float>(42 * s),
                  half);
        if ((flags & kABSides) != 0)
        {
            g.setFont(AppFont(static_cast<float>(15 * s), true));
            g.setColour(kInkColour);
            g.drawText(uiEffect.secondOff != 0 ? "A" : "B", Box(s, 190, 42, 20, 16), juce::Justification::centred, true);
        }
    }
    g.setFont(AppFont(static_cast<float>(15 * s), true));
    g.setColour(smDisplayBgColor);
    // Each half draws its part of the name towards the shared edge, the left box starting at 110
    // and the right one at 32.
    g.drawText(NamePart(name, type), Box(s, type == DoubleRight ? 32 : 110, 42, 96, 16), juce::Justification::centred,
               true);
    if (type != DoubleRight)
    {
        g.setFont(AppFont(static_cast<float>(14 * s), true));
        g.setColour(kInkColour);
        g.drawText("[" + juce::String::fromUTF8(uiEffect.categoryName.c_str()) + "]", Box(s, 10, 42, 96, 15),
                   juce::Justification::centred, true);
    }

    // Looper and PLAY displays take the place of the readouts, the looper first when an effect has
    // both flags. Both give way while showParams is set.
    if (showsLooperDisplay())
    {
        drawLooper(g);
        return;
    }
    if (showsPlayDisplay())
    {
        g.setFont(AppFont(static_cast<float>(30 * s), true));
        const auto box = Box(s, 40, 62, 164, 37);
        g.drawText("PLAY", box, juce::Justification::centred, true);
        g.drawRect(box, static_cast<float>(4 * s));
        return;
    }

    const uint16_t tempo = globalTempo();
    for (size_t k = 0; k < uiEffect.parameters.size(); ++k)
    {
        const UIParameter& parameter = uiEffect.parameters[k];
        // Skipping leaves k counting, so the parameters after it stay in line with their knobs.
        if (IsDummy(parameter))
            continue;
        // Four columns share the width after a margin of 16. At full size they start at 16, 72,
        // 128 and 184, and a readout 42 wide in the last one ends at 226, inside the display.
        const auto x = static_cast<int>(16 * s + static_cast<double>(k) * (w - 16 * s) * 0.25);
        juce::Graphics::ScopedSaveState state(g);
        // drawReadout then draws from x = 0 for each column. The saved state takes the shift back
        // before the next one.
        g.setOrigin(x, 0);
        drawReadout(g, parameter, tempo);
    }
}

void EffectPedalComponent::drawBackground(juce::Graphics& g)
{
    const double s = scale;
    const int w = getWidth();
    g.setColour(kBodyColour);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(static_cast<int>(168 * s)), 4.0f);
    // The lower panel sits behind the footswitch and, like it, appears only for a valid effect.
    if (uiEffect.valid != 0)
        g.fillRoundedRectangle(Box(s, 25, 204, 190, 48), static_cast<float>(4 * s));
    g.setColour(smDisplayBgColor);
    g.fillRoundedRectangle(Box(s, 10, 36, 220, 66), 4.0f);
    g.setColour(kPedalLineColour);
    g.drawLine(0.0f, static_cast<float>(22 * s), static_cast<float>(w), static_cast<float>(22 * s),
               static_cast<float>(3 * s));

    const auto label = selected.load() != 0 ? kSelectedColour : kLabelColour;
    g.setColour(label);
    g.setFont(AppFont(static_cast<float>(15 * s), true));
    // Units count from 0 in the code and from 1 on the pedal.
    g.drawText(juce::String(unitIndex + 1), Box(s, 8, 3, 16, 16), juce::Justification::centred, true);
    if (type == DoubleRight)
        return;
    // Scales design coordinates without cutting them to whole pixels, unlike Box.
    const auto line = [&](double x1, double y1, double x2, double y2) {
        g.drawLine(static_cast<float>(x1 * s), static_cast<float>(y1 * s), static_cast<float>(x2 * s),
                   static_cast<float>(y2 * s), 1.0f);
    };
    line(32, 10, 92, 10);
    g.drawText(TRANS("TYPE"), Box(s, 100, 3, 40, 16), juce::Justification::centred, true);
    line(164, 10, 220, 10);
    for (const double y : { 8.0, 10.0, 12.0, 14.0 })
        line(144, y, 156, y);
}

// Called when one of the special flags is set. The order decides which message wins: an empty unit
// first, then a missing effect, and what remains is shown as a process overflow with the name of
// the effect.
void EffectPedalComponent::drawSpecialCases(juce::Graphics& g)
{
    const double s = scale;
    const float half = static_cast<float>(0.5 * s);
    const uint32_t flags = uiEffect.flags;
    if ((flags & kEmptyUnit) != 0)
    {
        drawImage(g, TW_IMAGE(Pedal_Bypassed_BG_png), static_cast<float>(18 * s), static_cast<float>(56 * s), half);
        return;
    }
    g.setColour(kInkColour);
    g.drawRect(Box(s, 14, 40, 212, 58), static_cast<float>(4 * s));
    g.setFont(AppFont(static_cast<float>(15 * s), true));
    if ((flags & kMissingEffect) != 0)
    {
        drawImage(g, TW_IMAGE(Pedal_MissingFx_Icon_png), static_cast<float>(26 * s), static_cast<float>(54 * s), half);
        TextDirection::DrawFittedText(g, TRANS("MISSING EFFECT\nNOT FOUND"), IntBox(s, 52, 54, 160, 30),
                                      juce::Justification::centred, 2);
        return;
    }
    drawImage(g, TW_IMAGE(Pedal_Warning_Icon_png), static_cast<float>(20 * s), static_cast<float>(48 * s), half);
    g.drawText(juce::String::fromUTF8(uiEffect.name.c_str()), Box(s, 52, 48, 160, 16), juce::Justification::centred,
               true);
    TextDirection::DrawFittedText(g, TRANS("PROCESS OVERFLOW CHANGE EFFECT"), IntBox(s, 52, 64, 160, 30),
                                  juce::Justification::centred, 2);
}

void EffectPedalComponent::drawLooper(juce::Graphics& g)
{
    const double s = scale;
    const float half = static_cast<float>(0.5 * s);
    const int32_t state = uiEffect.looperState;
    const auto arrow = TW_IMAGE(Looper_Switch_Arrow_Icon_png);
    g.setColour(kInkColour);
    // The right half shows the same STOP and CLEAR hints in every state, CLEAR marked with HOLD,
    // and is finished here.
    if (type == DoubleRight)
    {
        g.setFont(AppFont(static_cast<float>(24 * s), true));
        g.drawText("STOP", Box(s, 42, 72, 80, 20), juce::Justification::centredLeft, true);
        g.drawText("CLEAR", Box(s, 146, 72, 80, 20), juce::Justification::centredLeft, true);
        drawImage(g, arrow, static_cast<float>(16 * s), static_cast<float>(74 * s), half);
        drawImage(g, TW_IMAGE(Looper_Switch_Icon_png), static_cast<float>(120 * s), static_cast<float>(85 * s), half);
        g.setFont(AppFont(static_cast<float>(10 * s), false));
        g.fillRect(Box(s, 114, 68, 26, 12));
        g.setColour(smDisplayBgColor);
        g.drawFittedText("HOLD", IntBox(s, 114, 68, 26, 12), juce::Justification::centred, 1);
        return;
    }
    g.setFont(AppFont(static_cast<float>(30 * s), true));
    // A single pedal starts the box at 16 instead of 40, so it ends at 180 and leaves room for the
    // second column at 188.
    const auto box = Box(s, type == Single ? 16 : 40, 62, 164, 37);
    g.drawText(LooperText(state, type), box, juce::Justification::centred, true);
    // An arrow marks what a press would start, a frame what is going on now. State 8 on the left
    // half reads PLAY and so gets the arrow, while on a single pedal it reads STOPPED and gets the
    // frame.
    if (state < 3 || (state == 8 && type == DoubleLeft))
        drawImage(g, arrow, static_cast<float>(70 * s), static_cast<float>(68 * s), half);
    else
        g.drawRect(box, static_cast<float>(4 * s));
    // On a double pedal the right half carries the stop and clear hints, so the left half ends
    // here.
    if (type != Single)
        return;
    drawImage(g, arrow, static_cast<float>(192 * s), static_cast<float>(74 * s), half);
    g.setFont(AppFont(static_cast<float>(13 * s), false));
    // Once stopped, the second column offers CLEAR with HOLD; in the other states it offers STOP.
    if (state == 8)
    {
        g.drawText("CLEAR", Box(s, 188, 62, 40, 12), juce::Justification::centred, true);
        g.setFont(AppFont(static_cast<float>(10 * s), false));
        g.fillRect(Box(s, 208, 80, 20, 12));
        g.setColour(smDisplayBgColor);
        g.drawFittedText("HOLD", IntBox(s, 208, 80, 20, 12), juce::Justification::centred, 1, 0.5f);
    }
    else
    {
        g.drawText("STOP", Box(s, 188, 62, 40, 12), juce::Justification::centred, true);
        drawImage(g, arrow, static_cast<float>(212 * s), static_cast<float>(74 * s), half);
    }
}

void EffectPedalComponent::drawReadout(juce::Graphics& g, const UIParameter& parameter, uint16_t tempo)
{
    const double s = scale;
    const juce::String name = juce::String::fromUTF8(parameter.name.c_str());
    const juce::String valueText = juce::String::fromUTF8(parameter.valueText.c_str());
    g.setFont(AppFont(static_cast<float>(13 * s), false));
    g.setColour(kInkColour);

    const bool eqStyle = (uiEffect.flags & kEqStyle) != 0 && (parameter.info.flags & kNotEqParameter) == 0;
    if (eqStyle)
    {
        drawEqParamDisplay(g, parameter, tempo);
        // The EQ slider leaves the light display colour set, in which the texts would vanish
        // against the background.
        g.setColour(kInkColour);
        g.setFont(AppFont(static_cast<float>(13 * s), false));
        // Name and value use 0.7 of the column, about 29, because the slider starts at 31.
        g.drawFittedText(name, IntBox(s, 0, 61, 0.7 * 42, 11), juce::Justification::centredRight, 1);
        g.drawFittedText(valueText, IntBox(s, 0, 88, 0.7 * 42, 11), juce::Justification::centredRight, 1);
        return;
    }

    // The first match decides the middle of the readout: a note picture, then a value that is
    // plain text, then a bar with its text. A parameter with a note code shows no value text.
    if (parameter.noteCode != 0)
    {
        drawTempoDisplay(g, parameter);
    }
    else if (parameter.attrA != 0)
    {
        // A value that is only a text.
        g.setFont(AppFont(static_cast<float>(14 * s), true));
        g.drawFittedText(valueText, IntBox(s, 0, 88, 42, 11), juce::Justification::centred, 1, 0.6f);
    }
    else
    {
        const auto bar = Box(s, 0, 74, 42, 10);
        g.drawRect(bar, 1.0f);
        const double f = BarBounds(parameter, tempo).Fraction();
        // The fill follows the fraction: at full size 0.5 fills 21 of the 42 pixels.
        g.fillRect(bar.withWidth(static_cast<float>(42 * s * f)));
        g.setFont(AppFont(static_cast<float>(13 * s), false));
        g.drawFittedText(valueText, IntBox(s, 0, 88, 42, 11), juce::Justification::centred, 1, 0.6f);
    }

    // The branches above may have changed the font, so font and colour are set again before the
    // name.
    g.setFont(AppFont(static_cast<float>(13 * s), false));
    g.setColour(kInkColour);
    auto nameBox = IntBox(s, 0, 61, 42, 11);
    if (parameter.attrC != 0)
    {
        // A parameter the expression pedal moves.
        const auto pBox = Box(s, 0, 61 - 1, 10, 11);
        g.fillRect(pBox);
        g.setColour(smDisplayBgColor);
        g.drawText("P", pBox, juce::Justification::centred, true);
        g.setColour(kInkColour);
        // The P takes 10 of the 42 pixels, and the name moves over into the other 32.
        nameBox = IntBox(s, 10, 61, 32, 11);
    }
    // Shows the name inverted, light text on a dark field.
    if (parameter.attrB != 0)
    {
        g.fillRect(Box(s, 0, 61 - 1, 42, 11));
        g.setColour(smDisplayBgColor);
    }
    g.drawFittedText(name, nameBox, juce::Justification::centred, 1, 0.6f);
}

void EffectPedalComponent::drawEqParamDisplay(juce::Graphics& g, const UIParameter& parameter, uint16_t tempo)
{
    const double s = scale;
    const auto fs = static_cast<float>(s);
    g.setColour(kInkColour);
    g.fillRect(Box(s, 32, 62, 6, 35));
    // Five ticks divide the track into quarters; at full size they are 8.75 apart, from 62 to 97.
    for (int i = 0; i <= 4; ++i)
    {
        const auto y = static_cast<float>(62 * s + i * 35 * s / 4);
        g.drawLine(static_cast<float>(31 * s), y, static_cast<float>(39 * s), y, 2.0f * fs);
    }
    // Uses the knob bounds, so the slider stands where the knob does and ignores an alternative
    // maximum.
    const double f = KnobBounds(parameter, tempo).Fraction();
    // The handle is 6 high, so its top travels 29 of the 35 and stays within the track. At full
    // size a fraction of 1 puts it at 62, 0.5 at 76.5 and 0 at 91, where its lower edge meets the
    // end at 97.
    const double y = 62 * s + (35 * s - 6 * s) * (1.0 - f);
    g.drawRect(juce::Rectangle<float>(static_cast<float>(31 * s), static_cast<float>(y), static_cast<float>(10 * s),
                                      static_cast<float>(6 * s)),
               fs);
    // A light frame one unit inside the dark one sets the handle apart from the track behind it.
    g.setColour(smDisplayBgColor);
    g.drawRect(juce::Rectangle<float>(static_cast<float>(32 * s), static_cast<float>(y + s), static_cast<float>(8 * s),
                                      static_cast<float>(4 * s)),
               fs);
}

void EffectPedalComponent::drawTempoDisplay(juce::Graphics& g, const UIParameter& parameter)
{
    const double s = scale;
    juce::Image image;
    juce::String extra;
    // For an unknown code the picture is left out, and drawReadout still adds the name below.
    if (!NoteImage(parameter.noteCode, image, extra, parameter.noteMultiplier))
        return;
    drawImage(g, image, static_cast<float>(12 * s), static_cast<float>(74 * s), static_cast<float>(0.5 * s));
    if (extra.isEmpty())
        return;
    g.setFont(AppFont(static_cast<float>(16 * s), false));
    // The 3 sits centred close to the note, while a multiplier such as x12 needs the wider box and
    // starts at its left edge.
    if (extra == "3")
        g.drawText(extra, Box(s, 28, 78, 16, 16), juce::Justification::centred, true);
    else
        g.drawText(extra, Box(s, 28, 78, 30, 16), juce::Justification::centredLeft, true);
}
