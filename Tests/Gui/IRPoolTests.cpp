// The IR pool: WAV files dropped on the tree are copied into the pool's folder and listed
// in "IRPool.db"; groups and entries are added, renamed, moved and deleted, each as one
// undoable transaction; the index on disk always reads back equal to the tree.

#include "DialogHelpers.h"
#include "FileReadGate.h"
#include "GuiFixture.h"
#include "MessageFit.h"
#include "HostileNames.h"
#include "Pixels.h"
#include "PoolDropMarker.h"
#include "SpecialFiles.h"
#include "WavFiles.h"
#include "WavWriters.h"
#include "WhereCIRuns.h"

#include "PatchTestSupport.h"

#include "Device/TonewrightDevice.h"
#include "IRLibrary/IRPoolComponent.h"
#include "IRLibrary/IRPropertiesComponent.h"
#include "PatchLibrary/PatchPoolComponent.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "Platform/FileUri.h"
#include "Shell/MessageText.h"
#include "Text/ReadingOrderLayout.h"
#include "Text/TextDirection.h"
#include "Utils/AppUtils.h"
#include "Utils/ParsingUtils.h"
#include "Utils/PoolIndex.h"
#include "VirtualPedal/VirtualPedal.h"

#include "ScopedEnv.h"
#include "SmallDisk.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace
{
juce::ValueTree IndexOnDisk()
{
    return PoolIndex::Load(IRPoolComponent::getIndexFile(), IRPoolComponent::kRootType).tree;
}

juce::StringArray Names(const juce::ValueTree& parent)
{
    juce::StringArray names;
    for (const auto& child : parent)
        names.add(child["name"].toString());
    return names;
}

juce::StringArray Paths(std::initializer_list<juce::File> files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add(f.getFullPathName());
    return paths;
}

juce::MemoryBlock Bytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

// The end of a message that says why the system refused: its reason, and the path of the
// folder (or of the file that is gone) on the next line.
juce::String Because(const juce::String& reason, const juce::File& where)
{
    return "\n\n" + TRANS(reason) + "\n" + where.getFullPathName();
}

// The index cannot be replaced while a folder stands in its place.
juce::String BecauseAFolderIsInThePlaceOfTheIndex()
{
    return Because("The system reported \"Is a directory\" in this folder:", IRPoolComponent::getIRDirectory());
}
} // namespace

class IRPool : public GuiTest
{
protected:
    IRPool() { PatchPageComponent::ForgetSharedUndoHistory(); }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        pool.reset();
        PatchPageComponent::ForgetSharedUndoHistory();
    }

    IRPoolComponent& Pool()
    {
        if (pool == nullptr)
        {
            pool = std::make_unique<IRPoolComponent>(&controller);
            pool->setSize(300, 500);
        }
        return *pool;
    }

    juce::ValueTree Root() { return Pool().getRootItem()->getNode(); }

    // The item of the root's child at `index`.
    IRPoolItem* Item(int index) { return dynamic_cast<IRPoolItem*>(Pool().getRootItem()->getSubItem(index)); }

    juce::File Source(const juce::String& name, int frequency = 440) { return MakeWav(sources, name, frequency); }

    // The root's child at `row` renamed through the rename window, as a user types the name
    // and presses Return; the window has closed when it returns.
    void RenameInTheWindow(int row, const juce::String& name)
    {
        Pool().showRenameWindow(Root().getChild(row));
        auto* window = ModalDialog();
        ASSERT_NE(window, nullptr);
        auto* content = dynamic_cast<IRPropertiesComponent*>(window->getContentComponent());
        ASSERT_NE(content, nullptr);
        content->getNameEditor().setText(name);
        content->getNameEditor().grabKeyboardFocus();
        EXPECT_TRUE(PressKey(*window, juce::KeyPress::returnKey));
        ASSERT_TRUE(WaitFor([window] { return ModalDialog() != window; }));
    }

    // The tree and the index on disk agree.
    void ExpectSaved()
    {
        const auto onDisk = IndexOnDisk();
        ASSERT_TRUE(onDisk.isValid());
        EXPECT_TRUE(onDisk.isEquivalentTo(Root())) << onDisk.toXmlString() << "\n--- in memory:\n" << Root().toXmlString();
    }

    juce::File sources = home.folder().getChildFile("Desktop");
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
    std::unique_ptr<IRPoolComponent> pool;
};

TEST_F(IRPool, OneDroppedFileBecomesAnEntryWithItsOwnCopyAndUndoRemovesBoth)
{
    const auto hall = Source("Hall.wav");
    EXPECT_FALSE(IRPoolComponent::getIndexFile().exists());
    EXPECT_EQ(Root().getNumChildren(), 0);

    const auto before = juce::Time::currentTimeMillis();
    Pool().getRootItem()->filesDropped(Paths({ hall }), -1);
    const auto after = juce::Time::currentTimeMillis();

    ASSERT_EQ(Root().getNumChildren(), 1);
    const auto entry = Root().getChild(0);
    EXPECT_TRUE(entry.hasType(IRPoolComponent::kIRPoolItemType));
    EXPECT_EQ(entry["name"].toString(), "Hall");
    const auto fileName = entry["filename"].toString();
    ASSERT_TRUE(fileName.startsWith("Hall-") && fileName.endsWith(".wav")) << fileName;
    const auto millis = fileName.fromFirstOccurrenceOf("-", false, false).upToLastOccurrenceOf(".", false, false).getLargeIntValue();
    EXPECT_GE(millis, before);
    EXPECT_LE(millis, after);
    const auto copy = IRPoolComponent::getIRDirectory().getChildFile(fileName);
    EXPECT_EQ(Bytes(copy), Bytes(hall));

    // The first save writes the root as a new index has it.
    EXPECT_EQ(Root()["name"].toString(), "root");
    EXPECT_EQ(static_cast<int>(Root()["GroupCount"]), 1);
    ExpectSaved();

    Pool().undo();
    EXPECT_EQ(Root().getNumChildren(), 0);
    EXPECT_FALSE(copy.exists());
    ExpectSaved();
    EXPECT_TRUE(hall.existsAsFile()); // the user's own file is never touched
}

TEST_F(IRPool, SeveralDroppedFilesMakeANumberedGroupAndTheNumberNeverGoesBack)
{
    const auto a = Source("Alpha.wav", 300);
    const auto b = Source("Beta.wav", 400);
    const auto c = Source("Gamma.wav", 500);

    Pool().getRootItem()->filesDropped(Paths({ a, b, c }), -1);
    ASSERT_EQ(Root().getNumChildren(), 1);
    const auto group = Root().getChild(0);
    EXPECT_TRUE(group.hasType(IRPoolComponent::kIRPoolGroupType));
    EXPECT_EQ(group["name"].toString(), "New IR Group 1");
    EXPECT_EQ(Names(group), (juce::StringArray { "Alpha", "Beta", "Gamma" }));
    EXPECT_EQ(static_cast<int>(Root()["GroupCount"]), 2);
    ExpectSaved();

    Pool().getRootItem()->filesDropped(Paths({ a, b }), -1);
    EXPECT_EQ(Names(Root()), (juce::StringArray { "New IR Group 1", "New IR Group 2" }));
    Pool().undo();
    EXPECT_EQ(Names(Root()), (juce::StringArray { "New IR Group 1" }));
    EXPECT_EQ(static_cast<int>(Root()["GroupCount"]), 3);
    ExpectSaved();
    // Only the latest transaction is kept.
    EXPECT_FALSE(PatchPageComponent::SharedUndoManager()->canUndo());
}

// A counter from the index file that is no usable number names the next group as a new
// index would, and one at the int maximum stays there instead of overflowing.
TEST_F(IRPool, TheGroupCounterOfAnIndexFileNeverOverflows)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case
    {
        const char* what;
        juce::var stored;
        const char* name;
        int next;
    };
    const Case cases[] = {
        { "maximum", kMax, "New IR Group 2147483647", kMax },
        { "huge", 1.0e300, "New IR Group 2147483647", kMax },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), "New IR Group 1", 2 },
        { "fraction", 4.5, "New IR Group 4", 5 },
    };
    const auto a = Source("Alpha.wav", 300);
    const auto b = Source("Beta.wav", 400);
    for (const auto& c : cases)
    {
        pool.reset();
        juce::ValueTree root(IRPoolComponent::kRootType);
        root.setProperty("name", "root", nullptr);
        root.setProperty("GroupCount", c.stored, nullptr);
        ASSERT_TRUE(PoolIndex::Save(IRPoolComponent::getIndexFile(), root)) << c.what;

        Pool().getRootItem()->filesDropped(Paths({ a, b }), -1);
        ASSERT_EQ(Root().getNumChildren(), 1) << c.what;
        EXPECT_EQ(Root().getChild(0)["name"].toString(), juce::String(c.name)) << c.what;
        EXPECT_EQ(Root()["GroupCount"], juce::var(c.next)) << c.what;
        ExpectSaved();
    }
}

TEST_F(IRPool, OnlyWavFilesAreWelcome)
{
    const auto wav = Source("Room.WAV");
    const auto text = sources.getChildFile("notes.txt");
    ASSERT_TRUE(text.replaceWithText("x"));
    auto* root = Pool().getRootItem();
    EXPECT_TRUE(root->isInterestedInFileDrag(Paths({ wav })));
    EXPECT_TRUE(root->isInterestedInFileDrag({}));
    EXPECT_FALSE(root->isInterestedInFileDrag(Paths({ wav, text })));
}

TEST_F(IRPool, DeletingAGroupTakesItsEntriesAndFilesAndUndoBringsThemAllBack)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("A.wav", 300), Source("B.wav", 400) }), -1);
    Pool().getRootItem()->filesDropped(Paths({ Source("Loose.wav", 500) }), -1);
    ASSERT_EQ(Names(Root()), (juce::StringArray { "New IR Group 1", "Loose" }));
    const auto before = Root().createCopy();
    const auto wavsBefore = IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav");
    ASSERT_EQ(wavsBefore.size(), 3);

    Item(0)->setSelected(true, true);
    Pool().deleteSelectedItems();
    EXPECT_EQ(Names(Root()), (juce::StringArray { "Loose" }));
    EXPECT_EQ(IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav").size(), 1);
    ExpectSaved();

    Pool().undo();
    EXPECT_TRUE(Root().isEquivalentTo(before));
    for (const auto& f : wavsBefore)
        EXPECT_TRUE(f.existsAsFile()) << f.getFileName();
    ExpectSaved();
}

TEST_F(IRPool, MovingTheLastEntryOutOfAGroupRemovesTheGroupInTheSameTransaction)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("A.wav", 300), Source("B.wav", 400) }), -1);
    Pool().getRootItem()->filesDropped(Paths({ Source("C.wav", 500), Source("D.wav", 600) }), -1);
    // Move B into the second group, then A next to C.
    Item(0)->setOpen(true);
    Item(1)->setOpen(true);
    const auto before = Root().createCopy();

    auto* groupOne = Item(0);
    auto* groupTwo = Item(1);
    Pool().getTreeView().clearSelectedItems();
    groupOne->getSubItem(0)->setSelected(true, false);
    groupOne->getSubItem(1)->setSelected(true, false);
    juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceItemName, nullptr, {});
    ASSERT_TRUE(groupTwo->isInterestedInDragSource(details));
    groupTwo->itemDropped(details, 1);

    EXPECT_EQ(Names(Root()), (juce::StringArray { "New IR Group 2" }));
    EXPECT_EQ(Names(Root().getChild(0)), (juce::StringArray { "C", "A", "B", "D" }));
    ExpectSaved();

    Pool().undo();
    EXPECT_TRUE(Root().isEquivalentTo(before));
    ExpectSaved();
}

TEST_F(IRPool, GroupsMoveOnlyWithinTheRoot)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("A.wav", 300), Source("B.wav", 400) }), -1);
    Pool().getRootItem()->filesDropped(Paths({ Source("C.wav", 500) }), -1);
    Item(0)->setOpen(true);
    const juce::DragAndDropTarget::SourceDetails group(IRPoolComponent::smDragSourceGroupName, nullptr, {});
    const juce::DragAndDropTarget::SourceDetails item(IRPoolComponent::smDragSourceItemName, nullptr, {});
    EXPECT_FALSE(Item(0)->isInterestedInDragSource(group));
    EXPECT_TRUE(Item(0)->isInterestedInDragSource(item));
    EXPECT_TRUE(Pool().getRootItem()->isInterestedInDragSource(group));
    EXPECT_FALSE(Item(1)->isInterestedInDragSource(item)); // an IR holds nothing
    Item(0)->setOpen(false);
    EXPECT_FALSE(Item(0)->isInterestedInDragSource(item)); // closed: no entries shown
}

namespace
{
// The pool as a line: entries by name, a group as "[name: its entries]".
juce::String Layout(const juce::ValueTree& root)
{
    juce::StringArray parts;
    for (const auto& child : root)
        parts.add(child.hasType(IRPoolComponent::kIRPoolGroupType)
                      ? "[" + child["name"].toString() + ": " + Names(child).joinIntoString(" ") + "]"
                      : child["name"].toString());
    return parts.joinIntoString(" ");
}
} // namespace

// The pool that the place tests start from, every drop made as the user makes it, below the
// list: A, B and C, then a group of G1 and G2, shown open, then a group of H1 and H2, shown
// closed.
class IRPoolPlaces : public IRPool
{
protected:
    // The pool as the drop marker's shared checks take it (PoolDropMarker).
    PoolDropMarker::Subject MarkerSubject()
    {
        PoolDropMarker::Subject subject;
        subject.pool = "ir";
        subject.open = "New IR Group 1";
        subject.empty = "Empty";
        subject.closed = "New IR Group 2";
        subject.newGroup = "New IR Group 3";
        subject.start = [this] {
            Start();
            // An empty group, as an index can hold one.
            juce::ValueTree empty(IRPoolComponent::kIRPoolGroupType);
            empty.setProperty("name", "Empty", nullptr);
            Root().addChild(empty, 4, nullptr);
            ItemNamed("New IR Group 1")->setOpen(true);
        };
        subject.tree = [this]() -> juce::TreeView& { return Pool().getTreeView(); };
        subject.files = [this](PoolDropMarker::Drag drag) {
            if (drag == PoolDropMarker::Drag::OneFile)
                return Paths({ Source("D.wav", 800) });
            return Paths({ Source("D.wav", 800), Source("E.wav", 900) });
        };
        subject.select = [this](const juce::String& name) { ItemNamed(name)->setSelected(true, true); };
        subject.shown = [this] { return Layout(Root()); };
        subject.onDisk = [] { return Layout(IndexOnDisk()); };
        subject.waitFor = [this](std::function<bool()> done) { return WaitFor(done); };
        return subject;
    }

    static constexpr const char* kStart = "A B C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]";

    // Where the pointer is over the tree: on the row of the entry named `name` (the root's
    // children and the open group's), `fraction` of the way down it, 30 pixels into the row;
    // no name: below the list.
    struct Place
    {
        const char* name;
        float fraction;
    };

    void Start()
    {
        pool.reset();
        PatchPageComponent::ForgetSharedUndoHistory();
        IRPoolComponent::getIRDirectory().deleteRecursively();
        for (const auto* name : { "A", "B", "C" })
            DropAt(Paths({ Source(juce::String(name) + ".wav") }), { nullptr, 0 });
        DropAt(Paths({ Source("G1.wav", 300), Source("G2.wav", 400) }), { nullptr, 0 });
        DropAt(Paths({ Source("H1.wav", 500), Source("H2.wav", 600) }), { nullptr, 0 });
        ItemNamed("New IR Group 1")->setOpen(true);
        ASSERT_EQ(Layout(Root()), juce::String(kStart));
    }

    IRPoolItem* ItemNamed(const juce::String& name)
    {
        std::function<IRPoolItem*(juce::TreeViewItem&)> find = [&](juce::TreeViewItem& parent) -> IRPoolItem* {
            for (int i = 0; i < parent.getNumSubItems(); ++i)
            {
                auto* item = dynamic_cast<IRPoolItem*>(parent.getSubItem(i));
                if (item == nullptr)
                    continue;
                if (item->getNode()["name"].toString() == name)
                    return item;
                if (auto* inside = find(*item))
                    return inside;
            }
            return nullptr;
        };
        return find(*Pool().getRootItem());
    }

