#include "Platform/ResourcesFolder.h"

#include <filesystem>
#include <system_error>

namespace Platform
{
std::string executableFolderPath()
{
    std::error_code error;
    // An executable replaced while it runs (a package upgrade) reads as "<path> (deleted)":
    // the suffix is part of the file's name, and its folder is still right.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.is_absolute())
        return {};
    return executable.parent_path().string();
}

std::string resourcesFolderPath()
{
    const std::string folder = executableFolderPath();
    if (folder.empty())
        return {};
    return (std::filesystem::path(folder) / "Resources").string();
}
} // namespace Platform
