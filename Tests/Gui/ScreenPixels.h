#pragma once

// Needs the framework's X11 declarations: define JUCE_GUI_BASICS_INCLUDE_XHEADERS before
// the first include of the framework.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// What the X server shows of a component: read back from the server, so it is what reached
// the screen, not what the component would paint if asked.
namespace ScreenPixels
{
inline juce::Image Grab(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || !component.isShowing())
        return {};
    const auto area = peer->getComponent().getLocalArea(&component, component.getLocalBounds());
    if (area.isEmpty())
        return {};
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XImage* shown = XGetImage(display, window, area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                              static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
    if (shown == nullptr)
        return {};
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel(shown, x, y);
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(pixel >> 16), static_cast<juce::uint8>(pixel >> 8),
                                                static_cast<juce::uint8>(pixel)));
        }
    XDestroyImage(shown);
    return image;
}
} // namespace ScreenPixels
