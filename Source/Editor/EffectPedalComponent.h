#pragma once

#include "Device/TonewrightDeviceDefines.h"
#include "Shell/QsImageButton.h"
#include "Shell/TWTransparentButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

class TW;
class DevicePatch;

// The pedal's footswitch. It fires on mouse-down; `onRelease` is called when the mouse
// button of that press comes up, wherever the mouse is then, so a press always ends.
class FootswitchButton : public QsImageButton
{
public:
    using QsImageButton::QsImageButton;

    // Whether the last click came from a press of this button by the mouse: a click of the
    // keyboard (or of a program) has no release of its own to wait for, even while a mouse
    // button is held elsewhere.
    bool clickedByMouse() const { return byMouse; }
    // Ends a mouse press whose release has not come yet; true when there was one. Its
    // mouse-up, should it still come, then releases nothing.
    bool takePendingPress() { return std::exchange(byMouse, false); }

    std::function<void()> onRelease;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

protected:
    void clicked(const juce::ModifierKeys& modifiers) override;

private:
    bool byMouse = false;
    bool inMouseDown = false;
};

// One unit slot of the edited patch drawn as a stomp-box: slot number and TYPE control, a
// display with the effect's name and up to four read-outs, four knobs, an LED and a
// footswitch. Knob moves and footswitch presses go to the controller; a click on TYPE is
// announced as a change message, which the Editor page answers with the effect picker.
// Everything here runs on the message thread.
class EffectPedalComponent : public juce::Component,
                             public juce::Button::Listener,
                             public juce::Slider::Listener,
                             public juce::Timer,
                             public juce::ChangeBroadcaster
{
public:
    enum Type
    {
        Single = 0,
        DoubleLeft = 1,  // first slot of an effect that takes two
        DoubleRight = 2, // its second slot; it has no TYPE control
    };

    // Bits of UIEffect::flags as the pedal reads them.
    enum EffectFlags : uint32_t
    {
        kEmptyUnit = 0x1,
        kOverLimitA = 0x4,
        kOverLimitB = 0x8,
        kMissingEffect = 0x10,
        kPlayBox = 0x20,
        kEqStyle = 0x40,
        kLooperEffect = 0x80,
        kABSides = 0x100,
        kPedalResourcesTaken = 0x200,
        kOutputUnit = 0x400,
        kSpecialCases = 0x21d,
    };
    // Parameter flags that keep a parameter of an EQ-style effect a plain knob.
    static constexpr uint32_t kNotEqParameter = 0x78000;
    // Parameter flag: the bar's upper bound is the alternative maximum.
    static constexpr uint32_t kAlternativeMaximum = 0x8;
    static constexpr int kTempoLower = 40;
    static constexpr int kTempoUpper = 250;
    static constexpr int kReadoutMs = 2000;
    // A press of the footswitch less than this many milliseconds after the last single press
    // is a double press.
    static constexpr double kDoublePressMs = 500;

    static const juce::Colour smDisplayBgColor;

    // The patch is not kept. A null device means TW::Device().
    EffectPedalComponent(DevicePatch* patch, int effectIndex, int unitIndex, Type type, TW* device = nullptr);
    ~EffectPedalComponent() override;

    void UpdateParams(DevicePatch* patch);
    void UpdateUI();
    // Ends a knob drag in progress, as when the device changed the unit under it.
    void CancelParamEdits();
    void ChangeParam(juce::Slider* slider);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void timerCallback() override;

    // The bounds one knob and one read-out work in: tempo parameters 40 to 250 with the
    // global tempo as value, others 0 to their maximum (for the bar, the alternative
    // maximum when the parameter says so) with their own value.
    struct Bounds
    {
        int lower = 0;
        int upper = 0;
        int64_t value = 0;

        // Where the value lies between the bounds, always within 0 to 1: a range of 0 and
        // values outside the bounds are held at the ends.
        double Fraction() const;
        // The value a knob position stands for, to the nearest step, halves away from zero.
        int ValueAt(double position) const;
    };
    static Bounds KnobBounds(const UIParameter& parameter, uint16_t tempo);
    static Bounds BarBounds(const UIParameter& parameter, uint16_t tempo);
    // The knob's drag sensitivity for a range: 125 for none, else ten times the range up
    // to 125.
    static int DragSensitivity(int range);
    // The image of a note code; false (and a line in the log) for an unknown code.
    static bool NoteImage(int32_t code, juce::Image& image, juce::String& extra, uint8_t multiplier);
    // The part of the display name a pedal shows: a two-slot effect splits it, the left
    // half taking the larger share.
    static juce::String NamePart(const juce::String& name, Type type);
    // The looper's state text on a pedal of that type.
    static juce::String LooperText(int32_t state, Type type);

    // What the pedal shows, for the page and for tests.
    UIEffect& getEffect() { return uiEffect; }
    juce::Slider& getKnob(int k) { return knobs[static_cast<size_t>(k)]; }
    QsImageButton& getFootswitch() { return footswitch; }
    TWTransparentButton& getTypeButton() { return typeButton; }
    Type getType() const { return type; }
    int getEffectIndex() const { return effectIndex; }
    int getUnitIndex() const { return unitIndex; }
    double getScale() const { return scale; }
    bool isShowingParams() const { return showParams != 0; }
    bool isDragging() const { return dragging.load() != 0; }
    // Whether the looper or play display takes the place of the read-outs right now.
    bool showsLooperDisplay() const;
    bool showsPlayDisplay() const;

    std::atomic<uint8_t> selected { 0 };

private:
    // The footswitch's release code, sent once per press.
    void releaseFootswitch();
    void drawBackground(juce::Graphics& g);
    void drawSpecialCases(juce::Graphics& g);
    void drawEqParamDisplay(juce::Graphics& g, const UIParameter& parameter, uint16_t tempo);
    void drawTempoDisplay(juce::Graphics& g, const UIParameter& parameter);
    void drawLooper(juce::Graphics& g);
    void drawReadout(juce::Graphics& g, const UIParameter& parameter, uint16_t tempo);
    void drawImage(juce::Graphics& g, const juce::Image& image, float x, float y, float imageScale) const;
    uint16_t globalTempo() const;

    TW* device;
    int effectIndex;
    int unitIndex;
    double scale = 1.0;
    UIEffect uiEffect;
    Type type;
    std::array<juce::Slider, 4> knobs;
    FootswitchButton footswitch { "footswitch" };
    TWTransparentButton typeButton;
    std::atomic<uint8_t> dragging { 0 };
    // When the last single press went out, on the clock Timings::NowMs reads.
    double lastPressTime = -std::numeric_limits<double>::infinity();
    uint8_t showParams = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectPedalComponent)
};
