/*
 * Draws an image in its natural colours or as a silhouette, repainting when image or colours
 * change.
 */
#include "Shell/TWImageComponent.h"

TWImageComponent::TWImageComponent(const juce::String& componentName)
    : juce::Component(componentName)
{
}

void TWImageComponent::setImage(const juce::Image& newImage)
{
    if (newImage != image)
    {
        image = newImage;
        repaint();
    }
}

juce::Image TWImageComponent::getImage() const
{
    return image;
}

void TWImageComponent::paint(juce::Graphics& g)
{
    const bool silhouette = isColourSpecified(overlayColourId);
    if (silhouette)
        g.setColour(findColour(overlayColourId));
    // Must follow setColour: it replaces that colour's alpha, so a translucent overlay colour
    // still fills at full strength.
    g.setOpacity(1.0f);
    g.drawImage(image, getLocalBounds().toFloat(), placement, silhouette);
}

void TWImageComponent::colourChanged()
{
    repaint();
}
