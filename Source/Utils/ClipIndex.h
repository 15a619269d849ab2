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

// The largest "Clips.db" read: a row takes well under a hundred bytes, so this holds
// thousands of clips, each made by hand.
constexpr size_t kMaxIndexSize = 1024 * 1024;

// The row's clip file inside `folder`, or a default juce::File when the row has no name or
// its name is not a plain file name there (a separator, "..", an absolute path).
juce::File FileOf(const juce::File& folder, const juce::ValueTree& row);
// The most units a clip can hold: its file counts its effect ids in one byte.
constexpr int kMaxUsage = 255;
// The row's unit count, read through Utils::ReadIntClamped: 0 when it has none (or no
// number), a count out of range clamped to 0 or kMaxUsage, so that a corrupt count can
// only make a paste look too large, never wrap around to a small one.
int UsageOf(const juce::ValueTree& row);
} // namespace ClipIndex
