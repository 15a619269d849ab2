#include "IRLibrary/WavRefusal.h"

juce::String WavRefusalReason(WavFileCheck::Verdict verdict)
{
    switch (verdict)
    {
        case WavFileCheck::Verdict::Complete: break;
        case WavFileCheck::Verdict::StillBeingWritten:
            return TRANS("These WAV files are still being written. Try again once they are finished:");
        case WavFileCheck::Verdict::NotAWav: return TRANS("These files are not WAV files (no RIFF WAVE header):");
        case WavFileCheck::Verdict::NoSamples: return TRANS("These WAV files end before their samples:");
    }
    return {};
}
