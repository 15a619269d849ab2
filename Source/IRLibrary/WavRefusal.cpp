#include "IRLibrary/WavRefusal.h"

juce::String WavRefusalReason(WavFileCheck::Verdict verdict)
{
    switch (verdict)
    {
        case WavFileCheck::Verdict::Complete: break;
        case WavFileCheck::Verdict::StillBeingWritten:
            return TRANS("These WAV files are still being written, or were finished just now. Try again in a few seconds:");
        case WavFileCheck::Verdict::NotAWav: return TRANS("These files are not WAV files (no RIFF WAVE header):");
        case WavFileCheck::Verdict::NoSamples: return TRANS("These WAV files end before their samples:");
        case WavFileCheck::Verdict::CutShort:
            return TRANS("These WAV files hold fewer samples than their header states; they may have been cut short:");
    }
    return {};
}
