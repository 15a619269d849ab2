#include "PatchLibrary/PoolTree.h"

#include "PatchLibrary/PatchPageComponent.h"
#include "Utils/PoolIndex.h"
#include "Utils/SafeFileName.h"

namespace
{
const juce::Identifier kName("name");
}

PoolTreeItem::PoolTreeItem(const juce::ValueTree& n, juce::UndoManager* u) : node(n), undoManager(u)
{
    node.addListener(this);
}

PoolTreeItem::~PoolTreeItem()
{
    node.removeListener(this);
}

bool PoolTreeItem::mightContainSubItems()
{
    return node.getNumChildren() > 0;
}

juce::String PoolTreeItem::getUniqueName() const
{
    return node.getProperty(kName).toString();
}

void PoolTreeItem::itemClicked(const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showContextMenu();
}

void PoolTreeItem::itemDoubleClicked(const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu())
        showPropertiesWindow();
}

void PoolTreeItem::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    // The root item hears every change below it; a rename anywhere is saved.
    if (property == kName && node.getProperty(kName).toString() == "root")
        saveIndex();
    repaintItem();
}

void PoolTreeItem::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&)
{
    childrenChanged(parent);
}

void PoolTreeItem::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int)
{
    childrenChanged(parent);
}

void PoolTreeItem::valueTreeChildOrderChanged(juce::ValueTree& parent, int, int)
{
    childrenChanged(parent);
}

void PoolTreeItem::childrenChanged(const juce::ValueTree& parent)
{
    if (parent != node)
        return;
    const bool wasOpen = isOpen();
    refreshSubItems();
    treeHasChanged();
    setOpen(wasOpen);
}

namespace PoolTree
{
void MoveNodes(juce::TreeView& tree, const juce::OwnedArray<juce::ValueTree>& nodes, juce::ValueTree newParent,
               int insertIndex, juce::UndoManager* undoManager)
{
    if (nodes.isEmpty())
        return;
    const auto openness = tree.getOpennessState(false);
    for (int i = nodes.size(); --i >= 0;)
    {
        auto node = *nodes[i];
        auto oldParent = node.getParent();
        if (!oldParent.isValid() || node == newParent || newParent.isAChildOf(node))
            continue;
        if (oldParent == newParent && oldParent.indexOf(node) < insertIndex)
            --insertIndex;
        oldParent.removeChild(node, undoManager);
        newParent.addChild(node, insertIndex, undoManager);
    }
    if (openness != nullptr)
        tree.restoreOpennessState(*openness, false);
}

void DeleteEmptyGroups(juce::ValueTree parent, const juce::Identifier& groupType, juce::UndoManager* undoManager)
{
    for (int i = parent.getNumChildren(); --i >= 0;)
    {
        auto child = parent.getChild(i);
        if (child.hasType(groupType) && child.getNumChildren() == 0)
            parent.removeChild(child, undoManager);
    }
}

juce::String ExportSelection(const juce::OwnedArray<juce::ValueTree>& selected,
                             const juce::OwnedArray<juce::ValueTree>& unique, const juce::File& exportFolder,
                             const juce::String& extension, const juce::String& groupPrefix, juce::Time now,
                             const std::function<juce::File(const juce::ValueTree&)>& fileOf)
{
    if (exportFolder.exists())
        exportFolder.deleteRecursively();
    exportFolder.createDirectory();
    const auto nameOf = [](const juce::ValueTree& node) { return node.getProperty("name").toString(); };

    if (selected.size() == 1 && selected[0]->getNumChildren() == 0)
    {
        const auto& entry = *selected[0];
        const auto target = SafeFileName::FreeChild(exportFolder, nameOf(entry), {}, extension);
        fileOf(entry).copyFileTo(target);
        return target.getFullPathName();
    }
    const auto folderName = selected.size() == 1 ? nameOf(*selected[0])
                                                 : groupPrefix + now.formatted("%Y%m%d %H-%M-%S");
    const auto folder = SafeFileName::FreeChild(exportFolder, folderName);
    folder.createDirectory();
    int number = 1;
    const auto copy = [&](const juce::ValueTree& entry) {
        const auto file = fileOf(entry);
        if (!file.existsAsFile())
            return;
        file.copyFileTo(SafeFileName::FreeChild(folder, juce::String(number++) + " - " + nameOf(entry), {}, extension));
    };
    for (const auto* entry : unique)
    {
        if (entry->getNumChildren() == 0)
            copy(*entry);
        else
            for (const auto& child : *entry)
                copy(child);
    }
    return folder.getFullPathName();
}
void SetUpTreeView(juce::TreeView& tree)
{
    tree.setDefaultOpenness(false);
    tree.setMultiSelectEnabled(true);
    tree.setRootItemVisible(false);
    tree.setColour(juce::TreeView::backgroundColourId, juce::Colour(41, 47, 57));
    tree.setColour(juce::TreeView::selectedItemBackgroundColourId, juce::Colour(54, 66, 80));
    tree.setColour(juce::TreeView::dragAndDropIndicatorColourId, juce::Colour(246, 171, 109));
}

void PaintPool(juce::Graphics& g, juce::Component& pool, const juce::String& title)
{
    g.fillAll(juce::Colour(41, 47, 57));
    g.setColour(juce::Colour(54, 66, 79));
    g.fillRect(0, 0, pool.getWidth(), 30);
    juce::TableHeaderComponent header;
    pool.getLookAndFeel().drawTableHeaderColumn(g, header, title, 1, pool.getWidth(), 35, false, false, 0);
}

juce::Rectangle<int> TreeViewBounds(const juce::Component& pool)
{
    return { 8, 48, pool.getWidth() - 8, pool.getHeight() - 48 };
}

juce::ValueTree LoadIndex(const juce::File& file, const juce::Identifier& rootType, const juce::ValueTree& fresh,
                          juce::File& setAside, bool& writable, bool& unreadable)
{
    auto loaded = PoolIndex::Load(file, rootType);
    unreadable = loaded.unreadable;
    if (loaded.unreadable)
    {
        setAside = loaded.setAside;
        writable = loaded.setAside.existsAsFile();
    }
    return loaded.tree.isValid() ? loaded.tree : fresh;
}

bool HandleDialogKey(const juce::KeyPress& key, const std::function<void(bool ok)>& click)
{
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::returnKey)
    {
        click(key == juce::KeyPress::returnKey);
        return true;
    }
    return false;
}

void EndRenameDialog(juce::Component& content, juce::ValueTree node, const juce::String& text, bool ok)
{
    if (ok && text != node.getProperty(kName).toString())
    {
        auto* undoManager = PatchPageComponent::SharedUndoManager();
        undoManager->beginNewTransaction();
        node.setProperty(kName, text, undoManager);
    }
    if (auto* window = content.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(ok ? 1 : 0);
}
} // namespace PoolTree
