#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button drawn from four images (normal, mouse over, pressed or toggled on, disabled),
// optionally with its text as a label above the picture.
class QsImageButton : public juce::ImageButton
{
public:
    enum ColourIds
    {
        labelColourId = 0x1005010,
        labelOverColourId = 0x1005011,
        labelDownColourId = 0x1005012,
        labelDisabledColourId = 0x1005013,
    };

    explicit QsImageButton(const juce::String& componentName);

    void setImages(const juce::Image& normal, const juce::Image& over, const juce::Image& down,
                   const juce::Image& disabled);
    void setLabelFont(const juce::Font& font);

    // The image for the button's state. Disabled: the disabled image, even when empty.
    // Pressed or toggled on: the first present of down, over and normal. Hovered: the over
    // image when there is one. Otherwise the normal image.
    juce::Image getCurrentImage() const;
    juce::Colour getLabelColour() const;
    // Where the image was last drawn.
    juce::Rectangle<int> getImageBounds() const { return imageBounds; }

    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

    bool scaleImageToFit = true;
    bool preserveProportions = true;
    bool showLabel = false;

private:
    juce::Rectangle<int> imageBounds;
    juce::Image normalImage;
    juce::Image overImage;
    juce::Image downImage;
    juce::Image disabledImage;
    juce::Font labelFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QsImageButton)
};
