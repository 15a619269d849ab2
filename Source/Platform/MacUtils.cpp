/*
 * Reads the language from the environment at each call and keeps nothing between calls.
 */
#include "Platform/MacUtils.h"

#include <algorithm>
#include <cstdlib>

std::string MacUtils::systemLanguageCode()
{
    std::string locale;
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
        {
            locale = value;
            break;
        }
    }
    // With no separator, npos keeps the whole string: ja_JP.UTF-8 and ja both give ja.
    std::string code = locale.substr(0, locale.find_first_of("_.@"));
    if (code == "C" || code == "POSIX")
        code.clear();
    return code;
}

bool MacUtils::isMacOSJapanese()
{
    std::string code = systemLanguageCode();
    // Lowers A to Z only, whatever the locale, so JA matches too.
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return code == "ja";
}
