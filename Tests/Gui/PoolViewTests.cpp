// What the user sees of either pool while its tree changes: open groups stay open and
// closed ones closed (told apart by their nodes, as names repeat), the selected rows stay
// selected, the view keeps its place, and a row that a change added is scrolled into view.

#include "DialogHelpers.h"
#include "PatchPoolSupport.h"
#include "WavFiles.h"

#include "IRLibrary/IRPoolComponent.h"
#include "IRLibrary/IRPropertiesComponent.h"
#include "PatchLibrary/PatchGroupPropertiesComponent.h"
#include "PatchLibrary/PoolTree.h"

#include <functional>
#include <vector>

namespace
{
enum class Kind
{
    IR,
    Patch
};

const Kind kKinds[] = { Kind::IR, Kind::Patch };

const char* NameOf(Kind kind)
{
    return kind == Kind::IR ? "the IR pool" : "the patch pool";
}

// The rows every test starts from, top to bottom: more than the view holds.
const char* const kFirstEntries[] = { "A1", "A2", "A3", "A4", "A5", "A6" };
const char* const kOpenGroup[] = { "L1", "L2", "L3" };
const char* const kClosedGroup[] = { "M1", "M2" };
const char* const kLastEntries[] = { "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "B10" };
// Both groups are named alike.
const char* const kGroupName = "Live";
constexpr int kRowHeight = 26;
// Where the view starts: two rows down, the open group in view.
constexpr int kStartY = 2 * kRowHeight;
} // namespace

class PoolView : public PatchPoolTestBase
{
protected:
    ~PoolView() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        irPool.reset();
    }

    // The pool of `kind` as every test starts from it: the rows above, the first group open,
    // the second closed, B2 selected, the view scrolled to kStartY. Made once per kind and
    // then copied from disk.
    void Start(Kind which)
    {
        kind = which;
        Close();
        const auto snapshot = home.folder().getChildFile(kind == Kind::IR ? "ir start" : "patch start");
        if (!snapshot.isDirectory())
        {
            Folder().deleteRecursively();
            MakeStart();
            Close();
            ASSERT_TRUE(Folder().copyDirectoryTo(snapshot));
        }
        ASSERT_TRUE(Folder().deleteRecursively());
        ASSERT_TRUE(snapshot.copyDirectoryTo(Folder()));
        PatchPageComponent::ForgetSharedUndoHistory();
        ASSERT_EQ(RootNode().getNumChildren(), 18);
        openGroup = RootNode().getChild(6);
        closedGroup = RootNode().getChild(7);
        RowOf(openGroup)->setOpen(true);
        RowOf(Named("B2"))->setSelected(true, true);
        ASSERT_TRUE(LaidOut());
        Tree().getViewport()->setViewPosition(0, kStartY);
        ASSERT_EQ(ViewY(), kStartY);
    }

    void MakeStart()
    {
        const auto drop = [this](std::vector<const char*> names) { RootRow().filesDropped(Files(names), -1); };
        for (const auto* name : kFirstEntries)
            drop({ name });
        drop({ std::begin(kOpenGroup), std::end(kOpenGroup) });
        drop({ std::begin(kClosedGroup), std::end(kClosedGroup) });
        for (const auto* name : kLastEntries)
            drop({ name });
        RootNode().getChild(6).setProperty("name", kGroupName, nullptr);
        RootNode().getChild(7).setProperty("name", kGroupName, nullptr);
        ASSERT_TRUE(IndexOwner().writeIndex(nullptr));
    }

