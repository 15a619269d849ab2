#pragma once

#include <string>

// The system's language as the application asks for it. On Linux the language comes from
// the locale variables, read the way the C library's message catalogues read them.
class MacUtils
{
public:
    // True when the system language code, in lower case, is "ja".
    static bool isMacOSJapanese();

    // The language code of the locale in LC_ALL, else LC_MESSAGES, else LANG: the part
    // before any "_", "." or "@". Empty for "C", "POSIX" or an unset locale.
    static std::string systemLanguageCode();
};
