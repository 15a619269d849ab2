#pragma once

#include "ToolRun.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// WAV files made by sox for the IR tests: a short mono sine, its frequency making each
// file's bytes its own.
inline juce::File MakeWav(const juce::File& folder, const juce::String& fileName, int frequency = 440,
                          const juce::String& seconds = "0.2")
{
    folder.createDirectory();
    // Not getChildFile: the tests also make files whose names start with "~".
    const juce::File file(folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    const std::vector<std::string> args { "sox", "-n", "-r", "48000", "-b", "24", "-c", "1",
                                          file.getFullPathName().toStdString(), "synth", seconds.toStdString(), "sine",
                                          std::to_string(frequency) };
    // At 24 bits sox adds no dither: a run with the same arguments writes the same bytes, so
    // a file like one made before in this process is a copy of it.
    const auto run = RunToolForFile(args, 8, 20, true);
    if (!run.Succeeded() || !file.existsAsFile())
        ADD_FAILURE() << "sox could not make " << fileName << ": " << run.Describe();
    return file;
}
