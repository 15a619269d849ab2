#pragma once

#include <juce_core/juce_core.h>

namespace WavChunks
{
// What a WAV file's header says of the bytes the file holds.
enum class Header
{
    // Every size it states fits the file: whole, however recently it was written. A RIFF
    // size that counts a pad byte the file leaves out at its end fits too.
    KeepsItsPromises,
    // It reaches its samples, but its sizes do not fit the file: larger than the file (the
    // placeholders of a writer to a pipe, which cannot go back to its header, a data size
    // one byte over, or a RIFF size promising more after the samples), or a RIFF size too
    // small to hold the samples (the placeholder that a writer patches when it closes the
    // file).
    SizesDisagree,
    // It reaches its samples, and its data chunk states their size as a writer that knew it
    // does (no placeholder: neither 0 nor near 2 GB or 4 GB), but the file ends before them
    // by more than a byte: a copy or download broken off, or a recording still growing
    // behind the final sizes its writer stated first.
    SamplesCutShort,
    // It begins as a RIFF WAVE file but ends before its samples: inside its header, or
    // inside a chunk before the data chunk.
    EndsBeforeSamples,
    // It does not begin as a RIFF WAVE file.
    NotRiffWave,
    // Not a byte: nothing to judge, and nothing to send.
    Empty,
    // It reaches its samples without a format chunk before them: no reader knows what they
    // are, and more bytes at its end cannot bring one.
    NoFormat,
    // Its chunks end without a data chunk, or nothing follows the data chunk's head, though
    // neither is short of a size its writer knew: it holds no samples, or none yet.
    NoSamples,
};

// Reads the chunk heads of `wav` from its start. `fileLength` is the length of the whole
// file, of which the stream may hold only the start (an import reads only what it sends):
// what lies beyond the stream is not judged.
Header Examine(juce::InputStream& wav, juce::int64 fileLength);
} // namespace WavChunks
