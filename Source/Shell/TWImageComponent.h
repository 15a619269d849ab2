#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An image, centred and scaled to fit with its proportions kept. With the overlay colour
// set the image is drawn as a one-colour silhouette (its alpha filled with that colour).
class TWImageComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum ColourIds
    {
        overlayColourId = 0x1004000,
    };

    explicit TWImageComponent(const juce::String& componentName);

    // Repaints only when the image is another one (other pixel data).
    void setImage(const juce::Image& image);
    juce::Image getImage() const;

    void paint(juce::Graphics&) override;
    void colourChanged() override;

private:
    juce::Image image;
    juce::RectanglePlacement placement { juce::RectanglePlacement::centred };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TWImageComponent)
};