    // The point of `place` in the tree, once the tree shows its rows where the items are.
    juce::Point<int> PointOf(Place place)
    {
        auto& tree = Pool().getTreeView();
        if (place.name == nullptr)
            return { 40, tree.getHeight() - 10 };
        auto* item = ItemNamed(place.name);
        if (item == nullptr)
        {
            ADD_FAILURE() << "no row " << place.name;
            return {};
        }
        // The tree places its rows when its messages have run.
        juce::Point<int> at;
        EXPECT_TRUE(WaitFor([&] {
            const auto row = item->getItemPosition(true);
            at = { row.getX() + 30, row.getY() + juce::roundToInt(place.fraction * (float) item->getItemHeight()) };
            return row.getHeight() > 0 && tree.getItemAt(at.y) == item;
        })) << "the tree never showed " << place.name;
        return at;
    }

    // Drops the files on the tree as the window system hands a drop to it.
    void DropAt(const juce::StringArray& files, Place place)
    {
        const auto at = PointOf(place);
        Pool().getTreeView().filesDropped(files, at.x, at.y);
    }

    // Drags the selected entries within the tree and lets them go there.
    void MoveTo(const juce::String& description, Place place)
    {
        const auto at = PointOf(place);
        auto& tree = Pool().getTreeView();
        tree.itemDropped(juce::DragAndDropTarget::SourceDetails(description, &tree, at));
    }

    void Select(const char* name)
    {
        if (name != nullptr)
            if (auto* item = ItemNamed(name))
                item->setSelected(true, true);
    }

    // What the pool shows is saved, and it is what a restart shows.
    void ExpectShownAfterARestart(const juce::String& expected)
    {
        ExpectSaved();
        pool.reset();
        EXPECT_EQ(Layout(Root()), expected) << "after a restart";
    }
};

// A file goes where the pointer put it: onto a row, just before that entry among its own
// siblings; between rows, there; several files make a group in the root just before the
// place, or before the group they were dropped into. What is selected moves nothing.
TEST_F(IRPoolPlaces, DroppedFilesLandWhereThePointerPutThemWhateverIsSelected)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> files;
        Place place;
        const char* selected;
        const char* expected;
    };
    const Case cases[] = {
        { "below the list", { "D" }, { nullptr, 0 }, nullptr, "A B C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2] D" },
        { "onto the middle of C's row", { "D" }, { "C", 0.5f }, nullptr,
          "A B D C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "onto the top of A's row", { "D" }, { "A", 0.1f }, nullptr,
          "D A B C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "between A and B, at the foot of A's row", { "D" }, { "A", 0.9f }, nullptr,
          "A D B C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "onto the middle of B's row, an entry in the group selected", { "D" }, { "B", 0.5f }, "G2",
          "A D B C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "onto the top of C's row, an entry in the group selected", { "D" }, { "C", 0.1f }, "G1",
          "A B D C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "below the list, an entry in the group selected", { "D" }, { nullptr, 0 }, "G2",
          "A B C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2] D" },
        { "onto the middle of the row of G1, in the open group", { "D" }, { "G1", 0.5f }, nullptr,
          "A B C [New IR Group 1: D G1 G2] [New IR Group 2: H1 H2]" },
        { "between G1 and G2", { "D" }, { "G2", 0.1f }, "A",
          "A B C [New IR Group 1: G1 D G2] [New IR Group 2: H1 H2]" },
        { "at the foot of the group's last row, at its entries' indent", { "D" }, { "G2", 0.9f }, nullptr,
          "A B C [New IR Group 1: G1 G2 D] [New IR Group 2: H1 H2]" },
        { "onto the middle of the closed group's row", { "D" }, { "New IR Group 2", 0.5f }, nullptr,
          "A B C [New IR Group 1: G1 G2] D [New IR Group 2: H1 H2]" },
        { "two files onto the middle of C's row", { "D", "E" }, { "C", 0.5f }, nullptr,
          "A B [New IR Group 3: D E] C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "two files onto the middle of the row of G1, in the open group", { "D", "E" }, { "G1", 0.5f }, nullptr,
          "A B C [New IR Group 3: D E] [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "two files between A and B, an entry in the group selected", { "D", "E" }, { "B", 0.1f }, "G1",
          "A [New IR Group 3: D E] B C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "two files below the list, an entry in the group selected", { "D", "E" }, { nullptr, 0 }, "G2",
          "A B C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2] [New IR Group 3: D E]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Start();
        Select(c.selected);
        juce::StringArray files;
        int frequency = 700;
        for (const auto* name : c.files)
            files.add(Source(juce::String(name) + ".wav", frequency += 100).getFullPathName());
        DropAt(files, c.place);
        EXPECT_EQ(Layout(Root()), juce::String(c.expected));
        ExpectShownAfterARestart(c.expected);
    }
}

// Entries and groups dragged within the pool land where the pointer left them, and the index
// keeps what the pool shows.
TEST_F(IRPoolPlaces, EntriesDraggedWithinThePoolLandWhereThePointerLeftThem)
{
    struct Case
    {
        const char* what;
        const char* selected;
        Place place;
        const char* expected;
    };
    const Case cases[] = {
        { "C to the top of A's row", "C", { "A", 0.1f }, "C A B [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "A to the foot of B's row", "A", { "B", 0.9f }, "B A C [New IR Group 1: G1 G2] [New IR Group 2: H1 H2]" },
        { "A between G1 and G2", "A", { "G2", 0.1f }, "B C [New IR Group 1: G1 A G2] [New IR Group 2: H1 H2]" },
        { "G2 below the list", "G2", { nullptr, 0 }, "A B C [New IR Group 1: G1] [New IR Group 2: H1 H2] G2" },
        { "the closed group to the top of B's row", "New IR Group 2", { "B", 0.1f },
          "A [New IR Group 2: H1 H2] B C [New IR Group 1: G1 G2]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Start();
        Select(c.selected);
        const bool group = juce::String(c.selected).startsWith("New IR Group");
        MoveTo(group ? IRPoolComponent::smDragSourceGroupName : IRPoolComponent::smDragSourceItemName, c.place);
        EXPECT_EQ(Layout(Root()), juce::String(c.expected));
        ExpectShownAfterARestart(c.expected);
    }
}

// While a file from outside or an entry of the pool is held over the pool, the marker shows
// where it will land, and it lands there.
TEST_F(IRPoolPlaces, EveryDropLandsWhereTheMarkerShowedIt)
{
    auto subject = MarkerSubject();
    PoolDropMarker::ExpectEveryDropLandsWhereTheMarkerShowedIt(subject);
}

// The view scrolled so that the open group's header has its top pixels above it: held
// where the place it would land is out of sight (before that group), nothing is marked and
// nothing lands; every other place is marked, and the drop lands there.
TEST_F(IRPoolPlaces, NothingLandsWhereNoMarkerCanShow)
{
    auto subject = MarkerSubject();
    PoolDropMarker::ExpectEveryDropLandsWhereTheMarkerShowedIt(subject, PoolDropMarker::View::Scrolled);
}

// The open group first in the pool, its row at the very top of the view: files held over
// its entries are marked at its row and put just before it, not after it.
TEST_F(IRPoolPlaces, FilesHeldOverTheEntriesOfTheFirstGroupAreMarkedAndPutBeforeIt)
{
    Start();
    const auto group = Root().getChildWithProperty("name", "New IR Group 1");
    ASSERT_TRUE(group.isValid());
    Root().moveChild(Root().indexOf(group), 0, nullptr);
    ItemNamed("New IR Group 1")->setOpen(true);
    auto& tree = Pool().getTreeView();
    juce::Point<int> at;
    ASSERT_TRUE(WaitFor([&] {
        auto* header = PoolDropMarker::ItemNamed(*tree.getRootItem(), "New IR Group 1");
        auto* entry = PoolDropMarker::ItemNamed(*tree.getRootItem(), "G1");
        if (header == nullptr || entry == nullptr || header->getIndexInParent() != 0)
            return false;
        const auto row = entry->getItemPosition(true);
        at = { row.getX() + 30, row.getCentreY() };
        return row.getHeight() > 0 && header->getItemPosition(true).getY() == 0 && tree.getItemAt(at.y) == entry;
    })) << Layout(Root());

    const auto files = Paths({ Source("D.wav", 800), Source("E.wav", 900) });
    tree.fileDragMove(files, at.x, at.y);
    const auto marker = PoolDropMarker::Read(tree);
    ASSERT_TRUE(marker.line.has_value()) << "no line drawn";
    const auto place = PoolDropMarker::PlaceOfLine(tree, *marker.line);
    ASSERT_TRUE(place.has_value()) << "a line at " << marker.line->toString() << " is at no place among the rows";
    EXPECT_EQ(place->describe(), "the root at 0");
    tree.filesDropped(files, at.x, at.y);
    EXPECT_TRUE(Layout(Root()).startsWith("[New IR Group 3: D E] [New IR Group 1: G1 G2] A B C")) << Layout(Root());
}

// An open group too long for the view, scrolled until its row has gone above the top: the
// row a drop over its entries would go before is out of sight, so files held over them are
// marked nowhere and dropped nowhere, not at the end of the pool out of sight below.
TEST_F(IRPoolPlaces, FilesHeldOverTheEntriesOfAGroupWhoseRowIsScrolledAwayAreNotTaken)
{
    Start();
    auto group = Root().getChildWithProperty("name", "New IR Group 1");
    ASSERT_TRUE(group.isValid());
    for (int i = 0; i < 40; ++i)
    {
        auto entry = group.getChild(0).createCopy();
        entry.setProperty("name", "X" + juce::String(i), nullptr);
        group.addChild(entry, -1, nullptr);
    }
    ItemNamed("New IR Group 1")->setOpen(true);
    const auto before = Layout(Root());
    auto& tree = Pool().getTreeView();
    juce::Point<int> at;
    ASSERT_TRUE(WaitFor([&] {
        auto* header = PoolDropMarker::ItemNamed(*tree.getRootItem(), "New IR Group 1");
        auto* entry = PoolDropMarker::ItemNamed(*tree.getRootItem(), "X20");
        if (header == nullptr || entry == nullptr)
            return false;
        // The view scrolled so that X20 stands in its middle.
        const auto top = tree.getViewport()->getViewPositionY();
        const auto wanted = top + entry->getItemPosition(true).getY() - tree.getHeight() / 2;
        if (wanted != top)
            tree.getViewport()->setViewPosition(0, wanted);
        const auto row = entry->getItemPosition(true);
        at = { row.getX() + 30, row.getCentreY() };
        return header->getItemPosition(true).getY() + header->getItemHeight() <= 0 && tree.getItemAt(at.y) == entry;
    })) << "the group's row never went above the view";

    const auto files = Paths({ Source("D.wav", 800), Source("E.wav", 900) });
    tree.fileDragMove(files, at.x, at.y);
    EXPECT_FALSE(PoolDropMarker::Read(tree).line.has_value()) << "a line at " << PoolDropMarker::Read(tree).line->toString();
    tree.filesDropped(files, at.x, at.y);
    EXPECT_EQ(Layout(Root()), before);
}

TEST_F(IRPool, SelectedIRsForThePedalAreCappedAndNeverNameAFileOutsideThePool)
{
    Pool().getRootItem()->filesDropped(
        Paths({ Source("A.wav", 300), Source("B.wav", 400), Source("C.wav", 500), Source("D.wav", 600) }), -1);
    Item(0)->setSelected(true, true);
    EXPECT_EQ(Pool().getNumSelectedItems(), 4);

    std::vector<juce::File> files;
    std::vector<juce::String> names;
    Pool().getSelectedIRs(files, names, 3);
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names, (std::vector<juce::String> { "A", "B", "C" }));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(files[i], IRPoolComponent::getIRDirectory().getChildFile(Root().getChild(0).getChild(static_cast<int>(i))["filename"].toString()));

    // An index edited by hand cannot send the pedal a file from elsewhere.
    Root().getChild(0).getChild(0).setProperty("filename", "../../.ssh/id_rsa", nullptr);
    files.clear();
    names.clear();
    Pool().getSelectedIRs(files, names, 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], juce::File());
}

TEST_F(IRPool, RenameThroughTheDialogIsSavedAndUndone)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Hall.wav") }), -1);
    const auto entry = Root().getChild(0);

    Pool().showRenameWindow(entry);
    auto* window = ModalDialog();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Rename IR");
    auto* content = dynamic_cast<IRPropertiesComponent*>(window->getContentComponent());
    ASSERT_NE(content, nullptr);
    auto& editor = content->getNameEditor();
    EXPECT_EQ(editor.getText(), "Hall");

    // Typed and pasted text alike lose the characters a file name may not hold.
    editor.selectAll();
    editor.insertTextAtCaret("Big/Hall: \"2\"");
    EXPECT_EQ(editor.getText(), "BigHall 2");
    // Return in the editor reaches the window's content, which takes it as OK.
    editor.grabKeyboardFocus();
    EXPECT_TRUE(PressKey(*window, juce::KeyPress::returnKey));
    EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));

    EXPECT_EQ(entry["name"].toString(), "BigHall 2");
    ExpectSaved();

    Pool().undo();
    EXPECT_EQ(entry["name"].toString(), "Hall");
    ExpectSaved();
}

TEST_F(IRPool, RenameWithTheSameNameOrCancelAddsNoTransaction)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Hall.wav") }), -1);
    const auto entry = Root().getChild(0);

    struct Case
    {
        const char* what;
        int key;
        const char* typed;
    };
    for (const auto& c : { Case { "OK with the name unchanged", juce::KeyPress::returnKey, nullptr },
                           Case { "Escape after typing", juce::KeyPress::escapeKey, "Other" } })
    {
        Pool().showRenameWindow(entry);
        auto* window = ModalDialog();
        ASSERT_NE(window, nullptr) << c.what;
        auto* content = dynamic_cast<IRPropertiesComponent*>(window->getContentComponent());
        if (c.typed != nullptr)
            content->getNameEditor().setText(c.typed);
        content->getNameEditor().grabKeyboardFocus();
        EXPECT_TRUE(PressKey(*window, c.key)) << c.what;
        EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; })) << c.what;
        EXPECT_EQ(entry["name"].toString(), "Hall") << c.what;
    }
    // "Undo" still undoes the drop.
    Pool().undo();
    EXPECT_EQ(Root().getNumChildren(), 0);
}

// A name that would show nothing keeps the old one, whichever way the window was opened,
// for an entry and a group alike; a name with blanks around it is kept as typed.
TEST_F(IRPool, ANameOfBlanksAloneKeepsTheOldName)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Hall.wav") }), -1);
    Pool().getRootItem()->filesDropped(Paths({ Source("A.wav", 300), Source("B.wav", 400) }), -1);
    const auto indexBefore = Bytes(IRPoolComponent::getIndexFile());

    struct Blank
    {
        const char* what;
        juce::String typed;
    };
    const Blank blanks[] = {
        { "nothing", "" },
        { "spaces", "   " },
        { "a tab", "\t" },
        { "ideographic spaces", juce::String(juce::CharPointer_UTF8("\xe3\x80\x80\xe3\x80\x80")) },
        { "no-break spaces", juce::String(juce::CharPointer_UTF8("\xc2\xa0 \xc2\xa0")) },
        { "a zero-width space", juce::String(juce::CharPointer_UTF8("\xe2\x80\x8b")) },
    };
    struct Way
    {
        const char* what;
        bool byMenu;
        bool returnKey;
    };
    const Way ways[] = { { "the menu's Rename, then Return", true, true }, { "a double-click, then OK", false, false } };
    // Renames the root's child at `row` through its window, opened and closed the chosen way.
    const auto rename = [this](int row, const Way& way, const juce::String& typed) {
        if (way.byMenu)
            Pool().showRenameWindow(Root().getChild(row));
        else
            Item(row)->showPropertiesWindow();
        auto* window = ModalDialog();
        ASSERT_NE(window, nullptr);
        auto* content = dynamic_cast<IRPropertiesComponent*>(window->getContentComponent());
        ASSERT_NE(content, nullptr);
        content->getNameEditor().setText(typed);
        content->getNameEditor().grabKeyboardFocus();
        if (way.returnKey)
            EXPECT_TRUE(PressKey(*window, juce::KeyPress::returnKey));
        else
            content->getOkButton().triggerClick();
        EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));
    };

    for (const auto& way : ways)
        for (const int row : { 0, 1 })
            for (const auto& blank : blanks)
            {
                SCOPED_TRACE(juce::String(way.what) + ", " + (row == 0 ? "an entry" : "a group") + ", " + blank.what);
                rename(row, way, blank.typed);
                EXPECT_EQ(Names(Root()).joinIntoString("|"), "Hall|New IR Group 1");
            }
    EXPECT_TRUE(Bytes(IRPoolComponent::getIndexFile()) == indexBefore) << "the index was written";
    // No rename was a step: "Undo" still takes back the group's drop.
    Pool().undo();
    EXPECT_EQ(Names(Root()).joinIntoString("|"), "Hall");
    ExpectSaved();

    rename(0, ways[0], "  Room  ");
    EXPECT_EQ(Names(Root()).joinIntoString("|"), "  Room  ");
    ExpectSaved();
}

