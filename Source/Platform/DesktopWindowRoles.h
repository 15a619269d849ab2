#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace Platform
{
// Tells the desktop what each of our windows is before it first sees it.
//
// The framework types every window as a normal one (one without the desktop's title bar as a
// KDE "override"), names no owner for any, and gives the desktop one picture as its icon or
// none. A window manager then neither keeps a dialog above the main window nor places it
// over it, may list it in its task bar, and shows a blank where the icon goes.
//
// While one of these lives, every top-level window of ours (a juce::TopLevelWindow: the main
// window, dialogs, message and progress windows; popup menus, tooltips and dragged images are
// the framework's temporary windows and stay as they are), each time the framework maps it,
// first gets
// - the icon (_NET_WM_ICON) at every size given, in one property, as desktops want;
// - unless it is the main window: the main window as its owner (WM_TRANSIENT_FOR), the type
//   of a dialog (_NET_WM_WINDOW_TYPE_DIALOG), and its place centred over the main window,
//   within the work area of the screen the main window is on. Before the main window shows,
//   a dialog only takes the type.
// A hidden top-level window is not mapped (the framework maps one when it brings it to the
// front, as when it takes the desktop's title bar).
// The framework maps windows through its table of Xlib functions; this object puts its own
// function in front of the table's XMapWindow while it lives, and the window's place is set
// through its component, so the framework knows where it is.
//
// One at a time, on the message thread, once the framework's display is open; without a
// display it does nothing.
class DesktopWindowRoles
{
public:
    // One size of the program's icon: its pixels row by row from the top, each as 0xAARRGGBB
    // with the colour not premultiplied by the alpha (as the icon property holds them).
    struct Icon
    {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> argb;
    };

    // `icons`: the program's icon at the sizes desktops use.
    explicit DesktopWindowRoles(const std::vector<Icon>& icons);
    ~DesktopWindowRoles();

    DesktopWindowRoles(const DesktopWindowRoles&) = delete;
    DesktopWindowRoles& operator=(const DesktopWindowRoles&) = delete;

    // The window the others belong to; called by it before it first shows. Null forgets it.
    static void SetMainWindow(juce::Component* window);

private:
    bool inPlace = false;
};
} // namespace Platform
