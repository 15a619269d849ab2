#pragma once

#include <BinaryData.h>

#include <juce_gui_basics/juce_gui_basics.h>

// A compiled-in image by its resource name (BinaryData::Name and its size), through the
// framework's image cache, so each image is decoded once and shared. Images are stored at
// twice the size they are shown at.
#define TW_IMAGE(resourceName) \
    juce::ImageCache::getFromMemory(BinaryData::resourceName, BinaryData::resourceName##Size)