// What is typed as the window opens goes into the name, which it replaces.
TEST_F(IRPool, TheRenameWindowOpensWithTheNameFieldFocusedAndItsTextSelected)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Hall.wav") }), -1);
    const auto entry = Root().getChild(0);

    Pool().showRenameWindow(entry);
    auto* window = ModalDialog();
    ASSERT_NE(window, nullptr);
    auto* content = dynamic_cast<IRPropertiesComponent*>(window->getContentComponent());
    ASSERT_NE(content, nullptr);
    auto& editor = content->getNameEditor();
    EXPECT_TRUE(WaitFor([&] { return editor.hasKeyboardFocus(false); }))
        << "focused: " << (juce::Component::getCurrentlyFocusedComponent() == window ? "the window" : "another component");
    EXPECT_EQ(editor.getHighlightedRegion(), juce::Range<int>(0, 4));

    auto* peer = window->getPeer();
    ASSERT_NE(peer, nullptr);
    for (const char c : std::string("Room"))
        peer->handleKeyPress(juce::KeyPress(c, juce::ModifierKeys(), c));
    EXPECT_TRUE(PressKey(*window, juce::KeyPress::returnKey));
    EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));
    EXPECT_EQ(entry["name"].toString(), "Room");
    ExpectSaved();
}

TEST_F(IRPool, TheRenameWindowOutlivesTheItemThatOpenedIt)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Hall.wav") }), -1);
    Item(0)->showPropertiesWindow();
    auto* window = ModalDialog();
    ASSERT_NE(window, nullptr);
    auto* content = dynamic_cast<IRPropertiesComponent*>(window->getContentComponent());

    // The entry is deleted (and its item with it) while the window is open.
    Item(0)->setSelected(true, true);
    Pool().deleteSelectedItems();
    ASSERT_EQ(Pool().getRootItem()->getNumSubItems(), 0);

    content->getNameEditor().setText("Renamed");
    content->getNameEditor().grabKeyboardFocus();
    EXPECT_TRUE(PressKey(*window, juce::KeyPress::returnKey));
    EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));
    EXPECT_EQ(Root().getNumChildren(), 0);
}

TEST_F(IRPool, UnreadableIndexIsSetAsideReportedAndThePoolStartsEmpty)
{
    // A good index first, to cut and to spoil.
    {
        Pool().getRootItem()->filesDropped(Paths({ Source("A.wav", 300), Source("B.wav", 400) }), -1);
        pool.reset();
    }
    juce::MemoryBlock good;
    ASSERT_TRUE(IRPoolComponent::getIndexFile().loadFileAsData(good));
    const auto wavs = IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav");

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* setAsideName;
        const char* language;
    };
    const std::vector<Case> cases {
        { "truncated", juce::MemoryBlock(good.getData(), good.getSize() - 7), "IRPool-unreadable.db", "en" },
        { "garbage", juce::MemoryBlock("\x01\x02garbage\xff\xfe", 11), "IRPool-unreadable2.db", "en" },
        { "empty", juce::MemoryBlock(), "IRPool-unreadable3.db", "en" },
        { "truncated, in Japanese", juce::MemoryBlock(good.getData(), good.getSize() - 7), "IRPool-unreadable4.db", "ja" },
    };
    for (const auto& c : cases)
    {
        UseLanguage(c.language);
        {
            // replaceWithData would delete the file for no bytes.
            IRPoolComponent::getIndexFile().deleteFile();
            juce::FileOutputStream out(IRPoolComponent::getIndexFile());
            ASSERT_TRUE(out.openedOk()) << c.what;
            out.write(c.bytes.getData(), c.bytes.getSize());
        }
        Pool();
        EXPECT_EQ(Root().getNumChildren(), 0) << c.what;
        const auto aside = Pool().getSetAsideIndex();
        EXPECT_EQ(aside.getFileName(), c.setAsideName) << c.what;
        EXPECT_EQ(Bytes(aside), c.bytes) << c.what;

        // The user is told, once the loop runs, where the index was kept and that the
        // pool's WAV files are still there; the window shows all of it.
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; })) << c.what;
        if (auto* window = ModalDialog())
        {
            EXPECT_EQ(window->getName(), TRANS("Error"));
            const auto message = MessageOf(window);
            EXPECT_EQ(message, TRANS("The IR pool index could not be read, so the pool starts empty. The index was kept as:") + "\n"
                                   + c.setAsideName + "\n\n" + TRANS("It is in this folder, where the pool's WAV files still are:")
                                   + "\n" + IRPoolComponent::getIRDirectory().getFullPathName())
                << c.what;
            EXPECT_EQ(aside.getParentDirectory(), IRPoolComponent::getIRDirectory());
            EXPECT_EQ(MessageFit::TextUnderTheButton(*window, message), "") << c.what;
            PressKey(*window, juce::KeyPress::returnKey);
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        }
        EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));

        // The new pool saves without touching what was set aside.
        Pool().getRootItem()->filesDropped(Paths({ Source("C.wav", 500) }), -1);
        ExpectSaved();
        EXPECT_EQ(Bytes(aside), c.bytes) << c.what;
        pool.reset();
        IRPoolComponent::getIndexFile().deleteFile();
    }
    for (const auto& f : wavs)
        EXPECT_TRUE(f.existsAsFile()) << "nothing else is lost: " << f.getFileName();
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}

TEST_F(IRPool, DraggingOutCopiesOneEntryAsAFileAndSeveralAsANumberedFolder)
{
    const auto a = Source("Alpha.wav", 300);
    const auto b = Source("Beta.wav", 400);
    Pool().getRootItem()->filesDropped(Paths({ a }), -1);
    Pool().getRootItem()->filesDropped(Paths({ b }), -1);
    juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceItemName, nullptr, {});

    Item(0)->setSelected(true, true);
    juce::StringArray out;
    bool canMove = false;
    EXPECT_TRUE(Pool().filesToDragOut(details, out, canMove));
    EXPECT_TRUE(canMove);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(juce::File(out[0]), IRPoolComponent::getDragOutDirectory().getChildFile("Alpha.wav"));
    EXPECT_EQ(Bytes(juce::File(out[0])), Bytes(a));
    // What the framework hands to the other program: the copy's URI, not its bare path.
    juce::StringArray handedOut;
    canMove = false;
    EXPECT_TRUE(Pool().shouldDropFilesWhenDraggedExternally(details, handedOut, canMove));
    EXPECT_TRUE(canMove);
    EXPECT_EQ(handedOut.joinIntoString("\n").toStdString(), FileUri::Of(juce::File(out[0])).toStdString());
    EXPECT_EQ(Bytes(juce::File(out[0])), Bytes(a));

    Item(1)->setSelected(true, false);
    out.clear();
    EXPECT_TRUE(Pool().filesToDragOut(details, out, canMove));
    ASSERT_EQ(out.size(), 1);
    const juce::File folder(out[0]);
    EXPECT_TRUE(folder.getFileName().startsWith("New IR Group 20")) << folder.getFileName();
    EXPECT_EQ(Bytes(folder.getChildFile("1 - Alpha.wav")), Bytes(a));
    EXPECT_EQ(Bytes(folder.getChildFile("2 - Beta.wav")), Bytes(b));
    // The earlier drag's copy is gone: the scratch folder is made afresh each time.
    EXPECT_FALSE(IRPoolComponent::getDragOutDirectory().getChildFile("Alpha.wav").exists());
}

TEST_F(IRPool, TheForwardDeleteKeyDoesNothing)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Hall.wav") }), -1);
    Item(0)->setSelected(true, true);
    EXPECT_TRUE(Pool().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_FALSE(Pool().keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey)));
    EXPECT_EQ(Root().getNumChildren(), 1);
}

TEST_F(IRPool, EveryNameBecomesAFileInsideThePoolAndInsideTheDragOutFolder)
{
    const ScopedWorkingFolder work(home.folder().getChildFile("work"));
    Pool();
    sources.createDirectory();
    const auto homeEntries = home.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    const auto dragOut = IRPoolComponent::getDragOutDirectory();
    const juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceItemName, nullptr, {});
    int frequency = 200;
    for (const auto& [what, name] : HostileNames())
    {
        SCOPED_TRACE(what);
        const auto irFolder = IRPoolComponent::getIRDirectory();
        // The pool's writer, with the name as the prefix of a plain file name.
        const auto plain = Source("plain.wav", frequency);
        const auto written = IRPoolComponent::writeFile(plain, irFolder, true, name);
        ASSERT_EQ(written.getParentDirectory(), irFolder) << written.getFullPathName();
        EXPECT_EQ(Bytes(written), Bytes(plain));

        if (!CanNameAFile(name))
            continue;
        // A dropped file of that name: an entry under the name, its copy in the pool.
        const auto dropped = Source(name + ".wav", frequency++);
        ASSERT_EQ(dropped.getParentDirectory(), sources);
        const int before = Root().getNumChildren();
        // With nothing selected the entry goes at the end.
        Pool().getTreeView().clearSelectedItems();
        Pool().getRootItem()->filesDropped(Paths({ dropped }), -1);
        ASSERT_EQ(Root().getNumChildren(), before + 1);
        const auto entry = Root().getChild(before);
        // The name shown is the dropped file's, "~" and all.
        EXPECT_EQ(entry["name"].toString(), dropped.getFileNameWithoutExtension());
        const auto copy = PoolIndex::FileInFolder(irFolder, entry["filename"].toString());
        ASSERT_NE(copy, juce::File()) << entry["filename"].toString();
        EXPECT_EQ(Bytes(copy), Bytes(dropped));
        ExpectSaved();

        // Dragged out alone, and as the one entry of a group of that name.
        Pool().getTreeView().clearSelectedItems();
        Item(before)->setSelected(true, true);
        juce::StringArray out;
        bool canMove = false;
        ASSERT_TRUE(Pool().filesToDragOut(details, out, canMove));
        ASSERT_EQ(out.size(), 1);
        ASSERT_EQ(juce::File(out[0]).getParentDirectory(), dragOut) << out[0];
        EXPECT_EQ(Bytes(juce::File(out[0])), Bytes(dropped));
    }

    // Groups named so, dragged out as folders of numbered copies.
    Pool().getTreeView().clearSelectedItems();
    Pool().getRootItem()->filesDropped(Paths({ Source("A.wav", 300), Source("B.wav", 400) }), -1);
    const auto group = Root().getChild(Root().getNumChildren() - 1);
    for (const auto& [what, name] : HostileNames())
    {
        SCOPED_TRACE(what);
        auto node = group;
        node.setProperty("name", name, nullptr);
        Pool().getTreeView().clearSelectedItems();
        Item(Root().getNumChildren() - 1)->setSelected(true, true);
        juce::StringArray out;
        bool canMove = false;
        ASSERT_TRUE(Pool().filesToDragOut(details, out, canMove));
        ASSERT_EQ(out.size(), 1);
        const juce::File folder(out[0]);
        ASSERT_EQ(folder.getParentDirectory(), dragOut) << out[0];
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, "*.wav"), 2);
    }
    EXPECT_EQ(work.NumEntries(), 0);
    EXPECT_EQ(home.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), homeEntries);
}

TEST_F(IRPool, EachStepWhoseIndexCannotBeSavedIsTakenBackAndReportedOnce)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("A.wav", 300) }), -1);
    Pool().getRootItem()->filesDropped(Paths({ Source("B.wav", 400) }), -1);
    ASSERT_EQ(Root().getNumChildren(), 2);
    const auto wavs = [] {
        juce::StringArray names;
        for (const auto& f : IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav"))
            names.add(f.getFileName());
        names.sort(false);
        return names;
    };
    const auto allWavs = wavs();
    // A folder where the index goes, not empty, so no save can replace it.
    const auto index = IRPoolComponent::getIndexFile();
    const auto keptIndex = index.getSiblingFile("kept.db");
    const auto block = [&] { return index.moveFileTo(keptIndex) && index.getChildFile("x").create().wasOk(); };
    const auto unblock = [&] { return index.deleteRecursively() && keptIndex.moveFileTo(index); };
    const auto expectReportedOnce = [this] {
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        auto* window = ModalDialog();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), "Error");
        EXPECT_EQ(MessageOf(window), "The IR pool index could not be saved." + BecauseAFolderIsInThePlaceOfTheIndex());
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        EXPECT_TRUE(DispatchPending());
        EXPECT_EQ(ModalDialog(), nullptr) << "told once";
    };
    const auto deleteFirst = [this] {
        ASSERT_NE(Item(0), nullptr);
        Item(0)->setSelected(true, true);
        Pool().deleteSelectedItems();
    };

    ASSERT_TRUE(block());
    // Each delete is taken back, entry and file, and each is told: the user sees it fail.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        deleteFirst();
        EXPECT_EQ(Names(Root()).joinIntoString(" | "), juce::StringArray({ "A", "B" }).joinIntoString(" | ")) << attempt;
        EXPECT_EQ(wavs().joinIntoString(" | "), allWavs.joinIntoString(" | ")) << attempt;
        expectReportedOnce();
    }
    // Saved again, the delete is made and said nothing of.
    ASSERT_TRUE(unblock());
    deleteFirst();
    EXPECT_EQ(Names(Root()).joinIntoString(" | "), juce::StringArray({ "B" }).joinIntoString(" | "));
    ExpectSaved();
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr);

    // Its undo cannot be saved: taken back, and the delete is still there to undo.
    ASSERT_TRUE(block());
    Pool().undo();
    EXPECT_EQ(Names(Root()).joinIntoString(" | "), juce::StringArray({ "B" }).joinIntoString(" | "));
    EXPECT_EQ(wavs().size(), 1);
    expectReportedOnce();
    ASSERT_TRUE(unblock());
    Pool().undo();
    EXPECT_EQ(Names(Root()).joinIntoString(" | "), juce::StringArray({ "A", "B" }).joinIntoString(" | "));
    EXPECT_EQ(wavs().joinIntoString(" | "), allWavs.joinIntoString(" | "));
    ExpectSaved();
}

