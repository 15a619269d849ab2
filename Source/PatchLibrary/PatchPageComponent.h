#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "PatchLibrary/PatchListComponent.h"
#include "PatchLibrary/PatchPoolComponent.h"
#include "Shell/FileDragOutContainer.h"
#include "Shell/TWImageComponent.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TW;

// The Patch page: the pedal's patch list on the left, the patch pool on the right, a
// draggable bar between them, and under the bar Backup All (every pedal patch into a new
// backup group of the pool) or, while a backup group of the focused pool is selected,
// Restore All. It is the drag-and-drop container of the list, so rows dragged out of the
// window become patch files.
class PatchPageComponent : public juce::Component,
                           public juce::Button::Listener,
                           public FileDragOutContainer,
                           public juce::ChangeListener,
                           public TonewrightDeviceDelegate
{
public:
    // The page and its children follow `device` (the application's controller by default).
    explicit PatchPageComponent(TW* device = nullptr);
    ~PatchPageComponent() override;

    // The one undo manager of the patch library and the IR pool. It keeps 10 units and at
    // least one transaction; every action counts 10 units, so it holds exactly the latest
    // transaction. Message thread only; never null; lives until the program exits.
    static juce::UndoManager* SharedUndoManager();
    // Forgets every step of the shared undo manager, those a redo could bring back too.
    // Message thread only.
    static void ForgetSharedUndoHistory();

    void paint(juce::Graphics&) override;
    void resized() override;
    void buttonClicked(juce::Button*) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void StateChanged() override;
    bool filesToDragOut(const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& paths,
                        bool& canMoveFiles) override;

    // Writes every patch of the pedal into a new backup group at the end of the pool.
    void backupAll();

    // Writes the list's selected rows as patch files into the pool's export folder: one
    // file for one row, a new group folder for several. Empty when no row is in the list.
    juce::File exportSelectedRows();

    PatchListComponent& getList() { return patchList; }
    PatchPoolComponent& getPool() { return patchPool; }
    juce::TextButton& getBackupAllButton() { return backupAllButton; }
    juce::TextButton& getRestoreAllButton() { return restoreAllButton; }
    juce::StretchableLayoutResizerBar& getResizerBar() { return *resizerBar; }
    TWImageComponent& getBackupLeftArrow() { return backupLeftArrow; }
    TWImageComponent& getRestoreLeftArrow() { return restoreLeftArrow; }

private:
    // Enables or disables both buttons for the state; other states leave them.
    void applyState(int state);

    TW* device;
    PatchListComponent patchList;
    PatchPoolComponent patchPool;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;
    juce::TextButton backupAllButton;
    juce::TextButton restoreAllButton;
    TWImageComponent backupLeftArrow { {} };
    TWImageComponent backupRightArrow { {} };
    TWImageComponent restoreLeftArrow { {} };
    TWImageComponent restoreRightArrow { {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatchPageComponent)
};
