/*
 * Finds module files and their icons in a local cache and records the paths in the effect that the
 * caller passes in. Both loaders build a versioned or shared cache path, use the file there if it
 * exists, and otherwise turn to FetchArchive, which reports an error and throws. They catch
 * everything themselves, so callers see failure only as a false return. Language is asked of the
 * registered listeners, not stored here.
 */
#include "Utils/ServerConnection.h"

#include "Utils/Utils.h"
#include "Utils/VfmHelper.h"

#include <stdexcept>

namespace
{
// The last path element of a name from the pedal or the server, up to any NUL, so that
// a local path built from it stays in its folder.
std::string localName(const std::string& name)
{
    // Without a NUL, find gives npos and substr keeps the whole name.
    return Utils::GetFullFileName(name.substr(0, name.find('\0')));
}
} // namespace

ServerConnection& ServerConnection::Shared()
{
    static ServerConnection sConnection;
    return sConnection;
}

bool ServerConnection::IsEnglish()
{
    std::string language = "en";
    // Each listener may overwrite the same string; if none does, "en" stands.
    ForEachListener([&language](ConnectionListener*& listener) { listener->GetLanguage(language); });
    return language == "en";
}

std::string ServerConnection::CachePath(Cache::ContentType type)
{
    const bool documents = type == Cache::PatchBackup;
    const auto base = juce::File::getSpecialLocation(documents ? juce::File::userDocumentsDirectory
                                                               : juce::File::userApplicationDataDirectory);
    const char* folder = "TW-R583";
    if (type == Cache::PatchBackup)
        folder = "VELK Tonewright/RTQ-3PatchBackup";
    else if (type == Cache::ProductData)
        folder = "TW3";
    const auto separator = juce::File::getSeparatorString();
    // The trailing separator lets callers append a file name directly.
    return (base.getFullPathName() + separator + folder + separator).toStdString();
}

std::string ServerConnection::VfmFilename(std::string name, uint64_t version)
{
    // The version is part of the name, so a newer one misses the old file: "Amp" at 3 gives
    // "Amp_3.vf2".
    return CachePath(Cache::AppData) + localName(name) + "_" + std::to_string(version) + ".vf2";
}

// Every IR module shares one icon.
std::string ServerConnection::svgName(const VfmEffect& effect)
{
    // The top byte of the id is its category: 0x12000034 >> 24 is 0x12.
    return (effect.id >> 24) == VfmEffect::kIrCategory ? std::string("IR") : localName(effect.GetFileName({}));
}

std::string ServerConnection::svgFilename(const VfmEffect& effect)
{
    return CachePath(Cache::AppData) + "SVG" + juce::File::getSeparatorString().text.getAddress() + svgName(effect) + ".svg";
}

bool ServerConnection::DownloadVfmFile(VfmEffect& effect)
{
    const std::string name = localName(effect.GetFileName({}));
    const std::string archive = name + ".zip";
    const std::string localFile = VfmFilename(name, effect.version);
    // Cleared before any step can fail, so parameters of an earlier load never survive.
    effect.parameters.clear();
    try
    {
        if (juce::File(localFile).existsAsFile())
        {
            effect.localPath = localFile;
        }
        else if (effect.isIrModule == 0)
        {
            const auto files = FetchArchive(ArchiveFolder::Modules, archive, localFile);
            if (!files.isEmpty())
                effect.localPath = files[files.size() - 1].toStdString();
            else
                Utils::LogMsg("WARNING: no files found in: %s", archive.c_str());
        }
        // A throw from the parser also lands in the catch below. IR modules are neither fetched
        // nor parsed, and still return true.
        if (effect.isIrModule == 0)
            parseVfmFile(effect);
        return true;
    }
    catch (...)
    {
        // A file that does not parse is removed, so the next load fetches it afresh.
        juce::File(localFile).deleteFile();
        return false;
    }
}

bool ServerConnection::DownloadSvg(VfmEffect& effect)
{
    const std::string localFile = svgFilename(effect);
    try
    {
        if (juce::File(localFile).existsAsFile())
        {
            effect.icon.svgPath = localFile;
            return true;
        }
        const auto files = FetchArchive(ArchiveFolder::Icons, svgName(effect) + ".zip", localFile);
        if (!files.isEmpty())
            effect.icon.svgPath = files[files.size() - 1].toStdString();
        return true;
    }
    catch (...)
    {
        // A leftover file would pass the existence test above as a cached icon next time.
        juce::File(localFile).deleteFile();
        effect.icon.svgPath.clear();
        return false;
    }
}

juce::StringArray ServerConnection::FetchArchive(ArchiveFolder /*folder*/, const std::string& /*archiveName*/,
                                                 const std::string& /*localFile*/)
{
    const std::string text = "Unable to download - no connection";
    // Reported before the throw, because the loaders' catch blocks drop the exception's text.
    reportError(text);
    throw std::runtime_error(text);
}
