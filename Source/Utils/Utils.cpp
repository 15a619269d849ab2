#include "Utils/Utils.h"

#include "Platform/RegularFile.h"

#include <algorithm>
#include <cmath>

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

bool IsWellFormedUtf8(const char* data, size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < length)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        else
            return false;
        if (length - i <= extra)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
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

namespace
{
enum class NumberKind
{
    None,
    Whole,
    Real
};

// The value as an exact 64-bit whole number or as a double, whichever its type holds.
NumberKind Classify(const juce::var& value, int64_t& whole, double& real)
{
    if (value.isBool())
    {
        whole = static_cast<bool>(value) ? 1 : 0;
        return NumberKind::Whole;
    }
    if (value.isInt() || value.isInt64())
    {
        whole = static_cast<juce::int64>(value);
        return NumberKind::Whole;
    }
    if (value.isDouble())
    {
        real = static_cast<double>(value);
        return NumberKind::Real;
    }
    return NumberKind::None;
}
} // namespace

std::optional<int> ReadInt(const juce::var& value, int min, int max)
{
    int64_t whole = 0;
    double real = 0.0;
    switch (Classify(value, whole, real))
    {
        case NumberKind::Whole:
            if (whole < min || whole > max)
                return std::nullopt;
            return static_cast<int>(whole);
        case NumberKind::Real:
            // NaN fails every comparison, so it is refused with the out-of-range values.
            if (!(real >= static_cast<double>(min) && real <= static_cast<double>(max)) || std::trunc(real) != real)
                return std::nullopt;
            return static_cast<int>(real);
        case NumberKind::None:
            break;
    }
    return std::nullopt;
}

int ReadIntClamped(const juce::var& value, int min, int max, int fallback)
{
    int64_t whole = 0;
    double real = 0.0;
    switch (Classify(value, whole, real))
    {
        case NumberKind::Whole:
            return static_cast<int>(std::clamp<int64_t>(whole, min, max));
        case NumberKind::Real:
            if (std::isnan(real))
                return fallback;
            return static_cast<int>(std::clamp(std::trunc(real), static_cast<double>(min), static_cast<double>(max)));
        case NumberKind::None:
            break;
    }
    return fallback;
}

FileRead ReadFileUpTo(const juce::File& file, size_t maxBytes, juce::MemoryBlock& data, FileFailure* why)
{
    // Only a regular file is read: a FIFO or a device by that name would stall or never end.
    juce::MemoryBlock contents;
    Platform::UserFileFacts facts;
    const auto result = Platform::ReadUserFile(file, maxBytes, false, contents, &facts);
    FileFailures::Note(why, facts.failure);
    switch (result)
    {
        case Platform::UserFileResult::Done:
            data = std::move(contents);
            return FileRead::Read;
        case Platform::UserFileResult::Empty:
            data.reset();
            return FileRead::Read;
        case Platform::UserFileResult::TooLarge:
            return FileRead::TooLarge;
        case Platform::UserFileResult::NotARegularFile:
        case Platform::UserFileResult::ReadFailed:
        case Platform::UserFileResult::WriteFailed:
        case Platform::UserFileResult::SizeMismatch:
        case Platform::UserFileResult::ChangedWhileRead:
            break;
    }
    return FileRead::Failed;
}
} // namespace Utils
