#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "PatchLibrary/PoolTree.h"
#include "PatchLibrary/TWUndoableActions.h"
#include "Shell/FileDragOutContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

class IRPoolComponent;
class TW;

// The tree item of one node of the IR pool: a group ("IRGroup") or an IR ("IR"), or the
// hidden root ("PoolRoot").
class IRPoolItem : public PoolTreeItem
{
public:
    IRPoolItem(const juce::ValueTree& node, IRPoolComponent* owner, juce::UndoManager* undoManager);

    void paintItem(juce::Graphics&, int width, int height) override;
    void itemSelectionChanged(bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails&, int insertIndex) override;

    // The nodes of the selected items, in tree order (depth first).
    static void getSelectedTreeViewItems(juce::TreeView&, juce::OwnedArray<juce::ValueTree>& items);
    // The selection as entries: a selected group with entries stands for its entries, and
    // an entry whose group is selected too is not counted twice.
    static void getUniqueSelectedTreeViewItems(juce::TreeView&, juce::OwnedArray<juce::ValueTree>& items);
    // Moves the nodes into `newParent` at `insertIndex`, through the undo manager.
    static void moveItems(juce::TreeView&, const juce::OwnedArray<juce::ValueTree>& items, juce::ValueTree newParent,
                          int insertIndex, juce::UndoManager*);

    // Removes the root's groups that have no entries, through the undo manager.
    void deleteEmptySubGroups();
    // One new sub-item per child node, in child order.
    void refreshSubItems() override;
    void showContextMenu() override;
    void showPropertiesWindow() override;

private:
    IRPoolComponent* owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IRPoolItem)
};

