#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button that is only its text: no background, the text in the text button's on colour
// while hovered or toggled on and its off colour otherwise.
class TWTransparentButton : public juce::Button
{
public:
    TWTransparentButton();

    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void colourChanged() override;

    juce::Justification justification { juce::Justification::centred };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TWTransparentButton)
};
