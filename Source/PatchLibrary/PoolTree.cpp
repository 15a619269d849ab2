/*
 * Keeps the rows of a tree view in step with a ValueTree and handles what users do with them:
 * dragging, moving, exporting and renaming. Changes are made to the nodes, not to the rows; each
 * item listens to its node and rebuilds its own sub items when the children change. During a drag
 * the view asks landing() for the place, both to draw the marker and to drop, so the two agree.
 * The PoolTree functions hold the work on nodes and files that needs no particular item.
 */
#include "PatchLibrary/PoolTree.h"

#include "Shell/FailureReason.h"

#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/TWUndoableActions.h"
#include "Platform/RegularFile.h"
#include "Shell/MessageText.h"
#include "Text/BidiCharacters.h"
#include "Utils/PoolIndex.h"
#include "Utils/SafeFileName.h"

#include <limits>

namespace
{
const juce::Identifier kName("name");

// A name that would show as an empty row: nothing, or only blanks and characters that take
// no room. The framework's blanks leave out the wide ones (U+3000 among them, the blank of
// a Japanese keyboard); the bidirectional class of white space holds them.
bool ShowsNothing(const juce::String& name)
{
    // getAndAdvance steps by whole code points, so characters beyond U+FFFF are tested whole. An
    // empty name skips the loop and counts as showing nothing.
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = static_cast<FriBidiChar>(p.getAndAdvance());
        if (!BidiCharacters::IsBlank(c) && !BidiCharacters::TakesNoRoom(c) && fribidi_get_bidi_type(c) != FRIBIDI_TYPE_WS)
            return false;
    }
    return true;
}
} // namespace

PoolTreeItem::PoolTreeItem(const juce::ValueTree& n, juce::UndoManager* u) : node(n), undoManager(u)
{
    node.addListener(this);
}

// The root takes anything. Below it only an open row with sub items takes a drop, and never a
// group, which keeps groups from nesting; for a refused row landing() falls back to a place beside
// it.
bool PoolTreeItem::takesDrop(bool bringsGroup) const
{
    if (getParentItem() == nullptr)
        return true;
    return !bringsGroup && isOpen() && getNumSubItems() > 0;
}

// Adds the selection to what the caller already knows of the drag: one selected top-level row that
// is not of `entryType` makes the whole move count as bringing a group. Without a view there is no
// selection to look at, and `holdsGroup` alone decides.
bool PoolTreeItem::takesMove(bool holdsGroup, const juce::Identifier& entryType) const
{
    bool bringsGroup = holdsGroup;
    // Groups are children of the root alone.
    auto* tree = getOwnerView();
    auto* root = tree != nullptr ? tree->getRootItem() : nullptr;
    for (int i = 0; root != nullptr && !bringsGroup && i < root->getNumSubItems(); ++i)
    {
        auto* item = dynamic_cast<PoolTreeItem*>(root->getSubItem(i));
        bringsGroup = item != nullptr && item->isSelected() && !item->getNode().hasType(entryType);
    }
    return takesDrop(bringsGroup);
}

PoolTreeItem::~PoolTreeItem()
{
    node.removeListener(this);
}

bool PoolTreeItem::mightContainSubItems()
{
    // Asks the node, not the sub items: a closed row has had its items cleared and would otherwise
    // lose its open button.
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
    // Leaves out the popup click, whose first press has already opened the context menu in
    // itemClicked.
    if (!event.mods.isPopupMenu())
        showPropertiesWindow();
}

// Sub items live only while the row is open. Closing deletes them, so a pointer to a row must not
// be kept across it.
void PoolTreeItem::itemOpennessChanged(bool isNowOpen)
{
    if (isNowOpen)
        refreshSubItems();
    else
        clearSubItems();
}

void PoolTreeItem::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    // The set of rows stays the same, so painting again is enough and selection and openness are
    // not disturbed.
    repaintItem();
}

// An item hears the changes below its node too: only the item of the changed node rebuilds.
void PoolTreeItem::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    // ValueTree compares by identity, not content, so another group with the same name and entries
    // is not mistaken for this one.
    if (parent != node)
        return;
    if (auto* keeper = viewKeeper())
        keeper->childAdded(child);
    childrenChanged();
}

