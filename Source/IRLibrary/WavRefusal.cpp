/*
 * Turns a verdict of the WAV check into the translated sentence that introduces the refused files'
 * names.
 */
#include "IRLibrary/WavRefusal.h"

juce::String WavRefusalReason(WavFileCheck::Verdict verdict)
{
    // There is no default case, so a compiler that checks enum switches can warn of a verdict
    // added without a text. Complete breaks out to the empty string at the end.
    switch (verdict)
    {
        case WavFileCheck::Verdict::Complete: break;
        case WavFileCheck::Verdict::StillBeingWritten:
            return TRANS("These WAV files are still being written, or were finished just now. Try again in a few seconds:");
        case WavFileCheck::Verdict::NotAWav: return TRANS("These files are not WAV files (no RIFF WAVE header):");
        case WavFileCheck::Verdict::NoSamples: return TRANS("These WAV files end before their samples:");
        case WavFileCheck::Verdict::CutShort:
            // Both literals join into one translation key, so a change to either, even to the
            // space between the sentences, misses the existing translation.
            return TRANS("These WAV files hold fewer samples than their header states; they may have been cut short. "
                         "Copy or download them again:");
        case WavFileCheck::Verdict::Empty: return TRANS("These files are empty (0 bytes):");
        case WavFileCheck::Verdict::NoFormat:
            return TRANS("These WAV files do not state the format of their samples (no fmt chunk before them):");
        case WavFileCheck::Verdict::ZeroSamples: return TRANS("These WAV files hold no samples:");
        case WavFileCheck::Verdict::Gone: return TRANS("These files are gone; they were moved or deleted outside this program:");
    }
    return {};
}
