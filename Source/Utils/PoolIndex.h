#pragma once

#include "Platform/FileFailure.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// The index files of the pools: one juce::ValueTree in JUCE's binary stream format. The
// file is the user's library, so it is read strictly and written whole:
// - JUCE's reader trusts the counts in the data (a corrupt count asks for gigabytes or
//   loops for billions of steps) and returns what it read so far when the data ends early,
//   so a truncated index would quietly lose its tail. The bytes are therefore checked
//   first: every count must fit the bytes left, the nesting stays shallow, every string is
//   UTF-8, and the tree must end exactly where the file ends.
// - A file that does not read as a tree with the expected root type is moved aside under
//   another name and reported, so that the next save cannot replace it.
// - Saving goes through FileReplace: a temporary file renamed over the old one.
namespace PoolIndex
{
// The tree the bytes hold, or an invalid tree when they are not exactly one well-formed
// tree whose root has the type `rootType`.
juce::ValueTree Parse(const void* data, size_t size, const juce::Identifier& rootType);

struct Loaded
{
    // The index's tree; invalid when there was no file or it could not be read.
    juce::ValueTree tree;
    // True when a file was there but could not be read as an index.
    bool unreadable = false;
    // True when the file could not be opened or read (permissions, an I/O error): it is
    // left in place, and setAside names no file, so the original is not written over.
    bool notOpened = false;
    // Where the unreadable file now lies; a file that does not exist when it could not be
    // moved (then the original must not be written over).
    juce::File setAside;
    // Why it could not be opened, read or moved aside, when the system said.
    FileFailure failure;
};

// The largest pool index read: tens of thousands of entries with long names fit many
// times over, and a larger file is no index of ours.
constexpr size_t kMaxIndexSize = 16 * 1024 * 1024;

// Reads the index file, at most `maxSize` bytes of it; one that reads but is no index (or
// is larger) is moved to a free sibling name ("<name>-unreadable<n>.<ext>").
Loaded Load(const juce::File& file, const juce::Identifier& rootType, size_t maxSize = kMaxIndexSize);

// Replaces the index file with the tree; false when it could not be written, and then
// `why` (when given) holds the system's reason.
bool Save(const juce::File& file, const juce::ValueTree& tree, FileFailure* why = nullptr);

// The numbers of a pool index, read through Utils::ReadInt. A number in an index is
// outside input like the rest of the file.

// The number for the next group that the pool names itself: the root's "GroupCount" n,
// read as 1 to the int maximum (a smaller number as 1, a larger one as the maximum, one
// that is no number as 1). The root's count becomes n + 1, without undo; at the maximum
// it stays there, so the names repeat instead of the count overflowing.
int TakeGroupNumber(juce::ValueTree root);
// Whether the node carries "isBackup" = 1 (a whole 1; no other value, text or fraction).
bool IsMarkedBackup(const juce::ValueTree& node);

// The file `fileName` directly inside `folder`, or a default (empty) juce::File when the
// name is not a plain file name there (empty, "." or "..", a path, an absolute name).
// Names read from an index never reach outside their pool's folder.
juce::File FileInFolder(const juce::File& folder, const juce::String& fileName);
} // namespace PoolIndex
