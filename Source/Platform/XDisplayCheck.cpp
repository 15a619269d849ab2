// The framework's X11 window system and Xlib's own declarations come only into this file:
// Xlib leaves macros behind (None, Bool, Status).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Platform/XDisplayCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace Platform
{
namespace
{
// The framework's display when DISPLAY names none.
constexpr const char* kDefaultDisplay = ":0.0";

// The check's connection, kept until the framework holds its own. Only the thread that
// runs main (the framework's message thread) touches it.
Display* checkedDisplay = nullptr;

Display* Open(const char* name)
{
    // As the framework does: on some systems the first attempt fails and the second succeeds.
    for (int attempt = 0; attempt < 2; ++attempt)
        if (Display* display = XOpenDisplay(name))
            return display;
    return nullptr;
}
} // namespace

std::string XDisplayProblem(const char* display)
{
    // The framework uses Xlib from several threads and sets it up for that before its first
    // call; this check's calls now come first, so it sets Xlib up itself (the framework's
    // own call then does nothing).
    XInitThreads();
    const bool named = display != nullptr && display[0] != '\0';
    CloseCheckedDisplay();
    checkedDisplay = Open(named ? display : kDefaultDisplay);
    if (checkedDisplay != nullptr)
        return {};
    if (named)
        return std::string("the display \"") + display
               + "\" that DISPLAY names could not be opened (no X server runs there, or it refused "
                 "the connection)";
    return std::string(display == nullptr ? "DISPLAY is not set" : "DISPLAY is empty")
           + ", and the default display \"" + kDefaultDisplay + "\" could not be opened";
}

void HandDisplayToFramework()
{
    if (checkedDisplay == nullptr)
        return;
    // Opens the framework's connection unless it is open already; a server that has gone
    // meanwhile leaves it without one, and the check's connection goes all the same.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    if (::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr)
    {
        // A key held down repeats as presses alone, with no release between them (as GTK
        // and Qt ask the server too). Otherwise the server sends a release before each
        // repeated press, and the framework, which reads a release as a repeat's only when
        // the press is already in its queue, takes one read before the press came in for
        // the key going up: a held Return would answer message after message. A server
        // without the keyboard extension keeps the releases, and the framework its guess.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
    }
    CloseCheckedDisplay();
}

void CloseCheckedDisplay()
{
    if (checkedDisplay == nullptr)
        return;
    XCloseDisplay(checkedDisplay);
    checkedDisplay = nullptr;
}
} // namespace Platform
