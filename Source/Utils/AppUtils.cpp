/*
 * Works out the application's folders, its translation file and its language code. The juce::File
 * getters start from a system folder; the string getters start from the resources folder, which
 * GetLocalizationFile reaches through GetInstallPath and getStringFromKey.
 */
#include "Utils/AppUtils.h"

#include "Platform/MacUtils.h"
#include "Platform/ResourcesFolder.h"
#include "Utils/Utils.h"

juce::File AppUtils::getTonewrightRootDirectory()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Quorva for PX-70QR+");
}

juce::File AppUtils::getTW2DataDirectory()
{
    // On macOS JUCE gives the user's Library folder here, so "Application Support" has to be added
    // as a step of its own.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("VELK Tonewright")
        .getChildFile("VFMMacApplication");
}

std::string AppUtils::GetInstallPath()
{
    return getStringFromKey("InstallPath");
}

std::string AppUtils::getStringFromKey(std::string key)
{
    if (key == "InstallPath")
        return Platform::resourcesFolderPath();
    return {};
}

std::string AppUtils::GetLocalizationFile()
{
    const std::string install = GetInstallPath();
    // Joined to an empty path the parts would name a file at the root of the disk.
    if (install.empty())
        return {};
    return AppendPaths(install, "Localization", "strings.trans");
}

std::string AppUtils::AppendPaths(std::string path, std::initializer_list<std::string_view> parts)
{
    // "/res" with "Localization" and "strings.trans" becomes "/res/Localization/strings.trans". An
    // empty part still adds its "/", but the next part then adds none.
    for (const auto part : parts)
    {
        if (path.empty() || (path.back() != '/' && path.back() != '\\'))
            path += '/';
        path.append(part.data(), part.size());
    }
    return path;
}

std::string AppUtils::GetLanguage()
{
    Utils::LogMsg("WARNING: AppUtils::GetLanguage() not implemented - defaulting to 'en'!");
    return MacUtils::isMacOSJapanese() ? "ja" : "en";
}
