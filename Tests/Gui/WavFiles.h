#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// WAV files made by sox for the IR tests: a short mono sine, its frequency making each
// file's bytes its own.
inline juce::File MakeWav(const juce::File& folder, const juce::String& fileName, int frequency = 440,
                          const juce::String& seconds = "0.2")
{
    folder.createDirectory();
    // Not getChildFile: the tests also make files whose names start with "~".
    const juce::File file(folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    juce::ChildProcess sox;
    juce::StringArray command { "sox", "-n", "-r", "48000", "-b", "24", "-c", "1", file.getFullPathName(),
                                "synth", seconds, "sine", juce::String(frequency) };
    if (!sox.start(command) || !sox.waitForProcessToFinish(20000) || sox.getExitCode() != 0 || !file.existsAsFile())
        ADD_FAILURE() << "sox could not make " << fileName;
    return file;
}