// The shared undo manager holds the steps of both pools: an "Undo" chosen on the IR pool
// may undo either. It writes only the index of the pool whose step it undid, so a pool the
// user did not touch, whose index cannot be written, says nothing.
TEST_F(IRPool, AnUndoWritesOnlyTheIndexOfThePoolWhoseStepItUndid)
{
    PatchPoolComponent patchPool(&controller);
    DevicePatch patch;
    {
        const auto bytes = PatchTestBlocks::Make("Lead", "memo", 0x02000044);
        const auto file = sources.getChildFile("Lead.vptc");
        ASSERT_TRUE(sources.createDirectory().wasOk());
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        ASSERT_TRUE(ParsingUtils::ParsePatchFile(file, patch));
    }
    const auto patchRoot = [&] { return patchPool.getRootItem()->getNode(); };
    // A folder where the index goes, not empty, so no save can replace it.
    const auto block = [](const juce::File& index) {
        return (!index.exists() || index.deleteFile()) && index.getChildFile("x").create().wasOk();
    };

    struct Case
    {
        const char* what;
        bool irStep;
    };
    for (const auto& c : { Case { "the IR pool's step, the patch pool's index blocked", true },
                           Case { "the patch pool's step, the IR pool's index blocked", false } })
    {
        SCOPED_TRACE(c.what);
        const int irBefore = Root().getNumChildren();
        const int patchesBefore = patchRoot().getNumChildren();
        if (c.irStep)
        {
            Pool().getRootItem()->filesDropped(Paths({ Source("Hall.wav", 300) }), -1);
            ASSERT_EQ(Root().getNumChildren(), irBefore + 1);
        }
        else
        {
            std::vector<DevicePatch*> one { &patch };
            patchPool.getTreeView().clearSelectedItems();
            patchPool.save(one, -1, false, {});
            ASSERT_EQ(patchRoot().getNumChildren(), patchesBefore + 1);
        }
        const auto untouched = c.irStep ? PatchPoolComponent::getIndexFile() : IRPoolComponent::getIndexFile();
        ASSERT_TRUE(block(untouched));

        Pool().undo();
        EXPECT_EQ(Root().getNumChildren(), irBefore);
        EXPECT_EQ(patchRoot().getNumChildren(), patchesBefore);
        if (c.irStep)
            ExpectSaved();
        else
            EXPECT_TRUE(PoolIndex::Load(PatchPoolComponent::getIndexFile(), PatchPoolComponent::kRootType)
                            .tree.isEquivalentTo(patchRoot()));
        EXPECT_TRUE(DispatchPending());
        EXPECT_EQ(MessageOf(ModalDialog()), "") << "the undo was not the other pool's";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
        ASSERT_TRUE(untouched.deleteRecursively());
    }
}

// A step that is taken back (a drop of which nothing could be added, a drop or a delete whose
// index cannot be saved) leaves the history as it was before it: the user's step before it
// is still there to undo, whatever that step was.
TEST_F(IRPool, AStepTakenBackLeavesTheStepBeforeItToUndo)
{
    ASSERT_TRUE(sources.createDirectory().wasOk());
    const auto procLink = sources.getChildFile("Proc Room.wav");
    ASSERT_TRUE(juce::File("/proc/cpuinfo").createSymbolicLink(procLink, true));
    const auto index = IRPoolComponent::getIndexFile();
    const auto keptIndex = index.getSiblingFile("kept.db");
    // A folder where the index goes, not empty, so no save can replace it.
    const auto block = [&] { return index.moveFileTo(keptIndex) && index.getChildFile("x").create().wasOk(); };
    const auto unblock = [&] { return index.deleteRecursively() && keptIndex.moveFileTo(index); };
    const auto drop = [this](const juce::File& file) { Pool().getRootItem()->filesDropped(Paths({ file }), -1); };
    const auto deleteItem = [this](int row) {
        ASSERT_NE(Item(row), nullptr);
        Item(row)->setSelected(true, true);
        Pool().deleteSelectedItems();
    };
    const auto rename = [this](int row, const juce::String& name) {
        RenameInTheWindow(row, name);
        ASSERT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));
    };
    const auto dismiss = [this](const juce::String& message) {
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        EXPECT_EQ(MessageOf(ModalDialog()), message);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    };

    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Step> stepsBefore {
        { "a delete", [&] { deleteItem(1); } },
        { "a drop", [&] { drop(Source("Third Room.wav", 500)); } },
        { "a rename", [&] { rename(0, "Great Hall"); } },
    };
    const std::vector<Step> takenBack {
        { "a drop of which nothing could be added",
          [&] {
              drop(procLink);
              dismiss("These files could not be added to the IR pool:\nProc Room.wav");
          } },
        { "a drop whose index cannot be saved",
          [&] {
              ASSERT_TRUE(block());
              drop(Source("Fourth Room.wav", 600));
              dismiss("The IR pool index could not be saved. The dropped files were not added."
                      + BecauseAFolderIsInThePlaceOfTheIndex());
              ASSERT_TRUE(unblock());
          } },
        { "a delete whose index cannot be saved",
          [&] {
              ASSERT_TRUE(block());
              deleteItem(0);
              dismiss("The IR pool index could not be saved." + BecauseAFolderIsInThePlaceOfTheIndex());
              ASSERT_TRUE(unblock());
          } },
    };
    auto* history = PatchPageComponent::SharedUndoManager();
    for (const auto& before : stepsBefore)
        for (const auto& refused : takenBack)
        {
            SCOPED_TRACE(std::string(before.what) + ", then " + refused.what);
            pool.reset();
            PatchPageComponent::ForgetSharedUndoHistory();
            ASSERT_TRUE(IRPoolComponent::getIRDirectory().deleteRecursively());
            drop(Source("Good Hall.wav", 300));
            drop(Source("Second Room.wav", 400));
            const auto start = Root().createCopy();

            before.run();
            const auto afterStep = Root().createCopy();
            ASSERT_FALSE(afterStep.isEquivalentTo(start));
            refused.run();
            EXPECT_TRUE(Root().isEquivalentTo(afterStep)) << Root().toXmlString();
            ExpectSaved();
            EXPECT_TRUE(history->canUndo());
            EXPECT_FALSE(history->canRedo());

            Pool().undo();
            EXPECT_TRUE(Root().isEquivalentTo(start)) << Root().toXmlString();
            ExpectSaved();
            EXPECT_FALSE(history->canUndo()) << "the history keeps one step";
        }
}

// A drop undone and followed by another drop: the framework sets the undone step aside for
// a redo, where clearing the history does not reach. The Patch page's end (the pages end at
// quit) lets go of it too, instead of leaving it, and the file work of its end, to the end of
// the program: then nothing holds the undone entry any more. What the pool holds stays.
TEST_F(IRPool, ThePagesEndLetsGoOfAnUndoneStep)
{
    auto page = std::make_unique<PatchPageComponent>(&controller);
    Pool().getRootItem()->filesDropped(Paths({ Source("Good Hall.wav", 300) }), -1);
    ASSERT_EQ(Names(Root()), juce::StringArray({ "Good Hall" }));
    const auto undone = Root().getChild(0);
    Pool().undo();
    ASSERT_EQ(Root().getNumChildren(), 0);

    Pool().getRootItem()->filesDropped(Paths({ Source("Second Room.wav", 400) }), -1);
    ASSERT_EQ(Names(Root()), juce::StringArray({ "Second Room" }));
    const auto kept = IRPoolComponent::getIRDirectory().getChildFile(Root().getChild(0)["filename"].toString());
    ASSERT_TRUE(kept.existsAsFile());
    ASSERT_GT(undone.getReferenceCount(), 1) << "the undone step holds its entry";

    page.reset();
    EXPECT_EQ(undone.getReferenceCount(), 1) << "a step of the undo history outlived the page";
    EXPECT_FALSE(PatchPageComponent::SharedUndoManager()->canUndo());
    EXPECT_FALSE(PatchPageComponent::SharedUndoManager()->canRedo());
    EXPECT_TRUE(kept.existsAsFile());
    EXPECT_EQ(Names(Root()), juce::StringArray({ "Second Room" }));
    ExpectSaved();
}

// Both pools' trees mark where a dragged file would land, and show no marker while a message
// box holds the window: the framework would refuse the drop then without a word to the
// tree, and a marker shown would stay.
TEST_F(IRPool, NeitherPoolMarksADropWhileAMessageBoxIsUp)
{
    PatchPoolComponent patchPool(&controller);
    patchPool.setSize(300, 500);
    ASSERT_TRUE(sources.createDirectory().wasOk());
    const auto patchFile = sources.getChildFile("Lead.vptc");
    const auto bytes = PatchTestBlocks::Make("Lead", "memo", 0x02000044);
    ASSERT_TRUE(patchFile.replaceWithData(bytes.data(), bytes.size()));
    struct Case
    {
        const char* what;
        juce::TreeView& tree;
        juce::StringArray files;
    };
    for (const auto& c : { Case { "the IR pool", Pool().getTreeView(), Paths({ Source("Room.wav") }) },
                           Case { "the patch pool", patchPool.getTreeView(), Paths({ patchFile }) } })
    {
        SCOPED_TRACE(c.what);
        const auto marked = [&c] {
            const auto marker = PoolDropMarker::Read(c.tree);
            return marker.line.has_value() || marker.outline.has_value();
        };
        for (const bool boxUp : { false, true })
        {
            juce::Component box;
            if (boxUp)
            {
                box.setSize(200, 100);
                box.addToDesktop(0);
                box.enterModalState(false);
                ASSERT_TRUE(c.tree.isCurrentlyBlockedByAnotherModalComponent());
            }
            c.tree.fileDragEnter(c.files, 40, 20);
            c.tree.fileDragMove(c.files, 40, 24);
            if (boxUp)
            {
                EXPECT_FALSE(marked()) << "a marker shows while the box is up";
            }
            else
            {
                EXPECT_TRUE(marked()) << "no marker shows where the file would land";
            }
            c.tree.fileDragExit(c.files);
            EXPECT_FALSE(marked());
            if (boxUp)
                box.exitModalState(0);
        }
    }
}

TEST_F(IRPool, ADropWhoseIndexCannotBeSavedIsTakenBackWholeAndSaidSo)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Good Hall.wav", 300) }), -1);
    ASSERT_EQ(Root().getNumChildren(), 1);
    juce::MemoryBlock savedIndex = Bytes(IRPoolComponent::getIndexFile());
    const auto wavsBefore = IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav");
    // The index cannot be replaced: a folder that is not empty stands in its place (a
    // read-only mode would not stop the tests, which run as root on CI).
    const auto index = IRPoolComponent::getIndexFile();
    const auto keptIndex = index.getSiblingFile("kept.db");
    ASSERT_TRUE(index.moveFileTo(keptIndex));
    ASSERT_TRUE(index.getChildFile("x").create().wasOk());

    struct Case
    {
        const char* what;
        juce::StringArray files;
    };
    for (const auto& c : { Case { "one file", Paths({ Source("One.wav", 500) }) },
                           Case { "a group", Paths({ Source("Two.wav", 600), Source("Three.wav", 700) }) } })
    {
        Pool().getRootItem()->filesDropped(c.files, -1);
        // The pool shows what it showed before, and the copies are gone with the entries.
        EXPECT_EQ(Names(Root()), juce::StringArray({ "Good Hall" })) << c.what;
        EXPECT_EQ(IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav"), wavsBefore) << c.what;
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; })) << c.what;
        EXPECT_EQ(MessageOf(ModalDialog()), "The IR pool index could not be saved. The dropped files were not added."
                                                + BecauseAFolderIsInThePlaceOfTheIndex())
            << c.what;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft)) << c.what;
    }

    // A restart finds what the pool showed.
    ASSERT_TRUE(index.deleteRecursively());
    ASSERT_TRUE(keptIndex.moveFileTo(index));
    EXPECT_EQ(Bytes(index), savedIndex);
    const auto shown = Root().createCopy();
    pool.reset();
    EXPECT_TRUE(Root().isEquivalentTo(shown)) << Root().toXmlString();
}

TEST_F(IRPool, TheFirstDropAfterTheLibraryFolderWasDeletedLands)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Good Hall.wav", 300) }), -1);
    ASSERT_EQ(Root().getNumChildren(), 1);
    // The user removes the whole library folder while the application runs.
    ASSERT_TRUE(AppUtils::getTonewrightRootDirectory().deleteRecursively());

    Pool().getRootItem()->filesDropped(Paths({ Source("New Room.wav", 400) }), -1);
    ASSERT_EQ(Names(Root()), juce::StringArray({ "Good Hall", "New Room" }));
    const auto copy = IRPoolComponent::getIRDirectory().getChildFile(Root().getChild(1)["filename"].toString());
    EXPECT_EQ(Bytes(copy), Bytes(sources.getChildFile("New Room.wav")));
    ExpectSaved();
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr) << MessageOf(ModalDialog());
}

// Things named ".wav" that are no regular files, or none that can be read, or far too
// large, are refused at once with the message for files that could not be added (an empty
// file with its own): the drop
// returns and the message thread answers, nothing reaches the pool or its folder, and the
// pool goes (as at quit) as quickly as ever. A FIFO among real WAV files keeps them out of
// nothing.
TEST_F(IRPool, SpecialFilesNamedLikeWavFilesAreRefusedWithoutHoldingTheWindow)
{
    auto cases = MakeSpecialWavs(sources);
    const auto huge = sources.getChildFile("huge.wav");
    ASSERT_TRUE(MakeSparseFile(huge, IRPoolComponent::kMaxWavBytes + 1));
    cases.insert(cases.end() - 1, SpecialFile { "a file one byte over the cap", huge });
    const FileSizeLimit limit(64 << 20);
    const auto filesInPool = [] { return IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*"); };
    // The files the system refuses to open or read are told with its reason.
    const auto reasonFor = [this](const SpecialFile& c) -> juce::String {
        const auto name = c.file.getFileName();
        if (name == "loop.wav")
            return Because("The system reported \"Too many levels of symbolic links\" in this folder:", sources);
        if (name == "gone.wav")
            return Because("This folder, or a file in it, is missing:", sources);
        if (name == "mem.wav")
            return Because("The system reported \"Input/output error\" in this folder:", sources);
        return {};
    };
    for (const auto& c : cases)
    {
        const Watchdog watchdog("a drop on the IR pool: " + c.what, c.isFifo ? std::vector<juce::File> { c.file } : std::vector<juce::File> {});
        Pool().getRootItem()->filesDropped({ c.file.getFullPathName() }, -1);
        EXPECT_FALSE(watchdog.Fired()) << c.what;
        EXPECT_TRUE(DispatchPending()) << c.what;
        EXPECT_EQ(Root().getNumChildren(), 0) << c.what;
        EXPECT_TRUE(filesInPool().isEmpty()) << c.what << ": " << filesInPool()[0].getFileName();
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; })) << c.what;
        EXPECT_EQ(MessageOf(ModalDialog()), c.empty ? WavWriters::Told(WavWriters::Outcome::Empty, c.file.getFileName())
                                                    : "These files could not be added to the IR pool:\n" + c.file.getFileName() + reasonFor(c))
            << c.what;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft)) << c.what;
        pool.reset();
        EXPECT_FALSE(watchdog.Fired()) << c.what;
        // A restart finds nothing either.
        EXPECT_EQ(Root().getNumChildren(), 0) << c.what;
    }

    const auto fifo = cases[0];
    ASSERT_TRUE(fifo.isFifo);
    const Watchdog watchdog("a FIFO dropped with WAV files on the IR pool", { fifo.file });
    Pool().getRootItem()->filesDropped(Paths({ Source("Before.wav", 300), fifo.file, Source("After.wav", 400) }), -1);
    ASSERT_EQ(Root().getNumChildren(), 1);
    EXPECT_EQ(Names(Root().getChild(0)), juce::StringArray({ "Before", "After" }));
    EXPECT_EQ(IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav").size(), 2);
    ExpectSaved();
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    EXPECT_EQ(MessageOf(ModalDialog()), "These files could not be added to the IR pool:\nfifo.wav");
    EXPECT_FALSE(watchdog.Fired());
}