// The IR pool: the user's library of IR WAV files on disk, shown as a tree of IRs and
// groups. The pool keeps its own copy of every WAV file in the IR folder and the tree in
// the index "IRPool.db" beside them; every change is one step of the shared undo manager
// (SharedUndo), saved at once or taken back whole. Message thread only.
class IRPoolComponent : public juce::Component,
                        public Serializable,
                        public FileDragOutContainer,
                        public TonewrightDeviceDelegate,
                        public juce::ChangeBroadcaster
{
public:
    // Registers with `device` (the application's controller by default).
    explicit IRPoolComponent(TW* device = nullptr);
    ~IRPoolComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusOfChildComponentChanged(FocusChangeType) override;

    // Writes the index through the atomic write; a failure is reported to the user.
    void serialize() override;
    void deserialize() override;
    // Writes the index; false when it is not on disk as the tree is now.
    bool writeIndex(FileFailure* why) override;
    void reportIndexNotSaved(const FileFailure& why) override;
    juce::ValueTree getIndexTree() const override;

    void StateChanged() override;

    bool filesToDragOut(const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& paths,
                        bool& canMoveFiles) override;

    // The number of entries the selection stands for (see getUniqueSelectedTreeViewItems).
    int getNumSelectedItems();
    // The files and names of the first `maxCount` selected entries that are IRs; groups
    // without entries take a place but add nothing. Both vectors grow by the same count.
    // The names of the selected IRs past `maxCount` go to `leftOut` when it is given.
    void getSelectedIRs(std::vector<juce::File>& files, std::vector<juce::String>& names, int maxCount,
                        juce::StringArray* leftOut = nullptr);
    // Adds dropped WAV files where they were dropped, whatever is selected: one file as an
    // entry of `parent` (the root or a group; an invalid one is the root) at `insertIndex`
    // (-1 or past the end appends), several as a new group in the root, there when `parent`
    // is the root, else just before `parent`. Files that cannot be copied whole are left out
    // and named to the user; a drop whose index cannot be saved is taken back whole, so the
    // pool lists what a restart finds.
    void save(const juce::StringArray& files, juce::ValueTree parent, int insertIndex, const juce::String& groupName);
    // The same into the root.
    void save(const juce::StringArray& files, int insertIndex, const juce::String& groupName)
    {
        save(files, {}, insertIndex, groupName);
    }
    // Why a file was not copied: each reason is told with its own words.
    enum class NotCopied
    {
        No, // copied
        Refused, // no regular file, larger than kMaxWavBytes, or a read or write failed
        // The WAV check's verdicts (a file written while it was copied is still being written).
        StillBeingWritten,
        NotAWav,
        NoSamples,
        CutShort,
        Empty,
        NoFormat,
        ZeroSamples,
    };
    // NotCopied::No when the file was copied and its entry added; otherwise nothing is added,
    // and `failure` (when given) holds the system's reason for a refusal it gave one.
    NotCopied addFileToTree(const juce::File& file, juce::ValueTree parent, int insertIndex,
                            FileFailure* failure = nullptr);
    // Copies a WAV file into `folder` (made first when missing) under a name of its own;
    // the copy, or an empty file when no whole copy could be made, and then `why` (when
    // given) says why not, and `failure` the system's reason when it gave one.
    static juce::File writeFile(const juce::File& file, const juce::File& folder, bool unique, const juce::String& prefix,
                                NotCopied* why = nullptr, FileFailure* failure = nullptr);
    // Deletes the selected entries and groups, their files parked for an undo; a delete whose
    // index cannot be saved is taken back whole and said so.
    void deleteSelectedItems();
    // Undoes the latest transaction of the shared undo manager and saves the index of the
    // pool whose step it was; an undo whose index cannot be saved is taken back.
    void undo();
    // Opens the rename window for the node.
    void showRenameWindow(const juce::ValueTree& node);

    juce::TreeView& getTreeView() { return treeView; }
    IRPoolItem* getRootItem() { return rootItem.get(); }
    // Where an index that could not be read was moved to; an empty file when none was.
    juce::File getSetAsideIndex() const { return setAsideIndex; }

    // root / "ImpulseResponses", the index in it, and the scratch folder of drags out.
    static juce::File getIRDirectory();
    static juce::File getIndexFile();
    static juce::File getDragOutDirectory();

    // The largest WAV file the pool copies, far above any impulse response: ten minutes of
    // 192 kHz, 32-bit stereo are 921,600,000 bytes of samples, and a longer or wider file
    // is no IR. It bounds how long a drop keeps the window busy copying.
    static constexpr juce::int64 kMaxWavBytes = juce::int64(1) << 30;

    static const juce::Identifier kRootType;
    static const juce::Identifier kIRPoolGroupType;
    static const juce::Identifier kIRPoolItemType;
    static const juce::String smDragSourceItemName;
    static const juce::String smDragSourceGroupName;

private:
    void reportUnreadableIndex(const juce::File& setAside, const FileFailure& why);
    // The names of the files left out of a drop, by why.
    struct LeftOut
    {
        // Refused files, by the system's reason (none known for most refusals).
        std::vector<std::pair<FileFailure, juce::StringArray>> refused;
        void refuse(const juce::String& name, const FileFailure& why)
        {
            for (auto& [reason, names] : refused)
                if (reason.error == why.error && reason.folder == why.folder)
                {
                    names.add(name);
                    return;
                }
            refused.push_back({ why, juce::StringArray(name) });
        }
        juce::StringArray stillBeingWritten;
        juce::StringArray notAWav;
        juce::StringArray noSamples;
        juce::StringArray cutShort;
        juce::StringArray empty;
        juce::StringArray noFormat;
        juce::StringArray zeroSamples;
    };
    void reportNotAdded(const LeftOut& leftOut);

    TW* device;
    PoolTreeView treeView;
    std::unique_ptr<IRPoolItem> rootItem;
    // False when an unreadable index could not be moved aside: it must not be replaced.
    bool indexWritable = true;
    // Whether the last serialize reached the disk: a failure is reported once per run.
    bool lastSaveOk = true;
    juce::File setAsideIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IRPoolComponent)
};
