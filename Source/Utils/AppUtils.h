#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

// The application's folders and language. Every path is derived afresh on each call and
// nothing is created here.
class AppUtils
{
public:
    // "Quorva for PX-70QR+" in the user's Documents folder: the root of the pools.
    static juce::File getTonewrightRootDirectory();
    // The data folder of the previous application generation, read to import its patches.
    static juce::File getTW2DataDirectory();

    // The application's resources folder, as UTF-8.
    static std::string GetInstallPath();
    // "InstallPath" gives the resources folder; any other key an empty string.
    static std::string getStringFromKey(std::string key);
    // The translation file "Localization/strings.trans" in the resources folder; empty
    // when the resources folder is unknown.
    static std::string GetLocalizationFile();

    // Joins the parts to the path in order, putting "/" before a part unless the text so
    // far ends in "/" or "\" (an empty path gains a leading "/").
    static std::string AppendPaths(std::string path, std::initializer_list<std::string_view> parts);

    template <typename... Parts>
    static std::string AppendPaths(std::string path, const Parts&... parts)
    {
        static_assert((!std::is_same_v<Parts, std::nullptr_t> && ...), "the parts need no null terminator");
        return AppendPaths(std::move(path), { std::string_view(parts)... });
    }

    // "ja" when the system language is Japanese, else "en".
    static std::string GetLanguage();
};