    void Close()
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
        irPool.reset();
        pool.reset();
    }

    // The pool, built on first use.
    juce::Component& PoolComponent()
    {
        if (kind == Kind::Patch)
        {
            // A view that holds fewer rows than the pool has.
            if (pool == nullptr)
                Pool().setSize(300, 400);
            return Pool();
        }
        if (irPool == nullptr)
        {
            irPool = std::make_unique<IRPoolComponent>(&controller);
            irPool->setSize(300, 400);
        }
        return *irPool;
    }

    IRPoolComponent& IR() { return dynamic_cast<IRPoolComponent&>(PoolComponent()); }

    Serializable& IndexOwner()
    {
        if (kind == Kind::Patch)
            return Pool();
        return IR();
    }

    juce::TreeView& Tree() { return kind == Kind::Patch ? Pool().getTreeView() : IR().getTreeView(); }

    PoolTreeItem& RootRow() { return *dynamic_cast<PoolTreeItem*>(Tree().getRootItem()); }
    juce::ValueTree RootNode() { return RootRow().getNode(); }
    juce::File Folder() const
    {
        return kind == Kind::IR ? IRPoolComponent::getIRDirectory() : PatchPoolComponent::getPoolDirectory();
    }
    juce::File Index() const
    {
        return kind == Kind::IR ? IRPoolComponent::getIndexFile() : PatchPoolComponent::getIndexFile();
    }
    juce::String NewGroupName(int n) const
    {
        return (kind == Kind::IR ? "New IR Group " : "New Patch Group ") + juce::String(n);
    }
    juce::String ItemDrag() const
    {
        return kind == Kind::IR ? IRPoolComponent::smDragSourceItemName : PatchPoolComponent::smDragSourceItemName;
    }
    juce::String GroupDrag() const
    {
        return kind == Kind::IR ? IRPoolComponent::smDragSourceGroupName : PatchPoolComponent::smDragSourceGroupName;
    }

    // Files of the pool's kind on the desktop, named so.
    juce::StringArray Files(const std::vector<const char*>& names)
    {
        juce::StringArray paths;
        for (const auto* name : names)
            paths.add(kind == Kind::IR ? MakeWav(sources, juce::String(name) + ".wav", 200 + 10 * ++made).getFullPathName()
                                       : PatchFile(sources, juce::String(name) + ".vptc", name).getFullPathName());
        return paths;
    }

    void DeleteSelected()
    {
        if (kind == Kind::IR)
            IR().deleteSelectedItems();
        else
            Pool().deleteSelectedItems();
    }

    void Undo()
    {
        if (kind == Kind::IR)
            IR().undo();
        else
            Pool().undo();
    }

    // The first node below the root named so.
    juce::ValueTree Named(const juce::String& name)
    {
        std::function<juce::ValueTree(const juce::ValueTree&)> find = [&](const juce::ValueTree& parent) {
            for (const auto& child : parent)
            {
                if (child["name"].toString() == name)
                    return child;
                if (auto inside = find(child); inside.isValid())
                    return inside;
            }
            return juce::ValueTree();
        };
        return find(RootNode());
    }

    // The row showing the node; null when none does.
    PoolTreeItem* RowOf(const juce::ValueTree& node)
    {
        std::function<PoolTreeItem*(juce::TreeViewItem&)> find = [&](juce::TreeViewItem& parent) -> PoolTreeItem* {
            for (int i = 0; i < parent.getNumSubItems(); ++i)
            {
                auto* row = dynamic_cast<PoolTreeItem*>(parent.getSubItem(i));
                if (row == nullptr)
                    continue;
                if (row->getNode() == node)
                    return row;
                if (auto* inside = find(*row))
                    return inside;
            }
            return nullptr;
        };
        return find(RootRow());
    }

    int ViewY() { return Tree().getViewport()->getViewPositionY(); }
    int ViewHeight() { return Tree().getViewport()->getViewHeight(); }
    int ContentHeight() { return Tree().getViewport()->getViewedComponent()->getHeight(); }

    // Every message the change posted has run and the tree has laid its rows out.
    bool LaidOut()
    {
        return DispatchPending() && DispatchPending()
               && WaitFor([this] { return ContentHeight() == Tree().getNumRowsInTree() * kRowHeight; });
    }

    // Where the pointer is over the tree: `fraction` of the way down the row of the node.
    juce::Point<int> PointOn(const juce::ValueTree& node, float fraction)
    {
        auto* row = RowOf(node);
        if (row == nullptr || !LaidOut())
        {
            ADD_FAILURE() << "no row for " << node["name"].toString();
            return {};
        }
        const auto bounds = row->getItemPosition(true);
        return { bounds.getX() + 30, bounds.getY() + juce::roundToInt(fraction * (float) bounds.getHeight()) };
    }

    void Select(const std::vector<juce::ValueTree>& nodes)
    {
        Tree().clearSelectedItems();
        for (const auto& node : nodes)
            if (auto* row = RowOf(node))
                row->setSelected(true, false);
            else
                ADD_FAILURE() << "no row for " << node["name"].toString();
    }

    // Drags the selection within the tree and lets it go at the top of the node's row.
    void MoveBefore(const juce::String& description, const juce::ValueTree& node)
    {
        const auto at = PointOn(node, 0.15f);
        Tree().itemDropped(juce::DragAndDropTarget::SourceDetails(description, &Tree(), at));
    }

    // The names of the selected rows, top to bottom.
    juce::StringArray SelectedNames()
    {
        juce::StringArray names;
        for (int i = 0; i < Tree().getNumSelectedItems(); ++i)
            if (auto* row = dynamic_cast<PoolTreeItem*>(Tree().getSelectedItem(i)))
                names.add(row->getNode()["name"].toString());
        return names;
    }

    // The index cannot be saved while a folder stands where it goes.
    void BlockIndex()
    {
        ASSERT_TRUE(Index().moveFileTo(Index().getSiblingFile("kept.db")));
        ASSERT_TRUE(Index().getChildFile("x").create().wasOk());
    }
    void UnblockIndex()
    {
        ASSERT_TRUE(Index().deleteRecursively());
        ASSERT_TRUE(Index().getSiblingFile("kept.db").moveFileTo(Index()));
    }

    // Every group row is open exactly when it shows the node `open`.
    void ExpectOpenOnly(const juce::ValueTree& open)
    {
        for (int i = 0; i < RootRow().getNumSubItems(); ++i)
        {
            auto* row = dynamic_cast<PoolTreeItem*>(RootRow().getSubItem(i));
            ASSERT_NE(row, nullptr);
            if (row->getNode().getNumChildren() == 0)
                continue;
            const bool isTheOpenOne = row->getNode() == open;
            EXPECT_EQ(row->isOpen(), isTheOpenOne)
                << "row " << i << ", " << row->getNode()["name"].toString()
                << (row->getNode() == openGroup     ? " (the group shown open)"
                    : row->getNode() == closedGroup ? " (the group shown closed)"
                                                    : "");
            if (isTheOpenOne)
            {
                EXPECT_EQ(row->getNumSubItems(), row->getNode().getNumChildren()) << "the open group's entries are shown";
            }
        }
    }

    Kind kind = Kind::IR;
    std::unique_ptr<IRPoolComponent> irPool;
    juce::ValueTree openGroup;
    juce::ValueTree closedGroup;
    int made = 0;
};

