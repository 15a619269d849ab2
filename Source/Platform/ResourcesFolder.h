#pragma once

#include <string>

namespace Platform
{
// The absolute path, in UTF-8, of the folder that holds the running program's executable
// file, as the kernel names it (/proc/self/exe): every link resolved, however the program
// was started. The framework's own answer is built from the name the program was started
// by, which is a bare "quorva" when a shell or the desktop's menu finds the link in bin/ on
// the PATH, and then names the working folder. Empty only when the kernel cannot tell.
std::string executableFolderPath();

// The absolute path, in UTF-8, of the application's resources: the folder "Resources"
// beside the executable, where the build copies them and the install step links them.
// The path is given whether or not the folder exists; it is empty only when the
// executable cannot be located.
std::string resourcesFolderPath();
} // namespace Platform
