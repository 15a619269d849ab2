// Any bytes as a module's downloaded colour icon: the SVG reader must refuse them or
// return a drawing, without running out of stack or memory, and the drawing must be safe
// to draw.
#include "Utils/SvgIcon.h"
#include "bmp/BMP.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* gJuce = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Drawables are components. JUCE's shutdown frees what its renderer and its font cache
    // share; registered after a first drawing of shapes and text, it runs before JUCE's own
    // leak counters are torn down.
    gJuce = new juce::ScopedJuceInitialiser_GUI();
    juce::Image warm(juce::Image::ARGB, 8, 8, true);
    {
        juce::Graphics g(warm);
        g.drawText("A", warm.getBounds(), juce::Justification::centred);
    }
    warm.rescaled(5, 5, juce::Graphics::mediumResamplingQuality);
    std::atexit([] { delete gJuce; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto drawable = SvgIcon::Load(data, size);
    if (drawable == nullptr)
        return 0;
    // Drawn the way the icon code draws it, within the icon size limit.
    const auto bounds = drawable->getDrawableBounds();
    const float largest = static_cast<float>(BMP::kMaxDimension);
    if (!(bounds.getWidth() >= 1.0f && bounds.getHeight() >= 1.0f && bounds.getWidth() <= largest
          && bounds.getHeight() <= largest))
        return 0;
    juce::Image image(juce::Image::ARGB, static_cast<int>(bounds.getWidth()), static_cast<int>(bounds.getHeight()), true);
    juce::Graphics g(image);
    drawable->drawAt(g, 0.0f, 0.0f, 1.0f);
    return 0;
}
