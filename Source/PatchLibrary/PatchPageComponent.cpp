#include "PatchLibrary/PatchPageComponent.h"

juce::UndoManager* PatchPageComponent::SharedUndoManager()
{
    static juce::UndoManager sUndoManager(10, 1);
    return &sUndoManager;
}
