#pragma once

// Needs the framework's X11 declarations: define JUCE_GUI_BASICS_INCLUDE_XHEADERS before
// the first include of the framework.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// What the X server shows of a component: read back from the server, so it is what reached
// the screen, not what the component would paint if asked.
namespace ScreenPixels
{
// The pixels of `area` of an X window as the server holds them.
inline juce::Image Read(::Display* display, ::Window window, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};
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

inline juce::Image Grab(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || !component.isShowing())
        return {};
    const auto area = peer->getComponent().getLocalArea(&component, component.getLocalBounds());
    const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
    return Read(juce::XWindowSystem::getInstance()->getDisplay(), window, area);
}

// What the screen shows in `area` (screen coordinates), every window on it included.
inline juce::Image GrabScreen(juce::Rectangle<int> area)
{
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    return Read(display, DefaultRootWindow(display), area);
}
} // namespace ScreenPixels
