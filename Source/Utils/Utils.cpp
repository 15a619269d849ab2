#include "Utils/Utils.h"

namespace Utils
{
void LogMsg(const char* /*format*/, ...)
{
}

uint64_t VersionNumberFromString(juce::String version)
{
    // Only the last nine digits of a group count: a group is at most 32 bits, and a longer
    // run of digits must not overflow into undefined behaviour.
    auto trailingGroup = [](const juce::String& text) -> uint64_t {
        int end = text.length();
        int start = end;
        while (start > 0 && juce::CharacterFunctions::isDigit(text[start - 1]))
            --start;
        if (end - start > 9)
            start = end - 9;
        uint64_t value = 0;
        for (int i = start; i < end; ++i)
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        return static_cast<uint32_t>(value);
    };

    double sum = 0.0;
    double weight = 1.0;
    while (version.isNotEmpty())
    {
        sum += static_cast<double>(trailingGroup(version)) * weight;
        weight *= 100.0;
        const int dot = version.lastIndexOfChar('.');
        version = dot < 0 ? juce::String() : version.substring(0, dot);
    }
    // A text with very many groups makes the sum larger than any 64-bit number; saturate
    // instead of converting an out-of-range double.
    if (!(sum < 18446744073709551616.0))
        return UINT64_MAX;
    return static_cast<uint64_t>(sum);
}

std::string GetFullFileName(const std::string& path)
{
    const auto sep = path.find_last_of("/\\");
    if (sep == std::string::npos)
        return path;
    return path.substr(sep + 1);
}

juce::File FileAt(const std::string& path)
{
    if (path.empty())
        return {};
    const juce::String text(juce::CharPointer_UTF8(path.c_str()));
    return juce::File::isAbsolutePath(text) ? juce::File(text) : juce::File::getCurrentWorkingDirectory().getChildFile(text);
}

std::string& trim(std::string& text)
{
    // Spelled out rather than std::isspace: that one depends on the locale and is undefined
    // for negative char values.
    static const char* const kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos)
    {
        text.clear();
        return text;
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(kSpace) + 1);
    return text;
}
} // namespace Utils