void PoolTreeItem::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != node)
        return;
    // The keeper hears of the child before the rebuild starts, here as when one is added; a mere
    // change of order is not reported to it and goes straight to childrenChanged.
    if (auto* keeper = viewKeeper())
        keeper->childRemoved(child);
    childrenChanged();
}

void PoolTreeItem::valueTreeChildOrderChanged(juce::ValueTree& parent, int, int)
{
    if (parent == node)
        childrenChanged();
}

// beforeRebuild has to run while the old rows still stand, and afterRebuild once the new ones are
// in place. Openness is read first and set again at the end, so the row finishes as open or closed
// as it began.
void PoolTreeItem::childrenChanged()
{
    auto* keeper = viewKeeper();
    if (keeper != nullptr)
        keeper->beforeRebuild(*this);
    const bool wasOpen = isOpen();
    refreshSubItems();
    treeHasChanged();
    setOpen(wasOpen);
    if (keeper != nullptr)
        keeper->afterRebuild(*this);
}

// Null while the item is in no view, or in a tree view of another class; callers have to check.
PoolViewKeeper* PoolTreeItem::viewKeeper() const
{
    auto* view = dynamic_cast<PoolTreeView*>(getOwnerView());
    return view != nullptr ? &view->viewKeeper() : nullptr;
}

namespace
{
// A part of a pool's drop marker, in the tree's indicator colour: the line (a small circle
// at the depth the drop goes in at, then a stroke across the rest of the row), or the
// outline around the row of the group that takes the drop.
class MarkerPart : public juce::Component
{
public:
    enum Kind
    {
        line,
        outline
    };

    explicit MarkerPart(Kind k) : kind(k)
    {
        setAlwaysOnTop(true);
        // The marker lies over the rows, so clicks must pass through it to the tree.
        setInterceptsMouseClicks(false, false);
    }

    void paint(juce::Graphics& g) override
    {
        // Looks the colour up through the parents, so the marker gets the one SetUpTreeView sets
        // on the tree.
        g.setColour(findColour(juce::TreeView::dragAndDropIndicatorColourId, true));
        if (kind == outline)
        {
            // Pulled in by 1, half the stroke's width of 2, so the outline is not clipped at the
            // component's edge.
            g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(1.0f), 3.0f, 2.0f);
            return;
        }
        const auto h = (float) getHeight();
        juce::Path path;
        // At a height of 12 the circle spans 2 to 10 and the stroke starts at x = 10, y = 6,
        // touching its right side.
        path.addEllipse(2.0f, 2.0f, h - 4.0f, h - 4.0f);
        path.startNewSubPath(h - 2.0f, h / 2.0f);
        path.lineTo((float) getWidth(), h / 2.0f);
        g.strokePath(path, juce::PathStrokeType(2.0f));
    }

private:
    Kind kind;
};

// The line's height; its stroke runs along its middle.
constexpr int kLineHeight = 12;
} // namespace

PoolTreeView::PoolTreeView()
    : line(std::make_unique<MarkerPart>(MarkerPart::line))
    , outline(std::make_unique<MarkerPart>(MarkerPart::outline))
{
    // Added hidden; showMarker makes them visible.
    addChildComponent(*line);
    addChildComponent(*outline);
}

PoolTreeView::~PoolTreeView() = default;

