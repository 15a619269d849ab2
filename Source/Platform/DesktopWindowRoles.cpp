// The framework's X11 window system and Xlib's own declarations come only into this file:
// Xlib leaves macros behind (None, Bool, Status).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Platform/DesktopWindowRoles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>

namespace
{
using MapWindow = juce::X11Symbols::XMapWindow;

// What the roles need while they are in place; only the message thread touches it.
struct Roles
{
    // The framework's own XMapWindow, which every map ends in; null while no roles live.
    MapWindow frameworkMap = nullptr;
    Atom icon = 0;
    Atom windowType = 0;
    Atom dialogType = 0;
    // The icon property's values: width, height and the pixels (ARGB, not premultiplied) of
    // each size, one after the other. Xlib takes 32-bit values as longs.
    std::vector<unsigned long> iconValues;
};
Roles roles;
juce::Component::SafePointer<juce::Component> mainWindow;

// The top-level window of ours that `window` is the framework's native window of, or null
// (the framework's temporary windows, its own helper windows, other components).
juce::TopLevelWindow* TopLevelWindowOf(::Window window)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer(i);
        if (static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle())) != window)
            continue;
        if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            return nullptr;
        return dynamic_cast<juce::TopLevelWindow*>(&peer->getComponent());
    }
    return nullptr;
}

void GiveRole(::Display* display, ::Window window, juce::TopLevelWindow& topLevel)
{
    if (!roles.iconValues.empty())
        XChangeProperty(display, window, roles.icon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(roles.iconValues.data()),
                        static_cast<int>(roles.iconValues.size()));
    if (&topLevel == mainWindow.getComponent())
        return;

    XChangeProperty(display, window, roles.windowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&roles.dialogType), 1);
    auto* main = mainWindow.getComponent();
    auto* mainPeer = main != nullptr && main->isShowing() ? main->getPeer() : nullptr;
    if (mainPeer == nullptr)
        return;
    XSetTransientForHint(display, window,
                         static_cast<::Window>(reinterpret_cast<std::uintptr_t>(mainPeer->getNativeHandle())));

    // Through the component, so that the framework's idea of the place and the hints that
    // tell it to the window manager hold it before the window shows.
    const auto over = main->getScreenBounds();
    auto placed = topLevel.getBounds().withCentre(over.getCentre());
    if (const auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect(over))
        placed = placed.constrainedWithin(screen->userArea);
    // A window manager puts the top-left of a window's frame where the window asks to be,
    // and the framework allows for the frame only once it has seen it: a window with the
    // desktop's title bar, on its first show, asks for where its frame goes, taken to be as
    // large as the main window's.
    if (const auto* peer = topLevel.getPeer(); peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0
                                               && !peer->getFrameSizeIfPresent())
        if (const auto frame = mainPeer->getFrameSizeIfPresent())
            placed = placed.translated(-frame->getLeft(), -frame->getTop());
    topLevel.setBounds(placed);
}

// In the framework's table in place of XMapWindow. The framework calls it holding the
// display's lock, which the same thread may take again, as the window's move does.
void MapInItsRole(::Display* display, ::Window window)
{
    auto* topLevel = TopLevelWindowOf(window);
    // The framework maps a hidden window when it brings it to the front, as it does when the
    // window takes the desktop's title bar: a window manager would place that first, empty
    // window by its own rule, and the desktop would show it before its time. It is mapped
    // when it is shown.
    if (topLevel != nullptr && !topLevel->isVisible())
        return;
    if (topLevel != nullptr)
        GiveRole(display, window, *topLevel);
    roles.frameworkMap(display, window);
}

::Display* FrameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace

namespace Platform
{
DesktopWindowRoles::DesktopWindowRoles(const std::vector<Icon>& icons)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ::Display* display = FrameworkDisplay();
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    if (display == nullptr || symbols == nullptr || roles.frameworkMap != nullptr)
        return;

    roles.icon = XInternAtom(display, "_NET_WM_ICON", False);
    roles.windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    roles.dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    roles.iconValues.clear();
    // The smallest first; a picture whose pixels do not fill it is left out.
    auto sorted = icons;
    std::sort(sorted.begin(), sorted.end(), [](const Icon& a, const Icon& b) { return a.width < b.width; });
    for (const auto& icon : sorted)
    {
        if (icon.width <= 0 || icon.height <= 0
            || icon.argb.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height))
            continue;
        roles.iconValues.push_back(static_cast<unsigned long>(icon.width));
        roles.iconValues.push_back(static_cast<unsigned long>(icon.height));
        roles.iconValues.insert(roles.iconValues.end(), icon.argb.begin(), icon.argb.end());
    }

    roles.frameworkMap = symbols->xMapWindow;
    symbols->xMapWindow = MapInItsRole;
    inPlace = true;
}

DesktopWindowRoles::~DesktopWindowRoles()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!inPlace)
        return;
    // The table goes with the framework's window system; while it is there, it maps as it did.
    if (auto* symbols = juce::X11Symbols::getInstanceWithoutCreating(); symbols != nullptr && symbols->xMapWindow == MapInItsRole)
        symbols->xMapWindow = roles.frameworkMap;
    roles = Roles {};
}

void DesktopWindowRoles::SetMainWindow(juce::Component* window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    mainWindow = window;
}
} // namespace Platform