// Every change of either pool, from a pool with an open group, a closed one of the same name
// and more rows than the view holds, scrolled down a little, with an entry selected.
TEST_F(PoolView, EveryChangeKeepsTheGroupsTheSelectionAndThePlaceAndShowsWhatItAdded)
{
    struct Case
    {
        const char* what;
        // Made before the view's place is taken.
        std::function<void()> before;
        std::function<void()> change;
        // Whether the group shown open is open afterwards (where it is shown at all).
        bool stillOpen;
        // The rows selected afterwards.
        std::function<juce::StringArray()> selected;
        // The row the change added, which is to be in view; empty: the view keeps its place.
        std::function<juce::String()> added;
    };
    const auto none = [] { return juce::String(); };
    const auto b2 = [] { return juce::StringArray { "B2" }; };
    const auto nothing = [] { return juce::StringArray(); };
    const auto newGroup = [this] { return NewGroupName(3); };
    const auto dropBelow = [this](std::vector<const char*> names) { RootRow().filesDropped(Files(names), -1); };
    const auto dropOn = [this](std::vector<const char*> names, const char* on) {
        const auto at = PointOn(Named(on), 0.5f);
        Tree().filesDropped(Files(names), at.x, at.y);
    };
    const Case cases[] = {
        { "a file dropped below the list", [] {}, [&] { dropBelow({ "N" }); }, true, b2, [] { return juce::String("N"); } },
        { "a file dropped onto a root entry", [] {}, [&] { dropOn({ "N" }, "A4"); }, true, b2,
          [] { return juce::String("N"); } },
        { "a file dropped into the open group", [] {}, [&] { dropOn({ "N" }, "L2"); }, true, b2,
          [] { return juce::String("N"); } },
        { "several files dropped below the list", [] {}, [&] { dropBelow({ "N", "O" }); }, true, b2, newGroup },
        { "several files dropped onto a root entry", [] {}, [&] { dropOn({ "N", "O" }, "A4"); }, true, b2, newGroup },
        { "a root entry deleted", [] {}, [&] { Select({ Named("A4") }); DeleteSelected(); }, true, nothing, none },
        { "the closed group deleted", [] {}, [&] { Select({ closedGroup }); DeleteSelected(); }, true, nothing, none },
        { "the open group deleted", [] {}, [&] { Select({ openGroup }); DeleteSelected(); }, false, nothing, none },
        { "the open group renamed", [] {},
          [&] {
              juce::Component content;
              PoolTree::EndRenameDialog(content, openGroup, "Live Set", true);
          },
          true, b2, none },
        { "a drop below the list undone", [&] { dropBelow({ "N" }); }, [&] { Undo(); }, true, b2, none },
        { "a drop of several files undone, its group opened", [&] {
              dropOn({ "N", "O" }, "A4");
              RowOf(Named(NewGroupName(3)))->setOpen(true);
          },
          [&] { Undo(); }, true, b2, none },
        { "a delete of a root entry undone", [&] { Select({ Named("A4") }); DeleteSelected(); }, [&] { Undo(); }, true,
          nothing, [] { return juce::String("A4"); } },
        { "a delete of the open group undone", [&] { Select({ openGroup }); DeleteSelected(); }, [&] { Undo(); }, true,
          nothing, [] { return juce::String(kGroupName); } },
        { "an undo taken back by a redo, as the index cannot be saved",
          [&] {
              dropOn({ "N" }, "A4");
              BlockIndex();
          },
          [&] {
              Undo();
              UnblockIndex();
          },
          true, b2, none },
        { "an entry moved out of the open group", [] {},
          [&] {
              Select({ Named("L1") });
              MoveBefore(ItemDrag(), Named("A4"));
          },
          true, [] { return juce::StringArray { "L1" }; }, none },
        { "the open group moved below the closed one", [] {},
          [&] {
              Select({ openGroup });
              MoveBefore(GroupDrag(), Named("B1"));
          },
          true, [] { return juce::StringArray { kGroupName }; }, none },
        { "the closed group moved above the open one", [] {},
          [&] {
              Select({ closedGroup });
              MoveBefore(GroupDrag(), Named("A6"));
          },
          true, [] { return juce::StringArray { kGroupName }; }, none },
        { "a move out of the open group undone",
          [&] {
              Select({ Named("L1") });
              MoveBefore(ItemDrag(), Named("A4"));
          },
          [&] { Undo(); }, true, [] { return juce::StringArray { "L1" }; }, none },
        // The group goes with its last entry and comes back with them.
        { "a move of all the open group's entries undone",
          [&] {
              Select({ Named("L1"), Named("L2"), Named("L3") });
              MoveBefore(ItemDrag(), Named("A4"));
          },
          [&] { Undo(); }, true, [] { return juce::StringArray { "L1", "L2", "L3" }; },
          [] { return juce::String(kGroupName); } },
    };
    for (const auto kind : kKinds)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(NameOf(kind)) + ": " + c.what);
            Start(kind);
            if (HasFatalFailure())
                return;
            c.before();
            ASSERT_TRUE(LaidOut());
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            ASSERT_TRUE(WaitFor(NoWindowLeft));
            const int y = ViewY();

            c.change();
            ASSERT_TRUE(LaidOut());

            ExpectOpenOnly(c.stillOpen ? openGroup : juce::ValueTree());
            EXPECT_EQ(SelectedNames().joinIntoString(" "), c.selected().joinIntoString(" "));
            const auto added = c.added();
            if (added.isEmpty())
            {
                // Where it was, unless the rows below it are gone.
                EXPECT_EQ(ViewY(), std::min(y, std::max(0, ContentHeight() - ViewHeight())));
                continue;
            }
            auto* row = RowOf(Named(added));
            ASSERT_NE(row, nullptr) << added;
            const auto shown = row->getItemPosition(false);
            EXPECT_GE(shown.getY(), ViewY()) << added << " is above the view";
            EXPECT_LE(shown.getBottom(), ViewY() + ViewHeight()) << added << " is below the view";
            // No further than showing it takes.
            const int expected = shown.getY() < y                    ? shown.getY()
                                 : shown.getBottom() > y + ViewHeight() ? shown.getBottom() - ViewHeight()
                                                                      : y;
            EXPECT_EQ(ViewY(), expected) << added;
        }
}

