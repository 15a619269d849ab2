#pragma once

#include <juce_graphics/juce_graphics.h>

// Comparisons of drawn images for the tests of what text and names look like.
namespace Pixels
{
// Both images are of one size and alike in every pixel.
inline bool Same(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// The pixels more opaque than not.
inline int Inked(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
    return count;
}
} // namespace Pixels
