// Xlib's declarations come only into this file: they leave macros behind (None, Bool, Status).
#include "Platform/XDisplayCheck.h"

#include <X11/Xlib.h>

namespace Platform
{
namespace
{
// The framework's display when DISPLAY names none.
constexpr const char* kDefaultDisplay = ":0.0";

bool Opens(const char* name)
{
    // As the framework does: on some systems the first attempt fails and the second succeeds.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (Display* display = XOpenDisplay(name))
        {
            XCloseDisplay(display);
            return true;
        }
    }
    return false;
}
} // namespace

std::string XDisplayProblem(const char* display)
{
    // The framework uses Xlib from several threads and sets it up for that before its first
    // call; this check's calls now come first, so it sets Xlib up itself (the framework's
    // own call then does nothing).
    XInitThreads();
    const bool named = display != nullptr && display[0] != '\0';
    if (Opens(named ? display : kDefaultDisplay))
        return {};
    if (named)
        return std::string("the display \"") + display
               + "\" that DISPLAY names could not be opened (no X server runs there, or it refused "
                 "the connection)";
    return std::string(display == nullptr ? "DISPLAY is not set" : "DISPLAY is empty")
           + ", and the default display \"" + kDefaultDisplay + "\" could not be opened";
}
} // namespace Platform