// Turns a point in the view into the item that takes the drop, the index in it and the point where
// the marker line starts. The upper half of a row means before it, the lower half after it. Empty
// when nothing there takes the drop.
std::optional<PoolTreeView::Landing> PoolTreeView::landing(juce::Point<int> point, const Takes& takes)
{
    auto* root = getRootItem();
    if (root == nullptr)
        return std::nullopt;
    Landing place { root, root->getNumSubItems(), {} };
    auto* row = getItemAt(point.y);
    if (row != nullptr && row != root)
    {
        // The row with its open entries.
        auto area = row->getItemPosition(true);
        // An open group's area includes its entries. With three of them and rows of 20 it is 80
        // high with its centre at 40, so a pointer on the group's own row (0 to 20) always means
        // before the group.
        place.index = row->getIndexInParent();
        place.line.y = area.getY();
        if (point.y > area.getCentreY())
        {
            place.line.y += row->getItemHeight();
            // Below the last entry of a group the pointer's x chooses the depth: at or left of the
            // entry's start the drop climbs out to follow the group, further right it stays the
            // group's last entry. The line keeps the y of the row pointed at.
            while (row->isLastOfSiblings() && row->getParentItem() != root && point.x <= area.getX())
            {
                row = row->getParentItem();
                area = row->getItemPosition(true);
                place.index = row->getIndexInParent();
            }
            ++place.index;
        }
        place.line.x = area.getX();
        place.holder = row->getParentItem();
        // A group that refuses, as when another group is dragged over its entries, hands the drop
        // to the root, just before itself.
        if (place.holder != nullptr && place.holder != root && !takes(*place.holder))
        {
            auto* group = place.holder;
            place = { root, group->getIndexInParent(), group->getItemPosition(true).getPosition() };
        }
    }
    else
    {
        // Below the rows: after the last of them.
        place.line = root->getItemPosition(true).getBottomLeft().translated(getIndentSize(), 0);
    }
    if (place.holder == nullptr || !takes(*place.holder))
        return std::nullopt;
    // A line scrolled out of sight gives no landing, so nothing drops at a place the user cannot
    // see.
    if (place.line.y < 0 || place.line.y > getViewport()->getViewHeight())
        return std::nullopt;
    return place;
}

void PoolTreeView::dragMovedTo(juce::Point<int> point, const Takes& takes)
{
    if (markerGuard.blocked())
        return;
    // Held along the top or bottom edge, the rows scroll, as in the framework's tree view.
    getViewport()->autoScroll(point.x, point.y, 20, 10);
    const auto place = landing(point, takes);
    if (!place)
    {
        hideMarker();
        return;
    }
    showMarker(*place);
    // Repeats the drag callback every 100 ms while the mouse rests, which keeps the rows scrolling
    // at an edge.
    beginDragAutoRepeat(100);
}

void PoolTreeView::showMarker(const Landing& place)
{
    // Centres the circle on the line's start: for x = 40 the part begins at 34 and its circle is
    // centred 6 further on.
    const int left = place.line.x - kLineHeight / 2;
    line->setBounds(left, place.line.y - kLineHeight / 2, getViewport()->getViewWidth() - left, kLineHeight);
    line->setVisible(true);
    // The root's row is not shown.
    const bool group = place.holder != getRootItem();
    // The position covers the open entries too, so the height is cut back to the group's own row.
    if (group)
        outline->setBounds(place.holder->getItemPosition(true).withHeight(place.holder->getItemHeight()));
    outline->setVisible(group);
}

void PoolTreeView::hideMarker()
{
    line->setVisible(false);
    outline->setVisible(false);
}

void PoolTreeView::fileDragMove(const juce::StringArray& files, int x, int y)
{
    dragMovedTo({ x, y }, [&files](juce::TreeViewItem& item) { return item.isInterestedInFileDrag(files); });
}

void PoolTreeView::fileDragExit(const juce::StringArray&)
{
    hideMarker();
}

void PoolTreeView::filesDropped(const juce::StringArray& files, int x, int y)
{
    // Hidden before the landing is known, so a refused drop leaves no marker behind either.
    hideMarker();
    if (const auto place = landing({ x, y }, [&files](juce::TreeViewItem& item) { return item.isInterestedInFileDrag(files); }))
        place->holder->filesDropped(files, place->index);
}

void PoolTreeView::itemDragMove(const SourceDetails& details)
{
    dragMovedTo(details.localPosition,
                [&details](juce::TreeViewItem& item) { return item.isInterestedInDragSource(details); });
}

void PoolTreeView::itemDragExit(const SourceDetails&)
{
    hideMarker();
}

void PoolTreeView::itemDropped(const SourceDetails& details)
{
    hideMarker();
    if (const auto place = landing(details.localPosition,
                                   [&details](juce::TreeViewItem& item) { return item.isInterestedInDragSource(details); }))
        place->holder->itemDropped(details, place->index);
}

