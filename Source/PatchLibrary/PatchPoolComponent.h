#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "PatchLibrary/PoolTree.h"
#include "PatchLibrary/TWUndoableActions.h"
#include "Shell/FileDragOutContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PatchPoolComponent;
class TW;

// The tree item of one node of the patch pool: the hidden root ("PoolRoot"), a group
// ("PatchGroup") or a patch ("Patch"). It follows its node (children added, removed or
// reordered rebuild its sub-items), draws whether its patch fits the connected pedal, and
// carries the pool's menu and drags.
class PatchPoolItem : public PoolTreeItem
{
public:
    PatchPoolItem(const juce::ValueTree& node, PatchPoolComponent* owner, juce::UndoManager* undoManager);

    void paintItem(juce::Graphics&, int width, int height) override;
    void itemSelectionChanged(bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails&, int insertIndex) override;

    // Reads the patch file; on success names the node after the patch and the file.
    static bool createTreeFromPatchFile(const juce::File& file, juce::ValueTree& node);
    static void getSelectedTreeViewItems(juce::TreeView&, juce::OwnedArray<juce::ValueTree>& items);
    static void getUniqueSelectedTreeViewItems(juce::TreeView&, juce::OwnedArray<juce::ValueTree>& items);
    static void moveItems(juce::TreeView&, const juce::OwnedArray<juce::ValueTree>& items, juce::ValueTree newParent,
                          int insertIndex, juce::UndoManager*);

    void refreshSubItems() override;
    // Works out whether the shown patches fit the connected pedal; true when a flag changed.
    bool refreshDeviceFlags();
    // Removes this node's groups that hold no patches, through the undo manager.
    void deleteEmptySubGroups();
    void showContextMenu() override;
    // The context menu with its enabled states (ids 1 "Copy to Device", 2 "Delete",
    // 3 "Undo", 4 "Properties...").
    juce::PopupMenu createContextMenu();
    void contextMenuSelection(int result);
    bool isBackupGroup() const;
    // Writes this patch into the device slot at `row`; the caller began the transaction.
    void loadToDevice(int row);
    void showPropertiesWindow() override;

    bool isCompatible() const { return compatible; }
    bool hasMissingFx() const { return missingFx; }

private:
    PatchPoolComponent* owner;
    bool compatible = true;
    bool missingFx = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatchPoolItem)
};

// The patch pool: the user's library of patch files (".vptc") in "Patches", shown as a
// tree of patches and groups (backups among them) with the index "PatchPool.db" beside
// them. Every change is one undoable transaction of the shared undo manager and is saved
// at once. Message thread only; the controller's notices hop onto it.
class PatchPoolComponent : public juce::Component,
                           public Serializable,
                           public FileDragOutContainer,
                           public TonewrightDeviceDelegate,
                           public juce::ChangeBroadcaster,
                           private juce::Timer
{
public:
    // Registers with `device` (the application's controller by default), reads the index
    // and imports the previous generation's patches.
    explicit PatchPoolComponent(TW* device = nullptr);
    ~PatchPoolComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusOfChildComponentChanged(FocusChangeType) override;

    // Writes the index through the atomic write; a failure is reported to the user.
    void serialize() override;
    void deserialize() override;
    bool writeIndex(FileFailure* why) override;
    void reportIndexNotSaved(const FileFailure& why) override;
    juce::ValueTree getIndexTree() const override;
    // Whether the last serialize reached the disk.
    bool lastSaveSucceeded() const { return lastSaveOk; }

    void StateChanged() override;
    void EffectsUpdated() override;
    void PatchListUpdated() override;

    bool filesToDragOut(const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& paths,
                        bool& canMoveFiles) override;

    // root / "Patches", the index in it, and the folder of the copies dragged out.
    static juce::File getPoolDirectory();
    static juce::File getIndexFile();
    static juce::File getExportDirectory();
    // The patch's block as a file "<prefix><name>[-<ms>].vptc" in `folder`, under a free
    // name made safe by SafeFileName. An empty file when it could not be written.
    static juce::File writePatch(DevicePatch& patch, juce::File folder, bool addTimeStamp, juce::String prefix);
    // Writes the patch into the pool folder and adds its node; false when no node was added.
    static bool addPatchToTree(DevicePatch& patch, juce::ValueTree& parent, int index);

    // Adds patches as one item (one patch) or as a new group (any other number). A backup
    // group holds every patch or is not made: the first patch that cannot be added ends
    // the save, takes back what it wrote and is named in an error message.
    // This one places them by the selection: one patch before the selected node among its
    // siblings, a new group (not a backup) before the selected node's place in the root,
    // when `index` is -1.
    void save(const std::vector<DevicePatch*>& patches, int index, bool isBackup, juce::String name);
    // The same where they were dropped, whatever is selected: one patch as a child of
    // `parent` (the root or a group; an invalid one is the root) at `index` (-1 or past the
    // end appends), a new group in the root, there when `parent` is the root, else just
    // before `parent`.
    void save(const std::vector<DevicePatch*>& patches, juce::ValueTree parent, int index, bool isBackup,
              juce::String name);
    // Adds patch files (sorted naturally; unreadable ones skipped, except in a backup,
    // which is then not made and the error reported). Returns the paths whose patch got
    // into the tree. Clears the undo history: the callers delete what was
    // imported, so an import is not undoable.
    juce::StringArray importPatchFiles(const juce::StringArray& paths, const juce::String& groupName, bool isBackup);
    // Imports the previous generation's pool and backups; a source file goes only once its
    // patch is in the index on disk.
    void importTW2Patches();
    void loadSelected(int startRow);
    void restoreAll();
    void deleteSelectedItems();
    int getNumSelectedItems();
    bool isBackupGroupSelected();
    // Undoes the latest transaction of the shared undo manager; every pool rewrites its index.
    void undo();

    // The item showing `node`, or null when none does (its group is closed).
    PatchPoolItem* findItem(const juce::ValueTree& node);
    juce::TreeView& getTreeView() { return treeView; }
    PatchPoolItem* getRootItem() { return rootItem.get(); }
    TW* getDevice() const { return device; }
    bool isRestoringBackup() const { return restoringBackup; }
    juce::File getSetAsideIndex() const { return setAsideIndex; }

    // The one clock of the times in file and backup names; tests set it (an invalid
    // function restores the system clock).
    static juce::Time Now();
    static void SetClock(std::function<juce::Time()> clock);

    // The row last selected in the device patch list; -1 for none.
    int deviceRow = -1;

    static const juce::Identifier kRootType;
    static const juce::Identifier kGroupType;
    static const juce::Identifier kPatchType;
    static const juce::String smDragSourceItemName;
    static const juce::String smDragSourceGroupName;
    static const juce::String smDragSourceIncompatibleName;
    static const juce::String smDragSourceListRowsName;

private:
    // Where the selection places patches saved without a place (see save).
    PoolTreeItem::DropPlace placeBySelection(size_t count, int index, bool isBackup);
    // `added[k]` tells whether patches[k] got a node.
    void saveInternal(const std::vector<DevicePatch*>& patches, juce::ValueTree parent, int index, bool isBackup,
                      juce::String name, std::vector<bool>* added);
    void refreshFlagsAndRepaint();
    void endRestore(bool failed);
    void timerCallback() override;
    void reportError(const juce::String& message);

    TW* device;
    PoolTreeView treeView;
    std::unique_ptr<PatchPoolItem> rootItem;
    bool restoringBackup = false;
    juce::Component::SafePointer<juce::Component> restoreDialog;
    bool indexWritable = true;
    bool lastSaveOk = true;
    juce::File setAsideIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatchPoolComponent)
};
