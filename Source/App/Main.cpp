#include "App/TonewrightApplication.h"

START_JUCE_APPLICATION(TonewrightApplication)
