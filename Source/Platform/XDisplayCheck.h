#pragma once

#include <string>

namespace Platform
{
// Whether the X display that the framework is going to open can be opened, and if not, why,
// in words for the user.
//
// The framework opens the display that DISPLAY names, or ":0.0" when it names none, and when
// that fails it goes on without one: the first window it makes then reads a screen it never
// found, and the process dies of it, having taken the single-instance lock and written the
// settings and folders on its way. So the application asks first, before the framework
// starts: it opens the same display the same way.
//
// The connection that shows the display opens is kept until HandDisplayToFramework: an X
// server whose last client leaves resets (Xvfb by default, a bare xinit or a kiosk session),
// and the framework's connection, arriving just after, would wait for that reset.
//
// `display` is DISPLAY's value, null when it is not set. Returns an empty string when the
// display opens; otherwise which display could not be opened, or that DISPLAY is not set
// (or empty) and the framework's default could not be opened either.
std::string XDisplayProblem(const char* display);

// Makes sure the framework holds its own connection to the display (it opens it now if it
// has not yet), asks the server there to repeat a held key without releasing it between the
// repeats (the keyboard extension's detectable auto-repeat), then closes the one the check
// kept. On the message thread, once the
// framework runs; does nothing when no connection is kept (the second call, or the check
// found no display).
void HandDisplayToFramework();
// Closes the connection the check kept, if any, without looking at the framework: for a
// start that ends before the framework has a display (another instance already runs).
// Before the framework shuts down, on the thread that ran the check.
void CloseCheckedDisplay();
} // namespace Platform
