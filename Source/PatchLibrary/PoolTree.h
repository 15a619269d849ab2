#pragma once

#include "PatchLibrary/PoolViewKeeper.h"
#include "Platform/FileFailure.h"
#include "Shell/DropMarkerGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

// The part of a pool's tree item that every pool shares: it follows its node (children
// added, removed or reordered rebuild its sub-items, which the tree view's keeper shows as
// open and selected as before; a changed name repaints it) and routes clicks to the pool's
// menu and properties window. The index is written by the pool's
// steps (SharedUndo), not on every change heard here.
class PoolTreeItem : public juce::TreeViewItem, private juce::ValueTree::Listener
{
public:
    PoolTreeItem(const juce::ValueTree& node, juce::UndoManager* undoManager);
    ~PoolTreeItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    int getItemHeight() const override { return 26; }
    void itemClicked(const juce::MouseEvent&) override;
    void itemDoubleClicked(const juce::MouseEvent&) override;
    // Rows built while the group was closed (its entries changed) are built again: cleared,
    // they would leave the group open with none of its entries shown.
    void itemOpennessChanged(bool isNowOpen) override;

    virtual void refreshSubItems() = 0;
    virtual void showContextMenu() = 0;
    virtual void showPropertiesWindow() = 0;

    const juce::ValueTree& getNode() const { return node; }

    // The node to hold dropped entries and their place among its children (-1 or past the
    // end appends).
    struct DropPlace
    {
        juce::ValueTree parent;
        int index;
    };
    // Whether a drag may end on this item, which then holds what it brings at the place the
    // tree view hands over: the root takes everything; an open group with entries takes
    // entries (groups hold no groups: not a group moved, nor several files, which make a
    // group); an entry, or a closed or empty group, takes nothing itself. So the tree view
    // never marks a row as one to drop into: its line between rows (before a row in its
    // upper half, after it in its lower half, at the depth of the entries it goes among)
    // and its outline around the group that holds them show where the drop lands.
    bool takesDrop(bool bringsGroup) const;
    // Whether a move of the pool's own nodes may end on this item. The drag tells the kind of
    // row the pointer holds (`holdsGroup`), but the drop moves every selected node, so it
    // brings a group when the selection holds one too. Groups are the nodes not of
    // `entryType`.
    bool takesMove(bool holdsGroup, const juce::Identifier& entryType) const;

protected:
    juce::ValueTree node;
    juce::UndoManager* undoManager;

private:
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int, int) override;
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void childrenChanged();
    PoolViewKeeper* viewKeeper() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PoolTreeItem)
};

// The pools' tree view. It marks where a dragged file or entry would land and drops it
// there, both from one reckoning of the place (`landing`), so that what lands is always
// what the marker showed: a line between rows (before a row when the pointer is in the
// upper half of the row with its open entries, after it in the lower half; after its group,
// at the root's depth, when held left of where the last entry of a group starts), at the
// depth of the rows it goes among, and an outline around the group that holds it. Over the
// entries of a group that will not take the drag, the place is before that group. A place
// whose line would stand out of sight (a group's row scrolled partly or wholly above the
// view) is no place: the user cannot see where the drag would go, so nothing is marked and
// nothing lands. The guard takes the marker away at the ends of a drag that the framework
// does not tell (a drop refused while a message box holds the pool, a drag whose source
// ended without a word).
class PoolTreeView : public juce::TreeView
{
public:
    PoolTreeView();
    ~PoolTreeView() override;

    // The framework's fileDragEnter and itemDragEnter come here too.
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void itemDragMove(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails&) override;

    // Keeps the rows open and selected, and the view in place, while the tree changes.
    PoolViewKeeper& viewKeeper() { return keeper; }

private:
    // Whether an item takes the drag.
    using Takes = std::function<bool(juce::TreeViewItem&)>;
    // A place a drag lands at: among the children of `holder`, before its child `index` (the
    // number of its children: after the last); the marker's line starts at `line`.
    struct Landing
    {
        juce::TreeViewItem* holder;
        int index;
        juce::Point<int> line;
    };
    // Where a drag held at `point` lands; nothing when no item there takes it, or when its
    // line would not show.
    std::optional<Landing> landing(juce::Point<int> point, const Takes& takes);
    void dragMovedTo(juce::Point<int> point, const Takes& takes);
    void showMarker(const Landing&);
    void hideMarker();

    std::unique_ptr<juce::Component> line;
    std::unique_ptr<juce::Component> outline;
    DropMarkerGuard markerGuard { *this, [this] { hideMarker(); } };
    PoolViewKeeper keeper { *this };
};

