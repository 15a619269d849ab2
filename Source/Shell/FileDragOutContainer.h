#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A drag container whose drags may leave the window as files, onto a file manager or another
// program. Each container says which files a drag carries out; every one of them reaches the
// framework as a "file" URI escaped as the readers on the other side decode it (FileUri), never
// as a bare path, which the framework would hand out unescaped.
class FileDragOutContainer : public juce::DragAndDropContainer
{
public:
    // The absolute paths of the files or folders that a drag leaving the window carries, and
    // whether the receiver may move them; false to carry nothing out.
    virtual bool filesToDragOut(const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& paths,
                                bool& canMoveFiles) = 0;

    // The framework's question, answered with the URIs of filesToDragOut's paths.
    bool shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                              juce::StringArray& files, bool& canMoveFiles) final;
};
