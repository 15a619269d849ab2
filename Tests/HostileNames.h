#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Names that a patch, an IR, a clip or a group can carry (typed, read from an index, sent
// by the pedal or found in a download) and that must never make a file outside its folder:
// home shorthands, parent steps, separators, hidden and blank names, one too long for a
// file name, and Japanese text, which must come through as it is.
struct HostileName
{
    const char* what;
    juce::String name;
};

// A name a file of its own can carry (no separator, control character or "..", short
// enough), so that the table can also be met as dropped files.
inline bool CanNameAFile(const juce::String& name)
{
    return !name.containsAnyOf("/\\\n") && name != ".." && name.getNumBytesAsUTF8() <= 200;
}

// The file of exactly that name in `folder`. The framework's getChildFile would read a
// leading "~" as a home folder, so a test that makes such a file by name must not use it.
inline juce::File FileNamed(const juce::File& folder, const juce::String& name)
{
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

// Makes a fresh folder the working folder for the life of the object: a name that escaped
// its folder would land there (or in HOME), where a test can look for it, instead of in the
// build folder.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder(const juce::File& folder) : folder_(folder)
    {
        folder_.createDirectory();
        folder_.setAsCurrentWorkingDirectory();
    }
    ~ScopedWorkingFolder() { previous_.setAsCurrentWorkingDirectory(); }

    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    // What landed in the working folder.
    int NumEntries() const { return folder_.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"); }

private:
    juce::File previous_ = juce::File::getCurrentWorkingDirectory();
    juce::File folder_;
};

inline std::vector<HostileName> HostileNames()
{
    return {
        { "home shorthand", "~Hall" },
        { "another user's home", "~root" },
        { "home folder", "~/x" },
        { "tilde alone", "~" },
        { "parent step", "../x" },
        { "parent alone", ".." },
        { "sub-folder", "a/b" },
        { "backslash", "a\\b" },
        { "hidden", ".hidden" },
        { "empty", "" },
        { "blank", "   " },
        { "control character", "a\nb" },
        { "300 characters", juce::String::repeatedString("x", 300) },
        { "300 Japanese characters", juce::String::repeatedString(juce::String::fromUTF8("\xe9\x9f\xbf"), 300) },
        { "Japanese", juce::String::fromUTF8("\xe3\x83\x9b\xe3\x83\xbc\xe3\x83\xab") },
    };
}
