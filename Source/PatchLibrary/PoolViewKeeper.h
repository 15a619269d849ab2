#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Keeps what the user sees of a pool's tree while the tree changes under it. A pool item
// rebuilds its rows whenever its node's children change (a drop, a delete, a move, an
// undo), and a row built new is closed and not selected: the keeper remembers, by node
// (names repeat), which rows were open or selected, and the rows a rebuild makes take that
// back. A change runs within one turn of the message loop, and its steps may take a node
// out and put it back (a move, an undo, a step taken back): what a row showed when the
// change reached it holds until the turn ends. Then, once the tree has laid the change
// out, a row for a node that the change added is scrolled into view. The open rows that a
// change took out stay open until a later change takes rows out: an undo that brings them
// back shows them open.
//
// The view itself keeps its place: the tree lays its rows out once, after the change, and
// with every row as open as before the content is no shorter, so the view moves only when
// the rows it showed are gone or a new row has to be shown. Message thread only.
class PoolViewKeeper : private juce::AsyncUpdater
{
public:
    explicit PoolViewKeeper(juce::TreeView& tree) : tree(tree) {}

    // The children of `item`'s node changed: `child` was added to them or removed.
    void childAdded(const juce::ValueTree& child);
    void childRemoved(const juce::ValueTree& child);
    // Around the rebuild of `item`'s rows (its sub-items and theirs).
    void beforeRebuild(juce::TreeViewItem& item);
    void afterRebuild(juce::TreeViewItem& item);

private:
    struct Row
    {
        juce::ValueTree node;
        bool open;
        bool selected;
    };

    void remember(juce::TreeViewItem& row);
    void restore(juce::TreeViewItem& row);
    Row* find(const juce::ValueTree& node);
    // The end of the turn: scrolls the rows of added nodes into view and forgets the turn.
    void handleAsyncUpdate() override;

    juce::TreeView& tree;
    // The rows of this turn that were open or selected when a rebuild reached them.
    std::vector<Row> rows;
    // The nodes this turn added to the tree and left there, and those it took out.
    std::vector<juce::ValueTree> added;
    std::vector<juce::ValueTree> removed;
    // The open rows that the last change to take rows out took out.
    std::vector<juce::ValueTree> openTakenOut;
};
