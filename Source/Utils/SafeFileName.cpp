#include "Utils/SafeFileName.h"

namespace
{
void appendEscaped(juce::String& out, juce::juce_wchar c)
{
    out << "%" << juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 2).toUpperCase();
}

bool needsEscape(juce::juce_wchar c, bool first)
{
    return c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == '\\' || (first && (c == '~' || c == '.'));
}

int utf8Bytes(juce::juce_wchar c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}
} // namespace

namespace SafeFileName
{
juce::String Of(const juce::String& name)
{
    if (name.isEmpty())
        return "%";
    // A name of spaces alone would make a file nobody can see or type.
    const bool blank = name.containsOnly(" ");
    juce::String out;
    bool first = true;
    for (auto c : name)
    {
        if (needsEscape(c, first) || (blank && c == ' '))
            appendEscaped(out, c);
        else
            out += juce::String::charToString(c);
        first = false;
    }
    if (static_cast<int>(out.getNumBytesAsUTF8()) <= kMaxBytes)
        return out;

    // Cut on a character boundary; the hash of the whole name keeps long names apart, and
    // "%%" never appears in a name that was not cut.
    const auto hash = juce::String::toHexString(static_cast<juce::int64>(name.hashCode64())).paddedLeft('0', 16);
    const int budget = kMaxBytes - 2 - hash.length();
    juce::String cut;
    int bytes = 0;
    for (auto c : out)
    {
        bytes += utf8Bytes(c);
        if (bytes > budget)
            break;
        cut += juce::String::charToString(c);
    }
    return cut + "%%" + hash;
}

juce::File FreeChild(const juce::File& folder, const juce::String& name, const juce::String& suffix,
                     const juce::String& extension)
{
    if (folder == juce::File())
        return {};
    const auto file = folder.getNonexistentChildFile(Of(name) + suffix, extension, false);
    // Of already gives a plain name; this keeps the promise should a caller's suffix not.
    return file.getParentDirectory() == folder ? file : juce::File();
}
} // namespace SafeFileName
