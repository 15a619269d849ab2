#pragma once

#include "Utils/WavChunks.h"

#include <juce_core/juce_core.h>

// The one judgement of a WAV file that a user hands the application, for the IR pool's
// drop and for a slot's import alike, so that both take the same files and give the same
// reasons for the others.
namespace WavFileCheck
{
enum class Verdict
{
    Complete,
    // Its sizes do not fit its bytes and it is being written: it moved while it was read,
    // or its last write is too recent for its writer to be done.
    StillBeingWritten,
    // It does not begin as a RIFF WAVE file.
    NotAWav,
    // It begins as one but ends before its samples, and nothing writes it any more.
    NoSamples,
    // It ends before the samples its header states, a size its writer knew and no
    // placeholder, and nothing writes it any more: it was cut short.
    CutShort,
    // It holds not a byte.
    Empty,
    // Its samples come without a format chunk before them.
    NoFormat,
    // It holds no samples (no data chunk, or nothing after its head) and nothing writes it
    // any more.
    ZeroSamples,
    // Nothing is at its path any more: it was moved or deleted after it was chosen (a pool
    // entry whose file was removed outside the program). Never the verdict on bytes read.
    Gone,
};

// A file whose sizes fit its bytes is complete, however recently it was written. One whose
// sizes do not fit is still being written while its last write is recent; once it rests,
// it is complete when its samples begin (they are then read to the end of the file, the
// sizes being placeholders its writer could not or did not patch), unless its samples end
// before a data size that is no placeholder: then it was cut short. A file without samples
// may be a writer's that has not reached them yet while its last write is recent; one
// without a format before its samples, or without a byte, is refused as it is.
Verdict Decide(WavChunks::Header header, bool movedMomentsAgo);

// The verdict in words, for the log.
const char* Describe(Verdict verdict);

// Whether a file last written at `lastWriteMs` (milliseconds since 1970) was written too
// recently, at `nowMs`, for its writer to be known done. A time ahead of the clock by as
// much counts as recent too; one far ahead does not hold the file off for ever.
bool MovedMomentsAgo(juce::int64 lastWriteMs, juce::int64 nowMs);

// The verdict on a file read or copied whole: `bytes` holds its start or all of it,
// `fileLength` and `lastWriteMs` are what the read found of the file.
Verdict Judge(juce::InputStream& bytes, juce::int64 fileLength, juce::int64 lastWriteMs);
} // namespace WavFileCheck
