#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The Patch page. For now it holds only what the IR pool shares with the patch library:
// the application-wide undo manager.
class PatchPageComponent
{
public:
    // The one undo manager of the patch library and the IR pool. It keeps 10 units and at
    // least one transaction; every action counts 10 units, so it holds exactly the latest
    // transaction. Message thread only; never null; lives until the program exits.
    static juce::UndoManager* SharedUndoManager();
};