// A rename window holds its node, not a row: rows rebuilt while it is open change nothing of
// what OK renames, though both groups bear one name, and they stay open and selected as
// they were.
TEST_F(PoolView, ARenameWindowOpenWhileTheRowsAreRebuiltRenamesItsOwnGroup)
{
    for (const auto kind : kKinds)
    {
        SCOPED_TRACE(NameOf(kind));
        Start(kind);
        if (kind == Kind::IR)
            IR().showRenameWindow(closedGroup);
        else
            RowOf(closedGroup)->showPropertiesWindow();
        auto* window = ModalDialog();
        ASSERT_NE(window, nullptr);
        auto* content = window->getContentComponent();
        auto* irRename = dynamic_cast<IRPropertiesComponent*>(content);
        auto* groupProperties = dynamic_cast<PatchGroupPropertiesComponent*>(content);
        ASSERT_TRUE(irRename != nullptr || groupProperties != nullptr);

        RootRow().filesDropped(Files({ "N" }), 3);
        ASSERT_TRUE(LaidOut());
        ExpectOpenOnly(openGroup);

        (irRename != nullptr ? irRename->getNameEditor() : groupProperties->getNameEditor()).setText("Cabs");
        (irRename != nullptr ? irRename->getOkButton() : groupProperties->getOkButton()).triggerClick();
        ASSERT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));
        EXPECT_EQ(closedGroup["name"].toString(), "Cabs");
        EXPECT_EQ(openGroup["name"].toString(), kGroupName);
        ASSERT_TRUE(LaidOut());
        ExpectOpenOnly(openGroup);
        EXPECT_EQ(SelectedNames().joinIntoString(" "), "B2");
        EXPECT_EQ(ViewY(), kStartY);
    }
}

