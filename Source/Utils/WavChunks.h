#pragma once

#include <juce_core/juce_core.h>

namespace WavChunks
{
// Whether a WAV file holds every byte its header promises: the RIFF size and the size of
// each chunk inside it. A file that a recorder is still writing (or one cut short) often
// carries the sizes of the finished file already and is then shorter than they say.
// A stream that is no RIFF WAVE file promises nothing and counts as complete: its format
// is for others to judge. The stream is read from its start.
bool HoldsAllItPromises(juce::InputStream& wav);
} // namespace WavChunks
