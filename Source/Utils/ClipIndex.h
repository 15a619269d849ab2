#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The rows of the clipboard's index file "Clips.db": a tree of type "root" whose children
// ("ClipboardItem") name their clip file and its unit count. The file names come from a
// file on disk, so they are checked before they make a path.
namespace ClipIndex
{
inline const juce::Identifier kRootType { "root" };
inline const juce::Identifier kItemType { "ClipboardItem" };
inline const juce::Identifier kFileName { "filename" };
inline const juce::Identifier kUsage { "usage" };

// The row's clip file inside `folder`, or a default juce::File when the row has no name or
// its name is not a plain file name there (a separator, "..", an absolute path).
juce::File FileOf(const juce::File& folder, const juce::ValueTree& row);
// The row's unit count; 0 when it has none.
int UsageOf(const juce::ValueTree& row);
} // namespace ClipIndex