// A recorder writes the header of the finished file first and then its samples: a drop
// part-way through, moments after its last write, finds a file shorter than its header
// promises, and is refused as still being written; once the file is finished it is added,
// once. A file the writer appends to while the pool copies it is still being written too.
// Each reason is told in its own words, and the files refused for other reasons are still
// listed under the pool's own message.
TEST_F(IRPool, AWavStillBeingWrittenIsRefusedAndSaidWhy)
{
    const WavWriters::WriterPauseHeldOpen pause;
    const auto finished = MakeWav(home.folder().getChildFile("Finished"), "Recording.wav", 440, "1");
    const auto whole = Bytes(finished);
    ASSERT_GT(whole.getSize(), size_t { 144000 });
    ASSERT_TRUE(sources.createDirectory().wasOk());
    const auto recording = sources.getChildFile("Recording.wav");
    const auto writeUpTo = [&](size_t bytes) {
        return recording.replaceWithData(whole.getData(), std::min(bytes, whole.getSize()));
    };
    const juce::String stillBeingWritten
        = "These WAV files are still being written, or were finished just now. Try again in a few seconds:";
    const auto expectTold = [this](const juce::String& message) {
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        EXPECT_EQ(MessageOf(ModalDialog()), message);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    };
    const auto wavsInPool = [] { return IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav"); };

    // The header and 43 kB of samples; a cut inside a chunk's head is still being written too.
    for (const size_t bytes : { size_t { 44 + 43 * 1024 }, size_t { 40 } })
    {
        SCOPED_TRACE(bytes);
        ASSERT_TRUE(writeUpTo(bytes));
        Pool().getRootItem()->filesDropped(Paths({ recording }), -1);
        EXPECT_EQ(Root().getNumChildren(), 0);
        EXPECT_TRUE(wavsInPool().isEmpty());
        expectTold(stillBeingWritten + "\nRecording.wav");
    }

    // Written on while the pool copies it: the pool's read is held until the next kilobyte
    // is there.
    ASSERT_TRUE(writeUpTo(44 + 43 * 1024));
    {
        const FileReadGate gate(recording, [&] {
            juce::FileOutputStream out(recording);
            EXPECT_TRUE(out.openedOk() && out.write(static_cast<const char*>(whole.getData()) + recording.getSize(), 1024));
        });
        if (!gate.IsUp())
            SkipOrFail("a write during the pool's read", "the kernel's file access events need root");
        else
        {
            Pool().getRootItem()->filesDropped(Paths({ recording }), -1);
            EXPECT_TRUE(gate.Reached());
            EXPECT_EQ(Root().getNumChildren(), 0);
            EXPECT_TRUE(wavsInPool().isEmpty());
            expectTold(stillBeingWritten + "\nRecording.wav");
        }
    }

    // With other files: what can be added is, and each file left out is told under its reason.
    ASSERT_TRUE(writeUpTo(44 + 50 * 1024));
    const auto null = sources.getChildFile("null.wav");
    ASSERT_TRUE(juce::File("/dev/null").createSymbolicLink(null, true));
    Pool().getRootItem()->filesDropped(Paths({ Source("Good Hall.wav", 300), recording, null }), -1);
    ASSERT_EQ(Root().getNumChildren(), 1);
    EXPECT_EQ(Names(Root().getChild(0)), juce::StringArray({ "Good Hall" }));
    EXPECT_EQ(wavsInPool().size(), 1);
    ExpectSaved();
    // One message for each reason, the pool's own first, each opening once the one before
    // it has been answered.
    auto* modal = juce::ModalComponentManager::getInstance();
    juce::StringArray told;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(WaitFor([&told] { return ModalDialog() != nullptr && !told.contains(MessageOf(ModalDialog())); }));
        EXPECT_EQ(modal->getNumModalComponents(), 1);
        told.add(MessageOf(ModalDialog()));
        ModalDialog()->exitModalState(1);
    }
    EXPECT_EQ(told.joinIntoString(" | "), "These files could not be added to the IR pool:\nnull.wav | " + stillBeingWritten + "\nRecording.wav");
    ASSERT_TRUE(WaitFor(NoWindowLeft));

    // Finished, it is added whole, and the pool holds it once.
    ASSERT_TRUE(writeUpTo(whole.getSize()));
    Pool().getTreeView().clearSelectedItems();
    Pool().getRootItem()->filesDropped(Paths({ recording }), -1);
    EXPECT_EQ(Names(Root()), juce::StringArray({ "New IR Group 1", "Recording" }));
    EXPECT_EQ(Bytes(IRPoolComponent::getIRDirectory().getChildFile(Root().getChild(1)["filename"].toString())), whole);
    ExpectSaved();
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr);
}

// The writers' finished files dropped on the pool one by one: what each holds is taken,
// whatever placeholder sizes its writer had to leave in its header, and byte for byte; a
// file that is no WAV, one that ends before its samples, or one cut short of the samples
// its real sizes state, is left out and told why, in either language.
TEST_F(IRPool, EveryWritersFinishedFileIsTakenAndOthersAreToldWhy)
{
    const auto table = WavWriters::FinishedFiles();
    const auto files = WavWriters::MakeFinished(table, sources);
    for (const juce::String language : { "en", "ja" })
    {
        if (language == "ja")
            UseJapaneseTranslation();
        for (size_t i = 0; i < table.size(); ++i)
        {
            const auto& c = table[i];
            SCOPED_TRACE(language + ": " + c.what);
            const int before = Root().getNumChildren();
            // A file taken says nothing in either language: it is taken once.
            if (c.outcome == WavWriters::Outcome::Taken && language != "en")
                continue;
            Pool().getRootItem()->filesDropped(Paths({ files[i] }), -1);
            if (c.outcome == WavWriters::Outcome::Taken)
            {
                ASSERT_EQ(Root().getNumChildren(), before + 1);
                const auto entry = Root().getChild(before);
                EXPECT_EQ(entry["name"].toString(), files[i].getFileNameWithoutExtension());
                EXPECT_EQ(Bytes(IRPoolComponent::getIRDirectory().getChildFile(entry["filename"].toString())), Bytes(files[i]));
                EXPECT_TRUE(DispatchPending());
                EXPECT_EQ(ModalDialog(), nullptr);
            }
            else
            {
                EXPECT_EQ(Root().getNumChildren(), before);
                ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
                EXPECT_EQ(MessageOf(ModalDialog()), WavWriters::Told(c.outcome, c.fileName, language));
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                ASSERT_TRUE(WaitFor(NoWindowLeft));
            }
        }
    }
    EXPECT_EQ(IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav").size(),
              Root().getNumChildren());
    ExpectSaved();
}

// A WAV file cut short keeps the sizes of the whole file in its header. Moments after its
// last write nothing tells it from a recording still going, and it is refused as perhaps
// still being written; once it rests it is refused as cut short. Neither is ever taken, and
// each reason is told in either language.
TEST_F(IRPool, ACutShortWavIsRefusedWhetherItMovedMomentsAgoOrLongAgo)
{
    const WavWriters::WriterPauseHeldOpen pause;
    const auto file = WavWriters::SoxFileCut(sources.getChildFile("Take 7.wav"), 30000);
    ASSERT_EQ(file.getSize(), 30000);
    struct Case
    {
        const char* language;
        bool rested;
        WavWriters::Outcome outcome;
    };
    const Case cases[] {
        { "en", false, WavWriters::Outcome::StillBeingWritten },
        { "ja", false, WavWriters::Outcome::StillBeingWritten },
        { "en", true, WavWriters::Outcome::CutShort },
        { "ja", true, WavWriters::Outcome::CutShort },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.language) + (c.rested ? ", written a day ago" : ", written just now"));
        if (juce::String(c.language) == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime()
                                                 - (c.rested ? juce::RelativeTime::days(1) : juce::RelativeTime())));
        Pool().getRootItem()->filesDropped(Paths({ file }), -1);
        EXPECT_EQ(Root().getNumChildren(), 0);
        EXPECT_TRUE(IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav").isEmpty());
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        EXPECT_EQ(MessageOf(ModalDialog()), WavWriters::Told(c.outcome, "Take 7.wav", c.language));
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

// Each writer caught between two of its writes, the test holding it there: the pool takes
// nothing while it writes, says so, and takes the finished file once. A writer that patches
// its sizes when it closes (libsndfile; one that writes zeros there) states no samples
// until then; one that writes to a pipe never patches them, so its file is taken once it
// has not moved for a while.
TEST_F(IRPool, AFileIsRefusedWhileItsWriterIsAtItAndTakenOnceWhenDone)
{
    const WavWriters::WriterPauseHeldOpen pause;
    const auto wavsInPool = [] { return IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav"); };
    const auto refused = [&](const juce::File& file) {
        Pool().getRootItem()->filesDropped(Paths({ file }), -1);
        EXPECT_EQ(Root().getNumChildren(), 0);
        EXPECT_TRUE(wavsInPool().isEmpty());
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        EXPECT_EQ(MessageOf(ModalDialog()), WavWriters::Told(WavWriters::Outcome::StillBeingWritten, file.getFileName()));
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    };
    const auto takenOnce = [&](const juce::File& file) {
        Pool().getRootItem()->filesDropped(Paths({ file }), -1);
        ASSERT_EQ(Root().getNumChildren(), 1);
        EXPECT_EQ(Bytes(IRPoolComponent::getIRDirectory().getChildFile(Root().getChild(0)["filename"].toString())), Bytes(file));
        EXPECT_EQ(wavsInPool().size(), 1);
        EXPECT_TRUE(DispatchPending());
        EXPECT_EQ(ModalDialog(), nullptr);
        ExpectSaved();
        Pool().undo();
        ASSERT_EQ(Root().getNumChildren(), 0);
    };

    {
        SCOPED_TRACE("libsndfile");
        const auto file = sources.getChildFile("Sndfile Take.wav");
        WavWriters::SndfileWriter writer(file);
        writer.WriteFrames(22000);
        ASSERT_EQ(file.getSize(), 44044);
        refused(file);
        writer.WriteFrames(26000);
        ASSERT_EQ(file.getSize(), 96044);
        refused(file);
        writer.Close();
        takenOnce(file);
    }
    {
        SCOPED_TRACE("a writer of zeros in the sizes until it closes");
        const auto file = sources.getChildFile("Zeros Take.wav");
        const auto samples = WavWriters::Samples(48000);
        WavWriters::Write(file, WavWriters::Wav(0, 0, samples.substr(0, 24000)));
        refused(file);
        WavWriters::Write(file, WavWriters::Wav(0, 0, samples));
        refused(file);
        WavWriters::Write(file, WavWriters::Wav(WavWriters::RiffSizeOf(44 + samples.size()), 48000, samples));
        takenOnce(file);
    }
    struct PipeWriter
    {
        const char* what;
        std::function<juce::File(const juce::File&)> make;
    };
    const PipeWriter pipeWriters[] {
        { "sox to a pipe", [](const juce::File& f) { return WavWriters::SoxToAPipe(f); } },
        { "arecord to a pipe", [](const juce::File& f) { return WavWriters::ArecordToAPipe(f, 44 + 48000); } },
    };
    for (const auto& writer : pipeWriters)
    {
        SCOPED_TRACE(writer.what);
        const auto whole = WavWriters::Read(writer.make(home.folder().getChildFile("Made").getChildFile("Pipe.wav")));
        ASSERT_GT(whole.size(), size_t { 20000 });
        const auto file = sources.getChildFile("Pipe Take.wav");
        WavWriters::Write(file, whole.substr(0, whole.size() / 2));
        refused(file);
        // Just finished: nothing tells it from a writer that pauses.
        WavWriters::Write(file, whole);
        refused(file);
        takenOnce(WavWriters::WrittenLongAgo(file));
    }
}

// The cap keeps every real IR, and ten minutes of high-resolution audio with room to spare;
// a ten-minute file as recorders make them (48 kHz, 24 bits) is copied whole.
TEST_F(IRPool, ATenMinuteWavIsStillCopiedWhole)
{
    constexpr juce::int64 kTenMinutesAt192kHz32BitStereo = juce::int64(600) * 192000 * 2 * 4;
    EXPECT_GT(IRPoolComponent::kMaxWavBytes, kTenMinutesAt192kHz32BitStereo + kTenMinutesAt192kHz32BitStereo / 10);

    const auto tenMinutes = MakeWav(sources, "Ten Minutes.wav", 440, "600");
    ASSERT_GT(tenMinutes.getSize(), juce::int64(600) * 48000 * 3);
    Pool().getRootItem()->filesDropped(Paths({ tenMinutes }), -1);
    ASSERT_EQ(Root().getNumChildren(), 1);
    const auto copy = IRPoolComponent::getIRDirectory().getChildFile(Root().getChild(0)["filename"].toString());
    EXPECT_EQ(copy.getSize(), tenMinutes.getSize());
    EXPECT_TRUE(copy.hasIdenticalContentTo(tenMinutes));
    ExpectSaved();
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr) << MessageOf(ModalDialog());
}

namespace
{
// One click on `button` of its window: a move onto it, a press and a release.
void Click(juce::Component& window, juce::Button& button)
{
    const auto at = window.getLocalPoint(&button, button.getLocalBounds().getCentre());
    SendMouse(window, at, false);
    SendMouse(window, at, true);
    SendMouse(window, at, false);
}
} // namespace

TEST_F(IRPool, OneClickOnTheRenameWindowsButtonsClosesItAndOnlyOkRenames)
{
    Pool().getRootItem()->filesDropped(Paths({ Source("Hall.wav") }), -1);
    const auto entry = Root().getChild(0);

    struct Case
    {
        const char* what;
        bool ok;
        const char* expected;
    };
    for (const auto& c : { Case { "OK", true, "Big Hall" }, Case { "Cancel", false, "Big Hall" } })
    {
        // The pool on screen, as the page shows it, with the rename window over it.
        Pool().addToDesktop(0);
        Pool().setVisible(true);
        Pool().showRenameWindow(entry);
        auto* window = ModalDialog();
        ASSERT_NE(window, nullptr) << c.what;
        auto* content = dynamic_cast<IRPropertiesComponent*>(window->getContentComponent());
        ASSERT_NE(content, nullptr) << c.what;
        ASSERT_TRUE(WaitFor([window] { return window->isShowing(); })) << c.what;
        // The name as typed, the editor holding the focus.
        auto& editor = content->getNameEditor();
        editor.grabKeyboardFocus();
        editor.selectAll();
        editor.insertTextAtCaret(c.ok ? "Big Hall" : "Other");

        Click(*window, c.ok ? content->getOkButton() : content->getCancelButton());
        EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; })) << c.what;
        EXPECT_TRUE(WaitFor(NoWindowLeft)) << c.what;
        EXPECT_EQ(entry["name"].toString(), c.expected) << c.what;
        ExpectSaved();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft)) << c.what;
    }
    // The one rename is the latest transaction.
    Pool().undo();
    EXPECT_EQ(entry["name"].toString(), "Hall");
    ExpectSaved();
}

namespace
{
// A folder for the WAV sources of a small-disk test: outside the small disk, so the
// sources take none of its room, and removed with the test.
struct OutsideTheSmallDisk
{
    const juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("quorva-irs", "");
    ~OutsideTheSmallDisk() { folder.deleteRecursively(); }
};

void CollectFileNames(const juce::ValueTree& node, juce::StringArray& names)
{
    if (node.hasType(IRPoolComponent::kIRPoolItemType))
        names.add(node["filename"].toString());
    for (const auto& child : node)
        CollectFileNames(child, names);
}
} // namespace

