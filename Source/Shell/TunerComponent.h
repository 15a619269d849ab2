#pragma once

#include "Device/TonewrightDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The pedal's tuner while the pedal is in tuner mode: it draws what the controller holds of
// the tuner settings and the latest reading and sends nothing to the pedal. The page that
// shows it owns it and gives it its bounds; neither form fills a background of its own.
//
// Readings arrive on the controller's delivery thread; the repaint is posted to the message
// thread with a SafePointer, so a reading that comes after the view has gone is dropped,
// and the view leaves the controller's delegates before it is destroyed.
class TunerComponent : public juce::Component
{
public:
    TunerComponent();
    explicit TunerComponent(TW& device);
    ~TunerComponent() override;

    // [row][note]: row 0 chromatic, 1 the strings of a guitar model, 2 of a bass model;
    // note 12 is "no note detected".
    static const std::array<std::array<const char*, 13>, 3> skTunerNoteNames;

    // The note name for the tuner type, the product kind and the note index; empty when
    // the reading lies outside the table.
    static juce::String NoteName(uint8_t tunerType, uint32_t productKind, uint8_t noteIndex);

protected:
    // What one repaint shows, read from the controller afresh.
    struct Reading
    {
        uint8_t type = 0;
        uint8_t flatSteps = 0;
        uint8_t calibration = 0;
        uint8_t position = 0; // raw tuner value
        uint8_t note = 12;
        float cents = 0.0f;
        uint32_t productKind = 0;
    };
    Reading read() const;
    // Calibration and, for a tuning other than chromatic, the flat steps, at the right.
    void drawSettings(juce::Graphics& g, const Reading& reading, juce::Colour colour) const;
    TW& device;

private:
    // The controller's notices reach this member, not the view: its type never changes
    // while it is registered, whereas the view's does while derived views are built and
    // destroyed. It only posts a repaint to the message thread.
    struct ReadingListener : public TonewrightDeviceDelegate
    {
        explicit ReadingListener(TunerComponent& view) : view(&view) {}
        void TunerUpdated(TunerCmd command) override;
        const juce::Component::SafePointer<TunerComponent> view;
    };
    ReadingListener listener { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerComponent)
};

// The black-and-white tuner: a row of LED images with the in-tune light in the middle.
class BWTunerComponent : public TunerComponent
{
public:
    using TunerComponent::TunerComponent;
    void paint(juce::Graphics&) override;
};

// The colour tuner: nine LEDs lit along curves of the deviation in cents.
class ColorTunerComponent : public TunerComponent
{
public:
    using TunerComponent::TunerComponent;
    void paint(juce::Graphics&) override;

    // LED `led` (0 to 8) for `cents`: transparent for NaN, else the LED's colour with its
    // curve's brightness as alpha. `lit`, when given, tells whether that brightness is not 0.
    static juce::Colour getLedColor(int led, float cents, bool* lit = nullptr);

    static const juce::Colour kLedBackground;
};
