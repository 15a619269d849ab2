/*
 * Paints a button as bare text whose size and margins follow its height, halving the colour's
 * alpha while disabled.
 */
#include "Shell/TWTransparentButton.h"

#include "Shell/TonewrightLookAndFeel.h"
#include "Text/ReadingOrderLayout.h"

TWTransparentButton::TWTransparentButton()
    : juce::Button({})
{
}

void TWTransparentButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const int width = getWidth();
    const int height = getHeight();
    g.setFont(TonewrightLookAndFeel::GetAppFont(std::max((float) height * 0.9f, 12.0f), juce::Font::bold));

    const bool lit = shouldDrawButtonAsHighlighted || getToggleState();
    juce::Colour colour = findColour(lit ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (!isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);

    // The side margins take 8 pixels, so 9 is the narrowest width that leaves room for text.
    if (width >= 9)
    {
        // The margin shrinks on low buttons: height 10 gives 3, leaving 4 for text; height 20 is
        // capped at 4, leaving 12.
        const int y = std::min(4, proportionOfHeight(0.3f));
        TextDirection::DrawFittedText(g, getButtonText(), { 4, y, width - 8, height - 2 * y }, justification, 2);
    }
}

void TWTransparentButton::colourChanged()
{
    repaint();
}
