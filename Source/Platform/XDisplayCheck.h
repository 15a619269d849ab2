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
// starts: it opens the same display the same way and closes it again.
//
// `display` is DISPLAY's value, null when it is not set. Returns an empty string when the
// display opens; otherwise which display could not be opened, or that DISPLAY is not set
// (or empty) and the framework's default could not be opened either.
std::string XDisplayProblem(const char* display);
} // namespace Platform
