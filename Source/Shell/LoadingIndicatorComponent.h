#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A short thick arc that travels round a circle while the indicator is visible (once in
// about 1.6 s). Its timer runs only while it is shown.
class LoadingIndicatorComponent : public juce::Component, private juce::Timer
{
public:
    LoadingIndicatorComponent() = default;

    void paint(juce::Graphics&) override;
    void visibilityChanged() override;

    // Whether the arc is moving (the timer runs).
    bool isSpinning() const { return isTimerRunning(); }

private:
    void timerCallback() override;

    float startAngle = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoadingIndicatorComponent)
};