// What the pools' tree items share: the two views of a tree view's selection, moving nodes
// with undo, and the copies handed to the file manager when items are dragged out. `Item`
// is a pool's tree item class with getNode().
namespace PoolTree
{
// The node of every selected item, in selection order.
template <typename Item>
void SelectedNodes(juce::TreeView& tree, juce::OwnedArray<juce::ValueTree>& nodes)
{
    for (int i = 0; i < tree.getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<Item*>(tree.getSelectedItem(i)))
            nodes.add(new juce::ValueTree(item->getNode()));
}

// The selection as entries: a selected group with entries stands for its entries, and an
// entry whose group is selected too is not counted twice.
template <typename Item>
void UniqueSelectedNodes(juce::TreeView& tree, juce::OwnedArray<juce::ValueTree>& nodes)
{
    for (int i = 0; i < tree.getNumSelectedItems(); ++i)
    {
        auto* item = dynamic_cast<Item*>(tree.getSelectedItem(i));
        if (item == nullptr)
            continue;
        const auto& node = item->getNode();
        if (node.getNumChildren() > 0)
        {
            for (const auto& child : node)
                nodes.add(new juce::ValueTree(child));
        }
        else
        {
            auto* parent = item->getParentItem();
            if (parent == nullptr || !parent->isSelected())
                nodes.add(new juce::ValueTree(node));
        }
    }
}

// Moves the nodes into `newParent` at `insertIndex`, last first so that they keep their
// order, through the undo manager. A node is never moved into itself or below itself. The
// moved rows stay open and selected as they were (PoolViewKeeper).
void MoveNodes(const juce::OwnedArray<juce::ValueTree>& nodes, juce::ValueTree newParent, int insertIndex,
               juce::UndoManager*);

// Removes the children of `parent` of type `groupType` that have no children.
void DeleteEmptyGroups(juce::ValueTree parent, const juce::Identifier& groupType, juce::UndoManager*);

// Rebuilds the export folder and copies the selection into it for a drag out of the
// window: one selected entry as "<name><extension>", anything else as a folder (named
// after the one selected group, else `groupPrefix` and the time) of numbered copies
// "<n> - <name><extension>". `fileOf` gives an entry's file; the names become file names
// through SafeFileName. Only whole copies are offered: an entry whose file is missing or
// whose copy ends short (a full disk) is left out and its name added to `notExported`, and
// `why` (when given) gets the system's reason for the first copy it refused.
// Returns the path the drag carries; empty when nothing could be copied.
juce::String ExportSelection(const juce::OwnedArray<juce::ValueTree>& selected,
                             const juce::OwnedArray<juce::ValueTree>& unique, const juce::File& exportFolder,
                             const juce::String& extension, const juce::String& groupPrefix, juce::Time now,
                             const std::function<juce::File(const juce::ValueTree&)>& fileOf,
                             juce::StringArray& notExported, FileFailure* why = nullptr);

// `intro`, then the names one after another, each shortened to a line at most, as many as
// the message window holds; how many more there are only when it would not hold one more
// (see MessageText::Compose); then the system's reason `why`, when it gave one, and its
// folder (see FailureReason).
juce::String ShortList(const juce::String& intro, const juce::StringArray& names, const FileFailure& why = {});

// The pools' tree view: closed items, multiple selection, hidden root, the pool colours.
void SetUpTreeView(juce::TreeView&);
// The pools' background with the header strip and its title; the tree view's place.
void PaintPool(juce::Graphics&, juce::Component& pool, const juce::String& title);
juce::Rectangle<int> TreeViewBounds(const juce::Component& pool);

// Reads a pool's index: an unreadable one is set aside (`setAside` tells where, and
// `writable` whether the pool may save over it) and the pool starts from `fresh`. `why`
// receives the system's reason when the file could not be read or set aside.
juce::ValueTree LoadIndex(const juce::File& file, const juce::Identifier& rootType, const juce::ValueTree& fresh,
                          juce::File& setAside, bool& writable, bool& unreadable, FileFailure* why = nullptr);

// The rename dialogs of the pools: Escape clicks Cancel and Return clicks OK (`click` gets
// whether it is OK); false for other keys.
bool HandleDialogKey(const juce::KeyPress&, const std::function<void(bool ok)>& click);
// After OK, stores `text` as the node's "name" when it differs and shows something (a name
// of blanks alone would leave an empty row: the old name stays), as one step of the pool that
// holds the node (SharedUndo): a rename whose index cannot be saved is taken back and the
// pool tells the user (a node no pool holds is renamed with undo alone). Then ends the modal
// state of the dialog window holding `content`: 1 after OK, else 0.
void EndRenameDialog(juce::Component& content, juce::ValueTree node, const juce::String& text, bool ok);
} // namespace PoolTree