// HOME on a 2 MB tmpfs, 30 files of 288 KB dropped at once, then one more file when just
// its copy still fits but the index no longer does. Each time, what the pool lists is on
// disk, whole, and nothing else, before and after a restart.
TEST_F(IRPool, ADropThatFillsTheDiskLeavesOnDiskExactlyWhatThePoolLists)
{
    if (!InSmallDiskChild())
        return;

    const OutsideTheSmallDisk sources;
    const auto& outside = sources.folder;
    juce::StringArray paths;
    const auto first = MakeWav(outside, "IR 00.wav", 440, "2");
    ASSERT_GT(first.getSize(), 280000);
    paths.add(first.getFullPathName());
    for (int i = 1; i < 30; ++i)
    {
        const auto copy = outside.getChildFile("IR " + juce::String(i).paddedLeft('0', 2) + ".wav");
        ASSERT_TRUE(first.copyFileTo(copy));
        paths.add(copy.getFullPathName());
    }
    // Small enough for what the big ones leave free.
    const auto last = MakeWav(outside, "Short.wav", 500, "0.1").getFullPathName();

    SmallDisk disk(home.folder(), "2m");
    if (!disk.mounted)
        return SkipOrFail(juce::String("a tmpfs cannot be mounted here: ") + disk.error);

    // Every listed entry's copy is whole, and no other copy is left.
    const auto expectDiskIsThePool = [&](const char* when) {
        juce::StringArray listed;
        CollectFileNames(Root(), listed);
        listed.sort(false);
        juce::StringArray onDisk;
        for (const auto& f : IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav"))
        {
            onDisk.add(f.getFileName());
            const auto source = outside.getChildFile(f.getFileName().upToLastOccurrenceOf("-", false, false) + ".wav");
            EXPECT_EQ(f.getSize(), source.getSize()) << when << ": " << f.getFileName();
        }
        onDisk.sort(false);
        EXPECT_EQ(onDisk, listed) << when;
        if (!listed.isEmpty())
            ExpectSaved();
    };
    const auto expectOneMessage = [this](const juce::String& start) {
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        const auto message = MessageOf(ModalDialog());
        EXPECT_TRUE(message.startsWith(start)) << message;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        EXPECT_TRUE(DispatchPending());
        EXPECT_EQ(ModalDialog(), nullptr) << "told once";
        return message;
    };
    const auto restart = [this] {
        const auto shown = Root().createCopy();
        pool.reset();
        EXPECT_TRUE(Root().isEquivalentTo(shown)) << Root().toXmlString() << "\n--- before:\n" << shown.toXmlString();
    };

    Pool().getRootItem()->filesDropped(paths, -1);
    ASSERT_EQ(Root().getNumChildren(), 1);
    const auto group = Root().getChild(0);
    EXPECT_EQ(group["name"].toString(), "New IR Group 1");
    const int kept = group.getNumChildren();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 30);
    expectDiskIsThePool("after the drop");
    // The files left out are named, all of them: the window holds their short names.
    const auto message = expectOneMessage("These files could not be added to the IR pool:");
    for (int i = kept; i < 30; ++i)
        EXPECT_TRUE(message.contains(juce::File(paths[i]).getFileName())) << message;
    EXPECT_FALSE(message.contains(MessageText::LeftOut(0).upToFirstOccurrenceOf("0", false, false))) << message;
    restart();
    expectDiskIsThePool("after a restart");

    // Room for the next copy and not a block more: the copy lands, the index cannot follow.
    const auto copyBlocks = (juce::File(last).getSize() + disk.BlockSize() - 1) / disk.BlockSize();
    const auto filler = IRPoolComponent::getIRDirectory().getSiblingFile("filler");
    {
        juce::FileOutputStream out(filler);
        ASSERT_TRUE(out.openedOk());
        const juce::int64 fill = disk.FreeBytes() - copyBlocks * disk.BlockSize();
        ASSERT_GE(fill, 0);
        juce::HeapBlock<char> zeros(static_cast<size_t>(disk.BlockSize()), true);
        for (juce::int64 n = 0; n < fill; n += disk.BlockSize())
            ASSERT_TRUE(out.write(zeros, static_cast<size_t>(disk.BlockSize())));
        out.flush();
        ASSERT_TRUE(out.getStatus().wasOk());
    }
    ASSERT_EQ(disk.FreeBytes(), copyBlocks * disk.BlockSize());
    Pool().getRootItem()->filesDropped(juce::StringArray { last }, -1);
    expectOneMessage("The IR pool index could not be saved. The dropped files were not added.");
    EXPECT_EQ(Root().getNumChildren(), 1);
    EXPECT_EQ(Root().getChild(0).getNumChildren(), kept);
    expectDiskIsThePool("after a drop whose index could not be saved");
    restart();
    expectDiskIsThePool("after that and a restart");
    pool.reset();
}

namespace
{
// A right-click on `item`'s row, sent through the pool's window as the window system
// delivers it; the pool's own menu opens. The pool is on the desktop.
void RightClick(IRPoolComponent& pool, juce::TreeViewItem& item)
{
    auto& tree = pool.getTreeView();
    const auto row = item.getItemPosition(true);
    const auto at = pool.getLocalPoint(&tree, juce::Point<int>(row.getX() + 30, row.getCentreY()));
    auto* peer = pool.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto send = [peer, at](juce::ModifierKeys mods) {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    };
    send({});
    send(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    send({});
}

// The messages of every message window open now.
juce::StringArray OpenMessages()
{
    juce::StringArray messages;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i)))
            messages.add(MessageOf(window));
    return messages;
}

juce::int64 RoundUp(juce::int64 bytes, juce::int64 block)
{
    return (bytes + block - 1) / block * block;
}
} // namespace

// HOME on a 2 MB tmpfs; the pool holds "Good Hall" and "Second Room" (two drops), then the
// disk fills and the user makes one gesture through the pool's own menu, window or tree. What
// the pool shows is what the index on disk lists, the library holds exactly those files,
// whole, and the user hears one message that speaks of the IR pool only; the same after a
// restart. With room again the same gesture works.
TEST_F(IRPool, EveryOperationOnAFullDiskLeavesOnDiskExactlyWhatThePoolLists)
{
    if (!InSmallDiskChild())
        return;

    const OutsideTheSmallDisk sources;
    const auto& outside = sources.folder;
    const auto goodHall = MakeWav(outside, "Good Hall.wav", 300);
    const auto secondRoom = MakeWav(outside, "Second Room.wav", 400);
    ASSERT_EQ(goodHall.getSize(), secondRoom.getSize());
    const auto wavSize = goodHall.getSize();

    SmallDisk disk(home.folder(), "2m");
    if (!disk.mounted)
        return SkipOrFail(juce::String("a tmpfs cannot be mounted here: ") + disk.error);

    // The patch page is there too, hidden, as in the application: its pool must not speak
    // of what the user did on the IR pool.
    std::unique_ptr<PatchPoolComponent> patchPool;
    const auto start = [&] {
        patchPool = std::make_unique<PatchPoolComponent>(&controller);
        Pool().addToDesktop(0);
        Pool().setVisible(true);
        Item(0); // the items are built
    };
    const auto quit = [&] {
        pool.reset();
        patchPool.reset();
    };
    const auto entry = [this](const juce::String& name) -> IRPoolItem* {
        for (int i = 0; i < Pool().getRootItem()->getNumSubItems(); ++i)
            if (auto* item = Item(i); item != nullptr && item->getNode()["name"].toString() == name)
                return item;
        ADD_FAILURE() << "no entry " << name;
        return nullptr;
    };
    // The pool's menu on `name`'s row, and its item `index` (1 Rename, 2 Delete, 3 Undo).
    const auto choose = [&](const juce::String& name, int index) {
        auto* item = entry(name);
        ASSERT_NE(item, nullptr);
        Pool().getTreeView().clearSelectedItems();
        item->setSelected(true, true);
        // The tree builds the rows on screen after a change; the user clicks on what it shows.
        ASSERT_TRUE(DispatchPending());
        RightClick(Pool(), *item);
        ASSERT_TRUE(WaitFor([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_EQ(dynamic_cast<juce::DialogWindow*>(menu), nullptr) << "the menu, not a window";
        for (int i = 0; i < index; ++i)
            ASSERT_TRUE(PressKey(*menu, juce::KeyPress::downKey));
        ASSERT_TRUE(PressKey(*menu, juce::KeyPress::returnKey));
        ASSERT_TRUE(WaitFor([menu] { return juce::Component::getCurrentlyModalComponent() != menu; }));
        ASSERT_TRUE(DispatchPending());
    };
    const auto drop = [this](const juce::File& file) {
        Pool().getTreeView().clearSelectedItems();
        Pool().getRootItem()->filesDropped(juce::StringArray { file.getFullPathName() }, -1);
    };
    const auto rename = [&](const juce::String& name, const juce::String& newName) {
        choose(name, 1);
        auto* window = ModalDialog();
        ASSERT_NE(window, nullptr);
        auto* content = dynamic_cast<IRPropertiesComponent*>(window->getContentComponent());
        ASSERT_NE(content, nullptr);
        ASSERT_TRUE(WaitFor([window] { return window->isShowing(); }));
        content->getNameEditor().selectAll();
        content->getNameEditor().insertTextAtCaret(newName);
        Click(*window, content->getOkButton());
        ASSERT_TRUE(WaitFor([window] { return ModalDialog() != window; }));
    };
    // Both entries dragged out of the window; every copy offered is whole. The folder of the
    // copies, where the disk fills.
    juce::File dragOutFolder;
    const auto dragOut = [&] {
        Pool().getTreeView().clearSelectedItems();
        entry("Good Hall")->setSelected(true, false);
        entry("Second Room")->setSelected(true, false);
        const juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceItemName, nullptr, {});
        juce::StringArray offered;
        bool canMove = false;
        if (!Pool().filesToDragOut(details, offered, canMove))
            return;
        for (const auto& path : offered)
        {
            const juce::File out(path);
            dragOutFolder = out;
            const auto copies = out.isDirectory() ? out.findChildFiles(juce::File::findFiles, false) : juce::Array<juce::File> { out };
            EXPECT_FALSE(copies.isEmpty()) << path;
            for (const auto& copy : copies)
                EXPECT_EQ(copy.getSize(), wavSize) << "offered short: " << copy.getFullPathName();
        }
    };
    // "Second Room" dropped on the pool's root, before "Good Hall", as a drag in the tree ends.
    const auto moveUp = [&] {
        Pool().getTreeView().clearSelectedItems();
        entry("Second Room")->setSelected(true, true);
        const juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceItemName, nullptr, {});
        ASSERT_TRUE(Pool().getRootItem()->isInterestedInDragSource(details));
        Pool().getRootItem()->itemDropped(details, 0);
    };
    const auto fill = [&](juce::int64 room) {
        const auto filler = AppUtils::getTonewrightRootDirectory().getChildFile("filler");
        juce::FileOutputStream out(filler);
        ASSERT_TRUE(out.openedOk());
        juce::HeapBlock<char> zeros(static_cast<size_t>(disk.BlockSize()), true);
        while (disk.FreeBytes() > room)
        {
            ASSERT_TRUE(out.write(zeros, static_cast<size_t>(disk.BlockSize())));
            out.flush();
        }
        ASSERT_EQ(disk.FreeBytes(), room);
    };
    const auto unfill = [] { AppUtils::getTonewrightRootDirectory().getChildFile("filler").deleteFile(); };

    // The pool shows what the index on disk lists (what a restart reads), and the library
    // holds exactly the listed files, each whole.
    const auto expectDiskIsThePool = [&](const juce::String& when) {
        const auto onDisk = IndexOnDisk();
        ASSERT_TRUE(onDisk.isValid()) << when;
        EXPECT_TRUE(onDisk.isEquivalentTo(Root())) << when << ": on disk\n" << onDisk.toXmlString() << "shown\n" << Root().toXmlString();
        juce::StringArray listed;
        CollectFileNames(onDisk, listed);
        listed.sort(false);
        juce::StringArray files;
        for (const auto& f : IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav"))
        {
            files.add(f.getFileName());
            EXPECT_EQ(f.getSize(), wavSize) << when << ": " << f.getFileName();
        }
        files.sort(false);
        EXPECT_EQ(files.joinIntoString(" | "), listed.joinIntoString(" | ")) << when;
    };
    // The messages the gesture brought, once the posted ones have arrived; all closed.
    const auto takeMessages = [&] {
        EXPECT_TRUE(DispatchPending());
        const auto messages = OpenMessages();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        return messages;
    };

    struct Case
    {
        const char* what;
        // With room on the disk, after the two drops.
        std::function<void()> before;
        // The gesture, made on the full disk and again with room.
        std::function<void()> gesture;
        // Bytes left free for the gesture.
        juce::int64 room;
        // The message, and the entries shown after the gesture on the full disk and with room.
        juce::String message;
        juce::StringArray shownWhenFull;
        juce::StringArray shownWithRoom;
    };
    const juce::StringArray both { "Good Hall", "Second Room" };
    const auto notSaved = "The IR pool index could not be saved."
                          + Because("No space is left on the disk of this folder:", IRPoolComponent::getIRDirectory());
    const Case cases[] = {
        { "delete", [] {}, [&] { choose("Good Hall", 2); }, 0, notSaved, both, { "Second Room" } },
        { "undo of a delete", [&] { choose("Good Hall", 2); }, [&] { choose("Second Room", 3); }, 0, notSaved,
          { "Second Room" }, both },
        { "undo of a drop", [] {}, [&] { choose("Good Hall", 3); }, 0, notSaved, both, { "Good Hall" } },
        { "rename", [] {}, [&] { rename("Good Hall", "Big Hall"); }, 0, notSaved, both, { "Big Hall", "Second Room" } },
        { "move", [] {}, moveUp, 0, notSaved, both, { "Second Room", "Good Hall" } },
        // Room for one copy and a half: the first is whole, the second ends short.
        { "drag-out", [] {}, dragOut, RoundUp(wavSize + wavSize / 2, disk.BlockSize()), {}, both, both },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PatchPageComponent::ForgetSharedUndoHistory();
        ASSERT_TRUE(AppUtils::getTonewrightRootDirectory().deleteRecursively());
        start();
        drop(goodHall);
        drop(secondRoom);
        c.before();
        ASSERT_EQ(takeMessages().joinIntoString(" | "), "");
        expectDiskIsThePool("before");

        fill(c.room);
        c.gesture();
        EXPECT_EQ(Names(Root()).joinIntoString(" | "), c.shownWhenFull.joinIntoString(" | "));
        expectDiskIsThePool("after the gesture on the full disk");
        EXPECT_EQ(takeMessages().joinIntoString(" | "),
                  c.message.isNotEmpty() ? c.message
                                         : "These IRs could not be exported:\nSecond Room"
                                               + Because("No space is left on the disk of this folder:", dragOutFolder));

        // With room again the step that was there is there still, and the gesture works.
        unfill();
        c.gesture();
        EXPECT_EQ(Names(Root()).joinIntoString(" | "), c.shownWithRoom.joinIntoString(" | "));
        expectDiskIsThePool("after the gesture with room");
        EXPECT_EQ(takeMessages().joinIntoString(" | "), "");

        // A restart finds what the pool showed.
        const auto shown = Root().createCopy();
        quit();
        start();
        EXPECT_TRUE(Root().isEquivalentTo(shown)) << Root().toXmlString();
        expectDiskIsThePool("after a restart");
        quit();
    }
}

namespace
{
// Clears the capabilities that let root pass over a folder's permissions from the calling
// thread's effective set while it lives, so that root meets a folder without permission to
// write as any user does (the tests run as root on CI). The pool makes its file calls on the
// message thread, this thread; capabilities are a thread's own.
class RootObeysPermissions
{
public:
    RootObeysPermissions()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { saved[0], saved[1] };
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        active = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~RootObeysPermissions()
    {
        if (active)
            ::syscall(SYS_capset, &header, saved);
    }
    RootObeysPermissions(const RootObeysPermissions&) = delete;
    RootObeysPermissions& operator=(const RootObeysPermissions&) = delete;

    bool active = false;

private:
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
};
} // namespace

// The system's reasons, each made real in a mount namespace of the test's own: the documents
// folder read-only (a read-only bind mount), without permission to write (root made to obey
// it), on a full disk (a tmpfs filled up), or a link to a drive that is gone. At the start, on
// a drop and on a rename, the message names the reason in the interface's language and the
// folder it concerns, the message window shows it whole, and nothing else is said; in both
// languages. A full disk shows only when something is written.
TEST_F(IRPool, EachRefusalOfTheSystemIsToldWithItsReasonAndTheFolderItConcerns)
{
    if (!InSmallDiskChild())
        return;

    const OutsideTheSmallDisk sources;
    const auto goodHall = MakeWav(sources.folder, "Good Hall.wav", 300);
    const auto dropped = MakeWav(sources.folder, "k8bit_44k.wav", 500, "1");
    const auto documents = home.folder().getChildFile("Documents");
    const auto library = AppUtils::getTonewrightRootDirectory();
    const auto irFolder = IRPoolComponent::getIRDirectory();
    ASSERT_EQ(library.getParentDirectory(), documents);
    const std::string documentsPath = documents.getFullPathName().toStdString();

    // The messages the last gesture brought, each as its window lays it out: the whole text
    // above the OK button. All closed afterwards.
    const auto takeMessages = [&] {
        EXPECT_TRUE(DispatchPending());
        juce::StringArray messages;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i)))
            {
                const auto message = MessageOf(window);
                EXPECT_EQ(MessageFit::TextUnderTheButton(*window, message), "") << message;
                messages.add(message);
            }
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        return messages.joinIntoString(" | ");
    };
    const auto drop = [this](const juce::File& file) {
        Pool().getTreeView().clearSelectedItems();
        Pool().getRootItem()->filesDropped(juce::StringArray { file.getFullPathName() }, -1);
    };
    const auto rename = [this](const juce::String& name) { RenameInTheWindow(0, name); };

    // What a message says after what failed: the reason, and the folder on the next line.
    struct Told
    {
        const char* reason; // in English; none: nothing is said
        juce::File folder;
    };
    const auto saying = [](const juce::String& what, const Told& told) {
        return told.reason == nullptr ? juce::String() : TRANS(what) + Because(told.reason, told.folder);
    };
    const Told nothing { nullptr, {} };
    const char* const readOnly = "This folder is on a read-only file system:";
    const char* const denied = "The system denied permission in this folder:";
    const char* const full = "No space is left on the disk of this folder:";
    const char* const missing = "This folder, or a file in it, is missing:";

    // The documents folder mounted again over itself, read-only: root cannot write there.
    const auto readOnlyMount = [&] {
        ASSERT_EQ(::mount(documentsPath.c_str(), documentsPath.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, documentsPath.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    };
    const auto unmount = [&] { ::umount2(documentsPath.c_str(), MNT_DETACH); };
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<RootObeysPermissions> obeying;
    const auto aside = home.folder().getChildFile("Documents on a drive that is gone");
    struct Case
    {
        const char* what;
        // Made before the library is (empty when there is no library yet) and after.
        std::function<void()> before;
        bool libraryThere;
        std::function<void()> make;
        std::function<void()> lift;
        Told atStart, onDrop, onRename;
        // What the start's message says failed.
        const char* atStartWhat = "Changes to the IR pool cannot be saved.";
    };
    const Case cases[] = {
        { "a read-only documents folder, at the first start", [] {}, false,
          readOnlyMount, unmount, { readOnly, documents }, { readOnly, documents }, nothing },
        { "a read-only documents folder", [] {}, true,
          readOnlyMount, unmount, { readOnly, irFolder }, { readOnly, irFolder },
          { readOnly, irFolder } },
        // An index that cannot be read cannot be set aside either: it stays as it is, and
        // that is what the start tells, once.
        { "a read-only documents folder with an index that cannot be read", [] {}, true,
          [&] {
              ASSERT_TRUE(IRPoolComponent::getIndexFile().replaceWithText("no index"));
              readOnlyMount();
          },
          unmount, { readOnly, irFolder }, { readOnly, irFolder }, nothing,
          "The IR pool index could not be read. It is left unchanged and the pool is not saved." },
        { "a library folder without permission to write", [] {}, true,
          [&] {
              ASSERT_EQ(::chmod(irFolder.getFullPathName().toRawUTF8(), 0555), 0);
              obeying = std::make_unique<RootObeysPermissions>();
              ASSERT_TRUE(obeying->active);
          },
          [&] {
              obeying.reset();
              ::chmod(irFolder.getFullPathName().toRawUTF8(), 0755);
          },
          { denied, irFolder }, { denied, irFolder }, { denied, irFolder } },
        { "a documents folder without permission to write, at the first start", [] {}, false,
          [&] {
              ASSERT_EQ(::chmod(documentsPath.c_str(), 0555), 0);
              obeying = std::make_unique<RootObeysPermissions>();
              ASSERT_TRUE(obeying->active);
          },
          [&] {
              obeying.reset();
              ::chmod(documentsPath.c_str(), 0755);
          },
          { denied, documents }, { denied, documents }, nothing },
        { "a full disk",
          [&] {
              disk = std::make_unique<SmallDisk>(documents, "1m");
              ASSERT_TRUE(disk->mounted) << disk->error;
          },
          true,
          [&] {
              juce::FileOutputStream out(documents.getChildFile("filler"));
              ASSERT_TRUE(out.openedOk());
              juce::HeapBlock<char> zeros(static_cast<size_t>(disk->BlockSize()), true);
              while (disk->FreeBytes() > 0 && out.write(zeros, static_cast<size_t>(disk->BlockSize())))
                  out.flush();
              ASSERT_EQ(disk->FreeBytes(), 0);
          },
          [&] { disk.reset(); }, nothing, { full, irFolder }, { full, irFolder } },
        { "documents on a drive that is gone, at the first start", [] {}, false,
          [&] {
              ASSERT_TRUE(documents.moveFileTo(aside));
              ASSERT_EQ(::symlink("/media/no-such-drive/Documents", documentsPath.c_str()), 0);
          },
          [&] {
              ::unlink(documentsPath.c_str());
              aside.moveFileTo(documents);
          },
          { missing, documents }, { missing, documents }, nothing },
    };

    for (const juce::String language : { "en", "ja" })
    {
        UseLanguage(language);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(language + ": " + c.what);
            pool.reset();
            PatchPageComponent::ForgetSharedUndoHistory();
            ASSERT_TRUE(documents.deleteRecursively());
            ASSERT_TRUE(documents.createDirectory());
            c.before();
            if (c.libraryThere)
            {
                drop(goodHall);
                ASSERT_EQ(Names(Root()), juce::StringArray { "Good Hall" });
                ASSERT_EQ(takeMessages(), "");
                pool.reset();
            }
            c.make();
            if (::testing::Test::HasFatalFailure())
                return c.lift();

            // The start.
            EXPECT_EQ(takeMessages(), "") << "nothing before the pool is built";
            Pool();
            EXPECT_EQ(takeMessages(), saying(c.atStartWhat, c.atStart));
            const auto shown = Root().createCopy();

            // A drop: refused, with the reason; the pool is as it was.
            drop(dropped);
            EXPECT_EQ(takeMessages(), TRANS("These files could not be added to the IR pool:") + "\n" + dropped.getFileName()
                                          + Because(c.onDrop.reason, c.onDrop.folder));
            EXPECT_TRUE(Root().isEquivalentTo(shown)) << Root().toXmlString();

            // A rename: taken back, with the reason.
            if (c.onRename.reason != nullptr)
            {
                rename("Big Hall");
                EXPECT_EQ(takeMessages(), saying("The IR pool index could not be saved.", c.onRename));
                EXPECT_EQ(Names(Root()), juce::StringArray { "Good Hall" });
            }
            pool.reset();
            c.lift();
        }
    }
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}

