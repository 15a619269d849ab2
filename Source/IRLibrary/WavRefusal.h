#pragma once

#include "Utils/WavFileCheck.h"

#include <juce_core/juce_core.h>

// What the IR page tells the user of WAV files the check refused, the same for the pool's
// drop and a slot's import: the reason, translated, ending in a colon before the files'
// names. Empty for a complete file.
juce::String WavRefusalReason(WavFileCheck::Verdict verdict);
