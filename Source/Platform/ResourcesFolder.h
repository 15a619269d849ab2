#pragma once

#include <string>

namespace Platform
{
// The absolute path, in UTF-8, of the application's resources: the folder "Resources"
// beside the executable, where the build copies them. The path is given whether or not
// the folder exists; it is empty only when the executable cannot be located.
std::string resourcesFolderPath();
} // namespace Platform
