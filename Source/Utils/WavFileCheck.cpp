/*
 * Turns what the chunk walk finds in a WAV header, and how recently the file was written, into one
 * verdict and its words for the log. Judge examines the bytes first, then reads the clock, and
 * hands both answers to Decide. Nothing is kept between calls.
 */
#include "Utils/WavFileCheck.h"

#include "Device/Common/Timings.h"

#include <cstdlib>

namespace WavFileCheck
{
Verdict Decide(WavChunks::Header header, bool movedMomentsAgo)
{
    switch (header)
    {
        case WavChunks::Header::KeepsItsPromises: return Verdict::Complete;
        case WavChunks::Header::NotRiffWave: return Verdict::NotAWav;
        case WavChunks::Header::SizesDisagree: return movedMomentsAgo ? Verdict::StillBeingWritten : Verdict::Complete;
        case WavChunks::Header::SamplesCutShort: return movedMomentsAgo ? Verdict::StillBeingWritten : Verdict::CutShort;
        case WavChunks::Header::EndsBeforeSamples: return movedMomentsAgo ? Verdict::StillBeingWritten : Verdict::NoSamples;
        // The names cross here: a header with NoSamples gives ZeroSamples, while the verdict
        // NoSamples belongs to a file that ends before it reaches them.
        case WavChunks::Header::NoSamples: return movedMomentsAgo ? Verdict::StillBeingWritten : Verdict::ZeroSamples;
        case WavChunks::Header::NoFormat: return Verdict::NoFormat;
        case WavChunks::Header::Empty: return Verdict::Empty;
    }
    // Reached only by a value outside the enumerators, since the cases above cover them all.
    return Verdict::NotAWav;
}

const char* Describe(Verdict verdict)
{
    switch (verdict)
    {
        case Verdict::Complete: return "complete";
        case Verdict::StillBeingWritten: return "still being written";
        case Verdict::NotAWav: return "not a RIFF WAVE file";
        case Verdict::NoSamples: return "it ends before its samples";
        case Verdict::CutShort: return "it ends before the samples its header states";
        case Verdict::Empty: return "it is empty";
        case Verdict::NoFormat: return "its samples have no format chunk before them";
        case Verdict::ZeroSamples: return "it holds no samples";
        case Verdict::Gone: return "it is gone";
    }
    return "";
}

bool MovedMomentsAgo(juce::int64 lastWriteMs, juce::int64 nowMs)
{
    // The distance counts in both directions. Were the pause 2000 ms, a write 500 ms ahead of the
    // clock would be recent, one exactly 2000 ms away no longer.
    return std::llabs(nowMs - lastWriteMs) < static_cast<juce::int64>(Timings::Get().wavWriterPauseMs);
}

Verdict Judge(juce::InputStream& bytes, juce::int64 fileLength, juce::int64 lastWriteMs)
{
    return Decide(WavChunks::Examine(bytes, fileLength), MovedMomentsAgo(lastWriteMs, juce::Time::currentTimeMillis()));
}
} // namespace WavFileCheck