// Names in scripts the interface's family lacks, as files and users bring them: the pool's
// entries and groups, the "Rename IR" field and a message naming files draw them with
// glyphs, never as missing-glyph boxes. Each is drawn beside its twin whose non-ASCII
// characters are private-use ones, which no face draws: were the name's characters drawn
// as boxes, the two would be drawn alike.
namespace
{
struct ScriptCase
{
    const char* language;
    const char* what;
    const char* name; // UTF-8
};

const ScriptCase kScriptCases[] = {
    { "en", "Japanese", "日本語の部屋" },
    { "en", "Chinese", "录音室混响" },
    { "en", "Korean", "작은 방 리버브" },
    { "en", "a group", "Cabs 日本 Group" },
    // The CJK family lacks most of Latin Extended-A.
    { "ja", "Polish", "Łąka Ścieżka" },
};

juce::String AsPrivateUse(const juce::String& name)
{
    juce::String twin;
    juce::juce_wchar next = 0xE000;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        twin += juce::String::charToString(c < 0x80 ? c : next++);
    }
    return twin;
}

} // namespace

class IRPoolNames : public IRPool
{
protected:
    // The item of the root's child named `name`.
    IRPoolItem* ItemNamed(const juce::String& name)
    {
        for (int i = 0; i < Pool().getRootItem()->getNumSubItems(); ++i)
            if (auto* item = Item(i); item != nullptr && item->getNode()["name"].toString() == name)
                return item;
        ADD_FAILURE() << "no entry " << name;
        return nullptr;
    }

    // An entry named `name`, or a group renamed `name` through its "Rename IR" window. A
    // later change of the root rebuilds its items: look them up again (ItemNamed).
    void Add(const juce::String& name, bool group)
    {
        if (!group)
        {
            Pool().getRootItem()->filesDropped(Paths({ Source(name + ".wav") }), -1);
            return;
        }
        Pool().getRootItem()->filesDropped(Paths({ Source("A " + name + ".wav", 300), Source("B " + name + ".wav", 400) }), -1);
        const auto added = Root().getChild(Root().getNumChildren() - 1);
        ASSERT_TRUE(added.hasType(IRPoolComponent::kIRPoolGroupType));
        Pool().showRenameWindow(added);
        auto* window = ModalDialog();
        auto* content = window != nullptr ? dynamic_cast<IRPropertiesComponent*>(window->getContentComponent()) : nullptr;
        ASSERT_NE(content, nullptr);
        content->getNameEditor().setText(name);
        content->getOkButton().triggerClick();
        EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));
        EXPECT_EQ(added["name"].toString(), name);
    }

    // The item as the tree draws it.
    static juce::Image Paint(IRPoolItem& item)
    {
        juce::Image image(juce::Image::ARGB, 300, item.getItemHeight(), true);
        juce::Graphics g(image);
        item.paintItem(g, image.getWidth(), image.getHeight());
        return image;
    }

    // The field of the node's "Rename IR" window, holding the node's name, as drawn with
    // the focus (its text selected); the blinking caret is no part of the comparison.
    juce::Image RenameField(const juce::ValueTree& node)
    {
        Pool().showRenameWindow(node);
        auto* window = ModalDialog();
        auto* content = window != nullptr ? dynamic_cast<IRPropertiesComponent*>(window->getContentComponent()) : nullptr;
        if (content == nullptr)
        {
            ADD_FAILURE() << "no rename window";
            return {};
        }
        auto& editor = content->getNameEditor();
        EXPECT_EQ(editor.getText(), node["name"].toString());
        EXPECT_TRUE(WaitFor([&editor] {
            editor.grabKeyboardFocus();
            return editor.hasKeyboardFocus(false);
        }));
        editor.setCaretVisible(false);
        const auto image = Render(editor);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        return image;
    }

    // The message a drop of files that are not there brings up, as drawn.
    juce::Image NotAddedMessage(const juce::StringArray& names)
    {
        juce::StringArray paths;
        for (const auto& name : names)
            paths.add(sources.getChildFile(name + ".wav").getFullPathName());
        Pool().getRootItem()->filesDropped(paths, -1);
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        auto* window = ModalDialog();
        if (window == nullptr || window->getContentComponent() == nullptr)
            return {};
        // The names one after another, on as many lines as they need, and why they are not.
        EXPECT_EQ(MessageOf(window).replace(",\n", ", "),
                  "These files could not be added to the IR pool:\n" + names.joinIntoString(".wav, ") + ".wav" + Gone());
        const auto image = Render(*window->getContentComponent());
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        return image;
    }

    // The end of the message of files that are not there.
    juce::String Gone() const { return Because("This folder, or a file in it, is missing:", sources); }

    // The lines of that message that list the names, as drawn: the paragraph of the reason
    // below them is the same for every name.
    juce::Image NotAddedNames(const juce::StringArray& names)
    {
        const auto image = NotAddedMessage(names);
        juce::StringArray shown;
        for (const auto& name : names)
            shown.add(name + ".wav");
        const auto list = TRANS("These files could not be added to the IR pool:") + "\n" + shown.joinIntoString(", ");
        const auto bottom = (int) std::ceil(MessageText::LayOut(list, TWDialogComponent::kMessageWidth).getBoundingBox(0, -1, true).getBottom());
        return image.isValid() ? image.getClippedImage({ 0, 0, image.getWidth(), std::min(bottom + 2, image.getHeight()) }) : image;
    }

    // The pool's error message showing `text`, as drawn.
    juce::Image Message(const juce::String& text)
    {
        TWDialogComponent::ShowErrorLater(&Pool(), text);
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        auto* window = ModalDialog();
        if (window == nullptr || window->getContentComponent() == nullptr)
            return {};
        const auto image = Render(*window->getContentComponent());
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        return image;
    }
};

TEST_F(IRPoolNames, EntriesGroupsAndTheRenameFieldDrawNamesInOtherScriptsWithGlyphs)
{
    for (const auto& c : kScriptCases)
    {
        SetLanguage(c.language);
        const auto name = juce::String::fromUTF8(c.name);
        const bool group = juce::String(c.what) == "a group";
        const auto twinName = AsPrivateUse(name);
        Add(name, group);
        Add(twinName, group);
        auto* item = ItemNamed(name);
        auto* twin = ItemNamed(twinName);
        ASSERT_NE(item, nullptr) << c.what;
        ASSERT_NE(twin, nullptr) << c.what;

        EXPECT_FALSE(Pixels::Same(Paint(*item), Paint(*twin))) << c.language << ", " << c.what << ": the entry shows boxes";
        const auto node = item->getNode();
        const auto twinNode = twin->getNode();
        const auto field = RenameField(node);
        EXPECT_FALSE(Pixels::Same(field, RenameField(twinNode))) << c.language << ", " << c.what << ": the rename field shows boxes";
    }
}

TEST_F(IRPoolNames, AMessageNamingFilesDrawsTheirNamesWithGlyphs)
{
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        juce::StringArray names, twins;
        for (const auto& c : kScriptCases)
            if (juce::String(c.language) == language)
            {
                names.add(juce::String::fromUTF8(c.name));
                twins.add(AsPrivateUse(names[names.size() - 1]));
            }
        // The message lists the first three names.
        names.removeRange(3, names.size());
        twins.removeRange(3, twins.size());
        EXPECT_FALSE(Pixels::Same(NotAddedMessage(names), NotAddedMessage(twins))) << language << ": the message shows boxes";
    }
}

// A right-to-left name reads in order wherever the pool shows it: it looks as the same
// name's characters in visual order held left to right by an override.
TEST_F(IRPoolNames, RightToLeftNamesReadInOrderInEntriesGroupsTheRenameFieldAndMessages)
{
    struct Case
    {
        const char* name; // UTF-8
        const char* visual; // UTF-8, from left to right
        // The override also holds the ".wav" of a message in place, which turns with a
        // name that starts right to left.
        bool inMessage;
    };
    const Case cases[] = {
        { "חדר גדול", "לודג רדח", false },
        { "Cab חדר 2", "Cab 2 רדח", true },
    };
    const auto leftToRight = [](const juce::String& visual) {
        return juce::String::charToString(0x202D) + visual + juce::String::charToString(0x202C);
    };
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        for (const auto& c : cases)
        {
            for (const bool group : { false, true })
            {
                const auto name = juce::String::fromUTF8(c.name);
                const auto twinName = leftToRight(juce::String::fromUTF8(c.visual));
                Add(name, group);
                Add(twinName, group);
                auto* item = ItemNamed(name);
                auto* twin = ItemNamed(twinName);
                ASSERT_NE(item, nullptr) << c.name;
                ASSERT_NE(twin, nullptr) << c.name;
                EXPECT_TRUE(Pixels::Same(Paint(*item), Paint(*twin))) << language << ", " << c.name;
                const auto node = item->getNode();
                const auto twinNode = twin->getNode();
                EXPECT_TRUE(Pixels::Same(RenameField(node), RenameField(twinNode))) << language << ", " << c.name;
            }
            if (c.inMessage)
            {
                // Files that are not there.
                for (const auto& gone : { juce::String::fromUTF8(c.name), leftToRight(juce::String::fromUTF8(c.visual)) })
                    ASSERT_TRUE(sources.getChildFile(gone + ".wav").deleteFile());
                EXPECT_TRUE(Pixels::Same(NotAddedMessage({ juce::String::fromUTF8(c.name) }),
                                       NotAddedMessage({ leftToRight(juce::String::fromUTF8(c.visual)) })))
                    << language << ", " << c.name;
            }
        }
    }
}

