#include "PatchLibrary/PoolViewKeeper.h"

#include "PatchLibrary/PoolTree.h"

#include <algorithm>
#include <functional>

namespace
{
const juce::ValueTree* nodeOf(juce::TreeViewItem& item)
{
    auto* poolItem = dynamic_cast<PoolTreeItem*>(&item);
    return poolItem != nullptr ? &poolItem->getNode() : nullptr;
}

bool contains(const std::vector<juce::ValueTree>& nodes, const juce::ValueTree& node)
{
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

bool take(std::vector<juce::ValueTree>& nodes, const juce::ValueTree& node)
{
    const auto found = std::find(nodes.begin(), nodes.end(), node);
    if (found == nodes.end())
        return false;
    nodes.erase(found);
    return true;
}
} // namespace

void PoolViewKeeper::childAdded(const juce::ValueTree& child)
{
    // A node taken out earlier in this turn and put back was moved, not added.
    if (!take(removed, child))
        added.push_back(child);
}

void PoolViewKeeper::childRemoved(const juce::ValueTree& child)
{
    if (!take(added, child))
        removed.push_back(child);
}

PoolViewKeeper::Row* PoolViewKeeper::find(const juce::ValueTree& node)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [&node](const Row& row) { return row.node == node; });
    return found != rows.end() ? &*found : nullptr;
}

void PoolViewKeeper::remember(juce::TreeViewItem& item)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto& row = *item.getSubItem(i);
        if (const auto* node = nodeOf(row))
        {
            if (auto* known = find(*node))
            {
                known->open = row.isOpen();
                known->selected = row.isSelected();
            }
            else if (row.isOpen() || row.isSelected())
            {
                rows.push_back({ *node, row.isOpen(), row.isSelected() });
            }
        }
        remember(row);
    }
}

void PoolViewKeeper::restore(juce::TreeViewItem& item)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto& row = *item.getSubItem(i);
        if (const auto* node = nodeOf(row))
        {
            const auto* known = find(*node);
            // A node that this turn brought back shows as it showed when it was taken out.
            const bool broughtBack = known == nullptr && contains(added, *node) && contains(openTakenOut, *node);
            // Opening builds the row's own rows, which the loop below then reaches.
            if ((known != nullptr && known->open) || broughtBack)
                row.setOpen(true);
            if (known != nullptr && known->selected)
                row.setSelected(true, false);
        }
        restore(row);
    }
}

void PoolViewKeeper::beforeRebuild(juce::TreeViewItem& item)
{
    remember(item);
}

void PoolViewKeeper::afterRebuild(juce::TreeViewItem& item)
{
    restore(item);
    // Posted after the tree's own layout, which the rebuild has asked for: the rows have
    // their places when the turn's end comes.
    triggerAsyncUpdate();
}

void PoolViewKeeper::handleAsyncUpdate()
{
    // The rows shown for the added nodes, in the tree's order.
    std::vector<juce::TreeViewItem*> shown;
    std::function<void(juce::TreeViewItem&)> collect = [&](juce::TreeViewItem& item) {
        for (int i = 0; i < item.getNumSubItems(); ++i)
        {
            auto& row = *item.getSubItem(i);
            if (const auto* node = nodeOf(row); node != nullptr && contains(added, *node))
                shown.push_back(&row);
            if (row.isOpen())
                collect(row);
        }
    };
    if (auto* root = tree.getRootItem(); root != nullptr && !added.empty())
        collect(*root);
    if (!removed.empty())
    {
        openTakenOut.clear();
        for (const auto& node : removed)
            if (const auto* known = find(node); known != nullptr && known->open)
                openTakenOut.push_back(node);
    }
    rows.clear();
    added.clear();
    removed.clear();
    if (shown.empty())
        return;
    // As many of the new rows as the view holds, from the first: the view moves no further
    // than that takes.
    tree.scrollToKeepItemVisible(shown.back());
    tree.scrollToKeepItemVisible(shown.front());
}