namespace PoolTree
{
// Works from the last node to the first, putting each at the index in front of the one before, so
// the nodes keep their order. Moving a and d to index 2 of a b c d gives a b d c, then b a d c.
void MoveNodes(const juce::OwnedArray<juce::ValueTree>& nodes, juce::ValueTree newParent, int insertIndex,
               juce::UndoManager* undoManager)
{
    for (int i = nodes.size(); --i >= 0;)
    {
        auto node = *nodes[i];
        auto oldParent = node.getParent();
        // Skips a node that has no parent, and one that would end up inside itself or its own
        // descendants.
        if (!oldParent.isValid() || node == newParent || newParent.isAChildOf(node))
            continue;
        // Taking out an earlier sibling shifts the target down by one; without this the node would
        // land one place too far on.
        if (oldParent == newParent && oldParent.indexOf(node) < insertIndex)
            --insertIndex;
        oldParent.removeChild(node, undoManager);
        newParent.addChild(node, insertIndex, undoManager);
    }
}

void DeleteEmptyGroups(juce::ValueTree parent, const juce::Identifier& groupType, juce::UndoManager* undoManager)
{
    // Runs backwards so a removal does not shift the children still to be looked at. The type test
    // spares entries, which have no children either.
    for (int i = parent.getNumChildren(); --i >= 0;)
    {
        auto child = parent.getChild(i);
        if (child.hasType(groupType) && child.getNumChildren() == 0)
            parent.removeChild(child, undoManager);
    }
}

namespace
{
// Copies `file` to the free name `target` through the checked copy that every write of a
// user's file takes: false, and nothing left behind, unless the copy is whole (the
// framework's copy does not see a write that a full disk cut short).
bool CopyWhole(const juce::File& file, const juce::File& target, FileFailure* why)
{
    // An empty File names no place to copy to; the copy then fails without a reason noted in
    // `why`.
    if (target == juce::File())
        return false;
    Platform::UserFileFacts facts;
    const auto copied = Platform::CopyUserFile(file, target, std::numeric_limits<juce::int64>::max(), &facts);
    FileFailures::Note(why, facts.failure);
    return copied == Platform::UserFileResult::Done;
}
} // namespace

// `selected` decides the form and name of the result, `unique` supplies the entries that are
// copied. Returns the path of the single file or of the folder, or an empty string when nothing
// was copied; entries that failed are named in `notExported`.
juce::String ExportSelection(const juce::OwnedArray<juce::ValueTree>& selected,
                             const juce::OwnedArray<juce::ValueTree>& unique, const juce::File& exportFolder,
                             const juce::String& extension, const juce::String& groupPrefix, juce::Time now,
                             const std::function<juce::File(const juce::ValueTree&)>& fileOf,
                             juce::StringArray& notExported, FileFailure* why)
{
    // Everything already in this folder is lost, so it must be one that serves exports alone.
    if (exportFolder.exists())
        exportFolder.deleteRecursively();
    FileFailures::MakeFolder(exportFolder, why);
    const auto nameOf = [](const juce::ValueTree& node) { return node.getProperty("name").toString(); };

    if (selected.size() == 1 && selected[0]->getNumChildren() == 0)
    {
        const auto& entry = *selected[0];
        const auto target = SafeFileName::FreeChild(exportFolder, nameOf(entry), {}, extension);
        if (CopyWhole(fileOf(entry), target, why))
            return target.getFullPathName();
        notExported.add(nameOf(entry));
        return {};
    }
    // A single group lends the folder its name. The time is written with hyphens because Windows
    // file names cannot hold colons.
    const auto folderName = selected.size() == 1 ? nameOf(*selected[0])
                                                 : groupPrefix + now.formatted("%Y%m%d %H-%M-%S");
    const auto folder = SafeFileName::FreeChild(exportFolder, folderName);
    FileFailures::MakeFolder(folder, why);
    int number = 1;
    int copied = 0;
    // If the second of Lead, Bass and Pad fails, the folder holds "1 - Lead" and "3 - Pad", and
    // Bass goes into `notExported`.
    const auto copy = [&](const juce::ValueTree& entry) {
        // The numbers stay those of the selection: a copy left out leaves its number unused.
        const auto target = SafeFileName::FreeChild(folder, juce::String(number++) + " - " + nameOf(entry), {}, extension);
        if (CopyWhole(fileOf(entry), target, why))
            ++copied;
        else
            notExported.add(nameOf(entry));
    };
    for (const auto* entry : unique)
    {
        if (entry->getNumChildren() == 0)
            copy(*entry);
        else
            for (const auto& child : *entry)
                copy(child);
    }
    // An empty folder is not handed on as a result.
    if (copied == 0)
    {
        folder.deleteRecursively();
        return {};
    }
    return folder.getFullPathName();
}

juce::String ShortList(const juce::String& intro, const juce::StringArray& names, const FileFailure& why)
{
    MessageText::NameList list;
    list.text = intro;
    list.names = names;
    list.most = names.size();
    list.oneALine = false;
    return FailureReason::Message({ list }, why);
}

void SetUpTreeView(juce::TreeView& tree)
{
    tree.setDefaultOpenness(false);
    tree.setMultiSelectEnabled(true);
    // With the root's row hidden the framework opens the root itself, although rows start closed
    // by default.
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
    // The look and feel's drawing call needs a header object; this one has no columns and lasts
    // only for the call.
    juce::TableHeaderComponent header;
    pool.getLookAndFeel().drawTableHeaderColumn(g, header, title, 1, pool.getWidth(), 35, false, false, 0);
}

juce::Rectangle<int> TreeViewBounds(const juce::Component& pool)
{
    // Starts below the 30-pixel title band and reaches the right and bottom edges: a pool of 300
    // by 500 gives 8, 48, 292, 452.
    return { 8, 48, pool.getWidth() - 8, pool.getHeight() - 48 };
}

// `unreadable` is set on each call, but `setAside` and `writable` only when the index could not be
// read, so the caller must give them their starting values.
juce::ValueTree LoadIndex(const juce::File& file, const juce::Identifier& rootType, const juce::ValueTree& fresh,
                          juce::File& setAside, bool& writable, bool& unreadable, FileFailure* why)
{
    auto loaded = PoolIndex::Load(file, rootType);
    FileFailures::Note(why, loaded.failure);
    unreadable = loaded.unreadable;
    if (loaded.unreadable)
    {
        setAside = loaded.setAside;
        // The index may be written over only if the unreadable one really exists as a file set
        // aside.
        writable = loaded.setAside.existsAsFile();
    }
    return loaded.tree.isValid() ? loaded.tree : fresh;
}

bool HandleDialogKey(const juce::KeyPress& key, const std::function<void(bool ok)>& click)
{
    // Comparing with a key code matches only without modifiers, so Shift+Return is left to others.
    // True tells the caller the key was used.
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::returnKey)
    {
        click(key == juce::KeyPress::returnKey);
        return true;
    }
    return false;
}

void EndRenameDialog(juce::Component& content, juce::ValueTree node, const juce::String& text, bool ok)
{
    // A name that would leave an empty row keeps the old one, as a file manager does.
    if (ok && text != node.getProperty(kName).toString() && !ShowsNothing(text))
    {
        auto* undoManager = PatchPageComponent::SharedUndoManager();
        if (auto* pool = SharedUndo::PoolOf(node))
        {
            // The property has to change between BeginStep and CommitStepOrTell to belong to this
            // undo step.
            SharedUndo::BeginStep(undoManager, *pool);
            node.setProperty(kName, text, undoManager);
            SharedUndo::CommitStepOrTell(undoManager, *pool);
        }
        else
        {
            // A node no pool holds (any more) has no index to keep in step.
            undoManager->beginNewTransaction();
            node.setProperty(kName, text, undoManager);
        }
    }
    // OK ends with 1 even when the old name was kept; the result tells which button was used, not
    // whether the name changed.
    if (auto* window = content.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(ok ? 1 : 0);
}
} // namespace PoolTree
