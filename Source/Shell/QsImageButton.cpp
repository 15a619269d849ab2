/*
 * Paints a button from four state images with an optional label on top. getCurrentImage and
 * getLabelColour test the state in the same order (disabled, down or toggled on, over), so image
 * and label agree. paintButton places the image, keeps the result in imageBounds and draws the
 * label last.
 */
#include "Shell/QsImageButton.h"

#include "Shell/TonewrightLookAndFeel.h"

QsImageButton::QsImageButton(const juce::String& componentName)
    : juce::ImageButton(componentName)
    , labelFont(TonewrightLookAndFeel::GetAppFont(12.0f, juce::Font::bold))
{
}

void QsImageButton::setImages(const juce::Image& normal, const juce::Image& over, const juce::Image& down,
                              const juce::Image& disabled)
{
    normalImage = normal;
    overImage = over;
    downImage = down;
    disabledImage = disabled;
    repaint();
}

void QsImageButton::setLabelFont(const juce::Font& font)
{
    labelFont = font;
}

juce::Image QsImageButton::getCurrentImage() const
{
    if (!isEnabled())
        return disabledImage;
    if (isDown() || getToggleState())
    {
        // The first valid image wins: a toggled button without a down image shows the over image,
        // or failing that the normal one.
        for (const auto* image : { &downImage, &overImage, &normalImage })
            if (image->isValid())
                return *image;
        return {};
    }
    if (isOver() && overImage.isValid())
        return overImage;
    return normalImage;
}

juce::Colour QsImageButton::getLabelColour() const
{
    if (!isEnabled())
        return findColour(labelDisabledColourId);
    if (isDown() || getToggleState())
        return findColour(labelDownColourId);
    if (isOver())
        return findColour(labelOverColourId);
    return findColour(labelColourId);
}

void QsImageButton::paintButton(juce::Graphics& g, bool, bool)
{
    const juce::Image image = getCurrentImage();
    // Without an image the label is not drawn either.
    if (image.isNull())
        return;

    const int width = getWidth();
    const int height = getHeight();
    const int imageWidth = image.getWidth();
    const int imageHeight = image.getHeight();

    if (scaleImageToFit && preserveProportions)
    {
        // Scaled to fit, centred across and standing on the bottom edge, so that a label
        // above it has room.
        const float ratio = (float) imageHeight / (float) imageWidth;
        int w = width;
        int h = height;
        // A relatively taller image is limited by the height, others by the width. In a 60 by 60
        // button a 40 by 20 image has ratio 0.5, so h becomes 30 and y 30; a 20 by 40 image gets w
        // 30 and x 15.
        if (ratio > (float) height / (float) width)
            w = juce::roundToInt((float) height / ratio);
        else
            h = juce::roundToInt((float) width * ratio);
        imageBounds = { (width - w) / 2, height - h, w, h };
    }
    else if (scaleImageToFit)
    {
        imageBounds = { 0, 0, width, height };
    }
    else
    {
        // A larger image overhangs on both sides: 30 pixels in a width of 20 start at -5.
        imageBounds = { (width - imageWidth) / 2, (height - imageHeight) / 2, imageWidth, imageHeight };
    }

    g.drawImageTransformed(image, juce::RectanglePlacement(juce::RectanglePlacement::stretchToFit)
                                    .getTransformToFit(image.getBounds().toFloat(), imageBounds.toFloat()));

    if (showLabel)
    {
        g.setFont(labelFont);
        g.setColour(getLabelColour());
        g.drawFittedText(getButtonText(), 0, 0, width, juce::roundToInt(labelFont.getHeight()) + 4,
                         juce::Justification::centred, 1);
    }
}

void QsImageButton::mouseDoubleClick(const juce::MouseEvent& event)
{
    // The position is converted to the parent's coordinates, as its handler expects; without a
    // parent the double click is dropped.
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick(event.getEventRelativeTo(parent));
}
