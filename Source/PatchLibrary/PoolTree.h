#pragma once

#include "Shell/DropMarkerGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The part of a pool's tree item that every pool shares: it follows its node (children
// added, removed or reordered rebuild its sub-items, a changed name repaints it) and routes
// clicks to the pool's menu and properties window. The index is written by the pool's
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

    virtual void refreshSubItems() = 0;
    virtual void showContextMenu() = 0;
    virtual void showPropertiesWindow() = 0;

    const juce::ValueTree& getNode() const { return node; }

    // Where entries dropped on this item go: the node to hold them and their place among its
    // children (-1 or past the end appends).
    struct DropPlace
    {
        juce::ValueTree parent;
        int index;
    };
    // The place of a drop the tree view handed to this item with `insertIndex`. The tree view
    // hands a drop to the item that is to hold the entries, with their place among its
    // entries, when that is the root or an open group with entries; a drop onto the middle
    // of any other row, an entry's or a closed or empty group's, it hands to that row's own
    // item, and the entries go just before it, among that row's siblings.
    DropPlace dropPlace(int insertIndex) const;

protected:
    juce::ValueTree node;
    juce::UndoManager* undoManager;

private:
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int, int) override;
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void childrenChanged(const juce::ValueTree& parent);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PoolTreeItem)
};

// The pools' tree view. The framework marks where a dragged file or entry would land and
// takes the marker away when the drag leaves or drops; the guard takes it away at the ends
// of a drag that the framework does not tell (a drop refused while a message box holds the
// pool, a drag whose source ended without a word).
class PoolTreeView : public juce::TreeView
{
public:
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override;

private:
    void hideMarker();

    DropMarkerGuard markerGuard { *this, [this] { hideMarker(); } };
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
// order, through the undo manager. A node is never moved into itself or below itself.
void MoveNodes(juce::TreeView&, const juce::OwnedArray<juce::ValueTree>& nodes, juce::ValueTree newParent,
               int insertIndex, juce::UndoManager*);

// Removes the children of `parent` of type `groupType` that have no children.
void DeleteEmptyGroups(juce::ValueTree parent, const juce::Identifier& groupType, juce::UndoManager*);

// Rebuilds the export folder and copies the selection into it for a drag out of the
// window: one selected entry as "<name><extension>", anything else as a folder (named
// after the one selected group, else `groupPrefix` and the time) of numbered copies
// "<n> - <name><extension>". `fileOf` gives an entry's file; the names become file names
// through SafeFileName. Only whole copies are offered: an entry whose file is missing or
// whose copy ends short (a full disk) is left out and its name added to `notExported`.
// Returns the path the drag carries; empty when nothing could be copied.
juce::String ExportSelection(const juce::OwnedArray<juce::ValueTree>& selected,
                             const juce::OwnedArray<juce::ValueTree>& unique, const juce::File& exportFolder,
                             const juce::String& extension, const juce::String& groupPrefix, juce::Time now,
                             const std::function<juce::File(const juce::ValueTree&)>& fileOf,
                             juce::StringArray& notExported);

// `intro`, then the names one after another, each shortened to a line at most, as many as
// the message window holds; how many more there are only when it would not hold one more
// (see MessageText::Compose).
juce::String ShortList(const juce::String& intro, const juce::StringArray& names);

// The pools' tree view: closed items, multiple selection, hidden root, the pool colours.
void SetUpTreeView(juce::TreeView&);
// The pools' background with the header strip and its title; the tree view's place.
void PaintPool(juce::Graphics&, juce::Component& pool, const juce::String& title);
juce::Rectangle<int> TreeViewBounds(const juce::Component& pool);

// Reads a pool's index: an unreadable one is set aside (`setAside` tells where, and
// `writable` whether the pool may save over it) and the pool starts from `fresh`.
juce::ValueTree LoadIndex(const juce::File& file, const juce::Identifier& rootType, const juce::ValueTree& fresh,
                          juce::File& setAside, bool& writable, bool& unreadable);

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
