/*
 * Asks the container for paths and appends each to the framework's list as a URI.
 */
#include "Shell/FileDragOutContainer.h"

#include "Platform/FileUri.h"

bool FileDragOutContainer::shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                                                juce::StringArray& files, bool& canMoveFiles)
{
    juce::StringArray paths;
    if (!filesToDragOut(details, paths, canMoveFiles))
        return false;
    for (const auto& path : paths)
        files.add(FileUri::Of(juce::File(path)));
    // Agreement without any path adds nothing, so an empty list still refuses.
    return !files.isEmpty();
}
