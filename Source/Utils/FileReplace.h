#pragma once

#include "Platform/FileFailure.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace FileReplace
{
// Writes `file` whole or not at all: `writer` fills a hidden temporary sibling, which is
// renamed over the file only when the writer reported success and every buffered byte
// reached the disk. A reader therefore never sees half a file, and a failed write leaves
// the old file as it was. Creates the parent folder. Returns whether the file was replaced;
// when it was not because the system refused a step, `why` (when given) says why.
bool Write(const juce::File& file, const std::function<bool(juce::FileOutputStream&)>& writer,
           FileFailure* why = nullptr);
} // namespace FileReplace