// A drag within the pool carries the selection: rows rebuilt while it is on (a change made
// elsewhere) are selected as before, and the drop moves what was dragged.
TEST_F(PoolView, ADragOnWhileTheRowsAreRebuiltMovesWhatItCarries)
{
    for (const auto kind : kKinds)
    {
        SCOPED_TRACE(NameOf(kind));
        Start(kind);
        Select({ Named("L1"), Named("L2") });
        Tree().itemDragEnter(juce::DragAndDropTarget::SourceDetails(ItemDrag(), &Tree(), PointOn(Named("A4"), 0.15f)));

        RootRow().filesDropped(Files({ "N" }), 1);
        ASSERT_TRUE(LaidOut());

        const juce::DragAndDropTarget::SourceDetails at(ItemDrag(), &Tree(), PointOn(Named("A4"), 0.15f));
        Tree().itemDragMove(at);
        Tree().itemDropped(at);
        ASSERT_TRUE(LaidOut());
        juce::StringArray root;
        for (const auto& child : RootNode())
            root.add(child["name"].toString());
        EXPECT_EQ(root.joinIntoString(" ").upToFirstOccurrenceOf(" Live", false, false), "A1 N A2 A3 L1 L2 A4 A5 A6");
        ASSERT_EQ(openGroup.getNumChildren(), 1);
        EXPECT_EQ(openGroup.getChild(0)["name"].toString(), "L3");
        ExpectOpenOnly(openGroup);
        EXPECT_EQ(SelectedNames().joinIntoString(" "), "L1 L2");
    }
}

// A group whose entries changed while it was closed (an undo brought one back) shows them
// all once it is opened.
TEST_F(PoolView, AGroupOpenedAfterItsEntriesChangedWhileClosedShowsThemAll)
{
    for (const auto kind : kKinds)
    {
        SCOPED_TRACE(NameOf(kind));
        Start(kind);
        Select({ Named("L1") });
        MoveBefore(ItemDrag(), Named("A4"));
        ASSERT_TRUE(LaidOut());
        RowOf(openGroup)->setOpen(false);
        Undo();
        ASSERT_TRUE(LaidOut());
        ASSERT_EQ(openGroup.getNumChildren(), 3);

        auto* group = RowOf(openGroup);
        ASSERT_NE(group, nullptr);
        EXPECT_FALSE(group->isOpen());
        group->setOpen(true);
        ASSERT_TRUE(LaidOut());
        juce::StringArray shown;
        for (int i = 0; i < group->getNumSubItems(); ++i)
            if (auto* row = dynamic_cast<PoolTreeItem*>(group->getSubItem(i)))
                shown.add(row->getNode()["name"].toString());
        EXPECT_EQ(shown.joinIntoString(" "), "L1 L2 L3");
        EXPECT_EQ(Tree().getNumRowsInTree(), 21);
    }
}