// Every list of names the pool's messages show, for each reason a file is not added and for
// entries not exported, names all its files while the message window holds them, and
// counts the rest only when the window would not hold one more name; each name stands on
// one line of the message as its window lays it out, with the comma after it, however long
// the name: Latin, Japanese or right to left, in either language.
TEST_F(IRPoolNames, AMessageOfFilesNotAddedKeepsEachLongNameToALineAndCountsOnlyWhatTheWindowCannotHold)
{
    const WavWriters::WriterPauseHeldOpen pause;
    // A file of each kind the pool refuses, copied under each name; a cut-short file written
    // just now may still be being written. No file at all is refused without a reason.
    const auto table = WavWriters::FinishedFiles();
    const auto kinds = home.folder().getChildFile("Kinds");
    struct Reason
    {
        juce::String intro; // in English
        // The kind of file; Taken: none at all.
        WavWriters::Outcome kind;
        bool writtenJustNow;
    };
    const auto told = [](WavWriters::Outcome outcome) {
        return WavWriters::Told(outcome, "").upToLastOccurrenceOf("\n", false, false);
    };
    const std::vector<Reason> reasons {
        { "These files could not be added to the IR pool:", WavWriters::Outcome::Taken, false },
        { told(WavWriters::Outcome::StillBeingWritten), WavWriters::Outcome::CutShort, true },
        { told(WavWriters::Outcome::Empty), WavWriters::Outcome::Empty, false },
        { told(WavWriters::Outcome::NotAWav), WavWriters::Outcome::NotAWav, false },
        { told(WavWriters::Outcome::NoFormat), WavWriters::Outcome::NoFormat, false },
        { told(WavWriters::Outcome::ZeroSamples), WavWriters::Outcome::ZeroSamples, false },
        { told(WavWriters::Outcome::NoSamples), WavWriters::Outcome::NoSamples, false },
        { told(WavWriters::Outcome::CutShort), WavWriters::Outcome::CutShort, false },
    };
    std::vector<juce::File> kindFiles;
    for (const auto& reason : reasons)
    {
        kindFiles.emplace_back();
        for (const auto& entry : table)
            if (reason.kind != WavWriters::Outcome::Taken && entry.outcome == reason.kind && kindFiles.back() == juce::File())
                kindFiles.back() = entry.make(kinds);
    }
    // Names as long as a file's name may be (255 bytes), each starting as its script reads.
    struct Script
    {
        const char* what;
        const char* words; // UTF-8
        int length;
    };
    const Script scripts[] = {
        { "Latin", "Cab Pack Vol 3 - 4x12 V-type closed back - dynamic mic cap edge 1in 0deg - room 20pc ", 100 },
        { "Japanese", "日本語のキャビネットの部屋で録った長い名前のインパルス応答 ", 70 },
        { "right to left", "קובץ הקלטה ארוך מאוד של חדר גדול עם הדהוד ", 100 },
    };
    const auto nameOf = [](const Script& script, int reason, int file) {
        auto name = juce::String::fromUTF8(script.words) + juce::String(reason) + juce::String(file) + " ";
        while (name.length() < script.length)
            name << juce::String::fromUTF8(script.words);
        return name.substring(0, script.length).trimEnd();
    };
    // A few files for each reason, which the window holds all; more files refused without a
    // reason than it holds (they take nothing to make: there are no such files).
    constexpr int kFiles = 4;
    constexpr int kManyFiles = 40;
    // The message in front: its names shown while the window holds them, each on one line
    // with its comma, then the count of the rest only when one more name would not fit.
    const auto expectListOf = [this](const juce::String& intro, const juce::StringArray& names) {
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        auto* content = ModalDialog()->getContentComponent();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->getWidth(), TWDialogComponent::kMessageWidth);
        const auto message = MessageOf(ModalDialog());
        SCOPED_TRACE(message);
        EXPECT_EQ(MessageFit::TextUnderTheButton(*ModalDialog(), message), "");
        ASSERT_TRUE(message.startsWith(TRANS(intro) + "\n"));
        const auto entries = MessageFit::EntriesOf(message, TRANS(intro).length() + 1, false);
        const bool counted = entries.back().text.startsWith(MessageText::LeftOut(0).upToFirstOccurrenceOf("0", false, false));
        const int shown = (int) entries.size() - (counted ? 1 : 0);
        ASSERT_GE(shown, 1);
        ASSERT_LE(shown, names.size());
        for (int i = 0; i < (int) entries.size(); ++i)
        {
            const auto& entry = entries[(size_t) i];
            EXPECT_EQ(MessageFit::OnOneLine(message, entry.place), "") << entry.text;
            if (i < shown)
            {
                EXPECT_TRUE(MessageFit::Shows(entry.text, names[i])) << entry.text;
            }
        }
        EXPECT_EQ(counted, shown < names.size()) << shown << " of " << names.size() << " names shown";
        if (counted)
        {
            EXPECT_EQ(entries.back().text, MessageText::LeftOut(names.size() - shown));
            // The next name is longer than a line: shown, it would take a line of its own
            // and push the count to the next. Even three letters of it on that line pass the
            // window's limit.
            ASSERT_GT(MessageFit::LinesOf(names[shown]), 1);
            const auto oneMore = message.substring(0, entries.back().place.getStart()).trimEnd() + "\n"
                                 + names[shown].substring(0, 3) + MessageFit::Ellipsis() + ",\n"
                                 + MessageText::LeftOut(names.size() - shown - 1)
                                 + message.substring(entries.back().place.getEnd());
            EXPECT_GT(MessageFit::Needed(oneMore), MessageText::kTallestMessage);
        }
        // The next message, if any, takes its turn.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor([&message] { return MessageOf(ModalDialog()) != message; }));
    };

    for (const juce::String language : { "en", "ja" })
    {
        SetLanguage(language);
        if (language == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        for (const auto& script : scripts)
        {
            SCOPED_TRACE(language + ", " + script.what);
            ASSERT_TRUE(sources.deleteRecursively());
            ASSERT_TRUE(sources.createDirectory());
            juce::StringArray paths;
            std::vector<juce::StringArray> names(reasons.size());
            for (size_t r = 0; r < reasons.size(); ++r)
            {
                const auto& kind = kindFiles[r];
                for (int i = 0; i < (kind == juce::File() ? kManyFiles : kFiles); ++i)
                {
                    names[r].add(nameOf(script, (int) r, i) + ".wav");
                    const auto file = sources.getChildFile(names[r][i]);
                    paths.add(file.getFullPathName());
                    if (kind == juce::File())
                        continue;
                    ASSERT_TRUE(kind.copyFileTo(file));
                    ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime()
                                                             - (reasons[r].writtenJustNow ? juce::RelativeTime()
                                                                                          : juce::RelativeTime::days(1))));
                }
            }
            Pool().getRootItem()->filesDropped(paths, -1);
            // A message for each reason, one after another.
            for (size_t r = 0; r < reasons.size(); ++r)
            {
                SCOPED_TRACE(reasons[r].intro);
                expectListOf(reasons[r].intro, names[r]);
            }
            EXPECT_EQ(Root().getNumChildren(), 0);

            // Entries whose files are gone, dragged out of the pool.
            juce::StringArray gone;
            for (int i = 0; i < kFiles; ++i)
            {
                gone.add(nameOf(script, 9, i));
                const auto made = MakeWav(sources, "Take " + juce::String(i) + ".wav", 300 + 100 * i);
                Pool().getRootItem()->filesDropped({ made.getFullPathName() }, -1);
            }
            ASSERT_EQ(Root().getNumChildren(), kFiles);
            for (int i = 0; i < kFiles; ++i)
            {
                Root().getChild(i).setProperty("name", gone[i], nullptr);
                Item(i)->setSelected(true, i == 0);
            }
            for (const auto& copy : IRPoolComponent::getIRDirectory().findChildFiles(juce::File::findFiles, false, "*.wav"))
                ASSERT_TRUE(copy.deleteFile());
            juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceItemName, nullptr, {});
            juce::StringArray out;
            bool canMove = false;
            EXPECT_FALSE(Pool().filesToDragOut(details, out, canMove));
            expectListOf("These IRs could not be exported:", gone);
            while (Root().getNumChildren() > 0)
                Root().removeChild(0, nullptr);
        }
    }
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}

// Five empty WAV files of 112 characters whose names differ only in their middle ("Take 1" to
// "Take 5"), dropped on the pool: the message that refuses them shows each with its take, no
// two alike, each whole on its line of the window, in both languages.
TEST_F(IRPoolNames, FilesWhoseNamesDifferOnlyInTheMiddleAreToldApart)
{
    ASSERT_TRUE(sources.createDirectory());
    juce::StringArray paths;
    juce::StringArray names;
    for (int take = 1; take <= 5; ++take)
    {
        const auto name = "Cab Pack Vol 3 - 4x12 V30 closed back, dynamic mic at cap edge - Take " + juce::String(take)
                          + " - room 20pc Studio Capture Final Mix.wav";
        ASSERT_EQ(name.length(), 112);
        const auto file = sources.getChildFile(name);
        ASSERT_TRUE(file.create().wasOk());
        paths.add(file.getFullPathName());
        names.add(name);
    }
    for (const juce::String language : { "en", "ja" })
    {
        SCOPED_TRACE(language);
        UseLanguage(language);
        Pool().getRootItem()->filesDropped(paths, -1);
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        const auto message = MessageOf(ModalDialog());
        SCOPED_TRACE(message);
        EXPECT_EQ(MessageFit::TextUnderTheButton(*ModalDialog(), message), "");
        const auto intro = WavWriters::Told(WavWriters::Outcome::Empty, "", language);
        ASSERT_TRUE(message.startsWith(intro));
        const auto entries = MessageFit::EntriesOf(message, intro.length(), false);
        ASSERT_EQ(entries.size(), 5u);
        for (int n = 0; n < 5; ++n)
        {
            const auto& shown = entries[(size_t) n].text;
            EXPECT_TRUE(MessageFit::Shows(shown, names[n])) << shown;
            EXPECT_TRUE(shown.contains("Take " + juce::String(n + 1)) || shown.contains(juce::String(n + 1) + " - ")) << shown;
            EXPECT_EQ(MessageFit::OnOneLine(message, entries[(size_t) n].place), "") << shown;
            for (int m = 0; m < n; ++m)
                EXPECT_NE(shown, entries[(size_t) m].text) << n << " and " << m;
        }
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
        EXPECT_EQ(Root().getNumChildren(), 0);
    }
    UseLanguage("en");
}

// A message whose list of names is longer than a line breaks it between names in the
// order they are read, and each line reads as it would on its own: it looks exactly as the
// same message with each of those lines as a paragraph of its own (in the list's
// direction). No name is split, and nothing passes the message's margins.
TEST_F(IRPoolNames, AWrappedListOfRightToLeftNamesBreaksBetweenWordsInReadingOrder)
{
    const juce::StringArray lists[] = {
        { juce::String::fromUTF8("קובץ הקלטה ארוך מאוד של חדר גדול עם הדהוד"),
          juce::String::fromUTF8("غرفة التسجيل الكبيرة") },
        { juce::String::fromUTF8("קובץ הקלטה ארוך מאוד של חדר גדול עם הדהוד"),
          juce::String::fromUTF8("غرفة التسجيل الكبيرة"), juce::String::fromUTF8("ארון חדר קטן עם שני רמקולים") },
    };
    const auto rightToLeftMark = juce::String::charToString(0x200F);
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold);
        const float lineWidth = (float) TWDialogComponent::kMessageWidth - 16.0f;
        for (const auto& names : lists)
        {
            const juce::String intro = "These files could not be added to the IR pool:";
            const juce::String list = names.joinIntoString(".wav, ") + ".wav";
            ASSERT_GT(font.getStringWidthFloat(list), lineWidth) << "the list must need more than one line";

            // The names with their commas in the order they are read, each line as many as
            // fit.
            juce::StringArray words, lines;
            for (int i = 0; i < names.size(); ++i)
                words.add(names[i] + ".wav" + (i + 1 < names.size() ? "," : ""));
            juce::String line = words[0];
            for (int i = 1; i < words.size(); ++i)
            {
                if (font.getStringWidthFloat(line + " " + words[i]) < lineWidth)
                {
                    line << " " << words[i];
                    continue;
                }
                lines.add(rightToLeftMark + line);
                line = words[i];
            }
            lines.add(rightToLeftMark + line);
            ASSERT_GE(lines.size(), 2);

            const auto wrapped = NotAddedMessage(names);
            EXPECT_TRUE(Pixels::Same(wrapped, Message(intro + "\n" + lines.joinIntoString("\n") + Gone())))
                << language << ", " << names.size() << " names: the lines are not " << lines.joinIntoString(" | ");
            // The text's margins are 8 pixels; the buttons sit in the lowest 42.
            for (int y = 0; y < wrapped.getHeight() - 42; ++y)
                for (const int x : { 0, 1, 2, 3, 4, 5, wrapped.getWidth() - 6, wrapped.getWidth() - 5,
                                     wrapped.getWidth() - 4, wrapped.getWidth() - 3, wrapped.getWidth() - 2,
                                     wrapped.getWidth() - 1 })
                    ASSERT_EQ(wrapped.getPixelAt(x, y), wrapped.getPixelAt(wrapped.getWidth() / 2, 2))
                        << language << ": ink at the message's edge, " << x << ", " << y;
        }
    }
}

// A right-to-left name too long for its entry keeps its start, and the ellipsis stands
// where its reader's eye ends, on the left: the entry looks as the ellipsis followed by
// the name's first letters in visual order, drawn left to right by the face itself.
TEST_F(IRPoolNames, ALongRightToLeftNameKeepsItsStartWithTheEllipsisOnTheLeft)
{
    SetLanguage("en");
    const juce::String aleph = juce::String::charToString(0x05D0);
    const juce::String bet = juce::String::charToString(0x05D1);
    const juce::String name = aleph + juce::String::repeatedString(bet, 30) + " " + juce::String::charToString(0x05D2);
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(18.0f, juce::Font::bold);
    ASSERT_GT(font.getStringWidthFloat(name), 300.0f) << "the name must be too long for its entry";
    // The face behind the interface's font, which draws characters left to right as given.
    const juce::Font plain = juce::Font(TextDirection::FaceBehind(font.getTypefacePtr())).withHeight(font.getHeight());
    Add(name, false);
    auto* item = ItemNamed(name);
    ASSERT_NE(item, nullptr);
    const auto entry = Paint(*item);

    int kept = 0;
    for (int letters = 1; letters <= 31 && kept == 0; ++letters)
    {
        // The name's first letters, from left to right as its reader sees them.
        const juce::String start = aleph + juce::String::repeatedString(bet, letters - 1);
        juce::String visual;
        for (int i = start.length(); --i >= 0;)
            visual += juce::String::charToString(start[i]);
        juce::Image expected(juce::Image::ARGB, entry.getWidth(), entry.getHeight(), true);
        {
            juce::Graphics g(expected);
            g.setColour(juce::Colour(169, 169, 169)); // the entries' colour
            g.setFont(plain);
            g.drawText("..." + visual, 4, 0, entry.getWidth() - 4, entry.getHeight(), juce::Justification::centredLeft,
                       false);
        }
        if (Pixels::Same(entry, expected))
            kept = letters;
    }
    EXPECT_GE(kept, 10) << "the entry does not show the name's start after an ellipsis on its left";
}

// A letter written with a separate combining mark, as some systems write file names, is
// drawn as the same letter written precomposed, in entries and in messages, in either
// language's font.
TEST_F(IRPoolNames, LettersWithCombiningMarksDrawAsTheirPrecomposedLetters)
{
    struct Case
    {
        const char* decomposed; // UTF-8
        const char* precomposed; // UTF-8
    };
    const Case cases[] = {
        { "Cafe\xcc\x81 Re\xcc\x81sume\xcc\x81", "Caf\xc3\xa9 R\xc3\xa9sum\xc3\xa9" },
        { "Bru\xcc\x88" "cke n\xcc\x83", "Br\xc3\xbc" "cke \xc3\xb1" },
        // A mark of another class between them does not keep a mark from its letter.
        { "a\xcc\xa3\xcc\x82 Vie\xcc\xa3\xcc\x82t", "\xe1\xba\xad Vi\xe1\xbb\x87t" },
        { "\xe3\x81\x8b\xe3\x82\x99\xe3\x81\x8f", "\xe3\x81\x8c\xe3\x81\x8f" },
    };
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        for (const auto& c : cases)
        {
            const auto decomposed = juce::String::fromUTF8(c.decomposed);
            const auto precomposed = juce::String::fromUTF8(c.precomposed);
            ASSERT_NE(decomposed, precomposed);
            Add(decomposed, false);
            Add(precomposed, false);
            auto* item = ItemNamed(decomposed);
            auto* twin = ItemNamed(precomposed);
            ASSERT_NE(item, nullptr) << c.precomposed;
            ASSERT_NE(twin, nullptr) << c.precomposed;
            EXPECT_TRUE(Pixels::Same(Paint(*item), Paint(*twin))) << language << ", " << c.precomposed;
            EXPECT_EQ(item->getNode()["name"].toString(), decomposed) << "the stored name stays as it was written";
            // Files that are not there.
            EXPECT_TRUE(Pixels::Same(NotAddedNames({ "Gone " + decomposed }), NotAddedNames({ "Gone " + precomposed })))
                << language << ", " << c.precomposed << " in a message";
        }
    }
}
