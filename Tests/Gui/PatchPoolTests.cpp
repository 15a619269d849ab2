// The patch pool: patches and groups saved from the pedal and from files, their files in
// "Patches" and the index "PatchPool.db", the legacy import, loading into the pedal,
// restores, deletions with undo, drags out of the window, and the index and names that
// must never take a file outside the pool.

#include "DialogHelpers.h"
#include "HostileNames.h"
#include "PatchPoolSupport.h"
#include "PoolDropMarker.h"
#include "SmallDisk.h"

#include "IRLibrary/IRPoolComponent.h"
#include "Shell/TWDialogComponent.h"
#include "Utils/AppUtils.h"
#include "Utils/ParsingUtils.h"
#include "Utils/PoolIndex.h"
#include "Utils/Utils.h"
#include "WavFiles.h"

#include <functional>
#include <limits>

using namespace std::chrono_literals;

namespace
{
juce::ValueTree IndexOnDisk()
{
    return PoolIndex::Load(PatchPoolComponent::getIndexFile(), PatchPoolComponent::kRootType).tree;
}

juce::StringArray Names(const juce::ValueTree& parent)
{
    juce::StringArray names;
    for (const auto& child : parent)
        names.add(child["name"].toString());
    return names;
}

juce::StringArray FileNames(const juce::File& folder, const juce::String& pattern = "*")
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, pattern))
        names.add(f.getFileName());
    names.sort(false);
    return names;
}

juce::MemoryBlock Bytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

// 2024-03-05 14:07:09.250 local time.
juce::Time FixedTime()
{
    return juce::Time(2024, 2, 5, 14, 7, 9, 250, true);
}
} // namespace

class PatchPool : public PatchPoolTestBase
{
protected:
    void ExpectSaved()
    {
        const auto onDisk = IndexOnDisk();
        ASSERT_TRUE(onDisk.isValid());
        EXPECT_TRUE(onDisk.isEquivalentTo(Root())) << onDisk.toXmlString() << "\n--- in memory:\n" << Root().toXmlString();
    }

    // Saves fixture patches named so, as the device list or a drop would.
    void SaveNamed(std::initializer_list<std::string> names, int index = -1, bool backup = false, juce::String group = {})
    {
        std::vector<DevicePatch> patches;
        uint32_t effect = 0x02000070;
        for (const auto& name : names)
            patches.push_back(PatchTestBlocks::Decoded(PatchTestBlocks::Make(name, "memo", ++effect, 0), 0));
        std::vector<DevicePatch*> pointers;
        for (auto& p : patches)
            pointers.push_back(&p);
        Pool().save(pointers, index, backup, group);
    }

    juce::File FileOfNode(const juce::ValueTree& node)
    {
        return PatchPoolComponent::getPoolDirectory().getChildFile(node["filename"].toString());
    }

    juce::File Legacy() { return AppUtils::getTW2DataDirectory().getChildFile("Patch"); }
};

TEST_F(PatchPool, ANewPoolIsEmptyAndGroupNumbersNeverGoBack)
{
    EXPECT_EQ(Root().getNumChildren(), 0);
    EXPECT_EQ(static_cast<int>(Root()["GroupCount"]), 1);
    SaveNamed({ "A", "B" });
    SaveNamed({ "C", "D" });
    EXPECT_EQ(Names(Root()), (juce::StringArray { "New Patch Group 1", "New Patch Group 2" }));
    Pool().undo();
    SaveNamed({ "E", "F" });
    EXPECT_EQ(Names(Root()), (juce::StringArray { "New Patch Group 1", "New Patch Group 3" }));
    ExpectSaved();
}

// Numbers from the index file: the group counter never overflows, and only a whole 1
// marks a backup group.
TEST_F(PatchPool, NumbersFromTheIndexFileAreReadWithinTheirRange)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        juce::var groupCount;
        juce::var isBackup;
        const char* name;
        bool backup;
    };
    const Case cases[] = {
        { "maximum, 1", kMax, 1, "New Patch Group 2147483647", true },
        { "huge, 1.0", 1.0e300, 1.0, "New Patch Group 2147483647", true },
        // (NaN and infinite marks read as no mark too, but never compare equal on disk)
        { "NaN, -1e300", nan, -1.0e300, "New Patch Group 1", false },
        { "fraction, fraction", 4.5, 1.5, "New Patch Group 4", false },
        { "2, 1 + 2^32", 2, juce::var((static_cast<juce::int64>(1) << 32) + 1), "New Patch Group 2", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pool.reset();
        PatchPoolComponent::getPoolDirectory().deleteRecursively();
        SaveNamed({ "B1", "B2" }, -1, true);
        pool.reset();
        auto root = IndexOnDisk();
        ASSERT_TRUE(root.isValid());
        root.setProperty("GroupCount", c.groupCount, nullptr);
        root.getChild(0).setProperty("isBackup", c.isBackup, nullptr);
        ASSERT_TRUE(PoolIndex::Save(PatchPoolComponent::getIndexFile(), root));

        Item(0)->setSelected(true, true);
        EXPECT_EQ(Pool().isBackupGroupSelected(), c.backup);
        Pool().getRootItem()->setSelected(false, true);
        SaveNamed({ "A", "B" }, 1);
        ASSERT_EQ(Root().getNumChildren(), 2);
        EXPECT_EQ(Root().getChild(1)["name"].toString(), juce::String(c.name));
        EXPECT_LE(Utils::ReadInt(Root()["GroupCount"], 1, kMax).value_or(0), kMax);
        EXPECT_GE(Utils::ReadInt(Root()["GroupCount"], 1, kMax).value_or(0), 2);
        ExpectSaved();
    }
}

TEST_F(PatchPool, SavePutsPatchesByTheSelection)
{
    SaveNamed({ "G1", "G2" });
    SaveNamed({ "Loose" });
    Item(0)->setOpen(true);
    ASSERT_EQ(Names(Root()), (juce::StringArray { "New Patch Group 1", "Loose" }));

    // A patch inside a group selected: the new patch goes into the group before it.
    Item(0)->getSubItem(1)->setSelected(true, true);
    SaveNamed({ "Into" });
    EXPECT_EQ(Names(Root().getChild(0)), (juce::StringArray { "G1", "Into", "G2" }));

    // A group selected: into the root before that group.
    Item(0)->setSelected(true, true);
    SaveNamed({ "Before" });
    EXPECT_EQ(Names(Root()), (juce::StringArray { "Before", "New Patch Group 1", "Loose" }));

    // Several patches with a patch inside a group selected: the new group goes before the
    // selected patch's group.
    Item(1)->setOpen(true);
    Item(1)->getSubItem(0)->setSelected(true, true);
    SaveNamed({ "X", "Y" });
    EXPECT_EQ(Names(Root()), (juce::StringArray { "Before", "New Patch Group 2", "New Patch Group 1", "Loose" }));

    // A backup goes to the end whatever is selected, named after the model and the time.
    PatchPoolComponent::SetClock(FixedTime);
    SaveNamed({ "B1", "B2" }, -1, true);
    const auto backup = Root().getChild(Root().getNumChildren() - 1);
    EXPECT_EQ(backup["name"].toString(), "Backup_---_20240305_14_07");
    EXPECT_EQ(static_cast<int>(backup["isBackup"]), 1);
    ExpectSaved();
}

namespace
{
// The pool as a line: patches by name, a group as "[name: its patches]".
juce::String Layout(const juce::ValueTree& root)
{
    juce::StringArray parts;
    for (const auto& child : root)
        parts.add(child.hasType(PatchPoolComponent::kGroupType)
                      ? "[" + child["name"].toString() + ": " + Names(child).joinIntoString(" ") + "]"
                      : child["name"].toString());
    return parts.joinIntoString(" ");
}
} // namespace

// The pool that the place tests start from, every drop made as the user makes it, below the
// list: A, B and C, then a group of G1 and G2, shown open, then a group of H1 and H2, shown
// closed.
class PatchPoolPlaces : public PatchPool
{
protected:
    // The pool as the drop marker's shared checks take it (PoolDropMarker).
    PoolDropMarker::Subject MarkerSubject()
    {
        PoolDropMarker::Subject subject;
        subject.pool = "patch";
        subject.open = "New Patch Group 1";
        subject.empty = "Empty";
        subject.closed = "New Patch Group 2";
        subject.newGroup = "New Patch Group 3";
        subject.start = [this] {
            Start();
            // An empty group, as a drop of files none of which could be read leaves one.
            juce::ValueTree empty(PatchPoolComponent::kGroupType);
            empty.setProperty("name", "Empty", nullptr);
            Root().addChild(empty, 4, nullptr);
            ItemNamed("New Patch Group 1")->setOpen(true);
        };
        subject.tree = [this]() -> juce::TreeView& { return Pool().getTreeView(); };
        subject.files = [this](PoolDropMarker::Drag drag) {
            return drag == PoolDropMarker::Drag::OneFile ? Files({ "D" }) : Files({ "D", "E" });
        };
        subject.select = [this](const juce::String& name) { ItemNamed(name)->setSelected(true, true); };
        subject.shown = [this] { return Layout(Root()); };
        subject.onDisk = [] { return Layout(IndexOnDisk()); };
        subject.waitFor = [this](std::function<bool()> done) { return WaitFor(done); };
        return subject;
    }

    static constexpr const char* kStart = "A B C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]";

    // Where the pointer is over the tree: on the row of the patch or group named `name`,
    // `fraction` of the way down it, 30 pixels into the row; no name: below the list.
    struct Place
    {
        const char* name;
        float fraction;
    };

    juce::StringArray Files(std::initializer_list<const char*> names)
    {
        juce::StringArray paths;
        for (const auto* name : names)
            paths.add(PatchFile(sources, juce::String(name) + ".vptc", name).getFullPathName());
        return paths;
    }

    void Start()
    {
        pool.reset();
        PatchPageComponent::ForgetSharedUndoHistory();
        PatchPoolComponent::getPoolDirectory().deleteRecursively();
        for (const auto* name : { "A", "B", "C" })
            DropAt(Files({ name }), { nullptr, 0 });
        DropAt(Files({ "G1", "G2" }), { nullptr, 0 });
        DropAt(Files({ "H1", "H2" }), { nullptr, 0 });
        ItemNamed("New Patch Group 1")->setOpen(true);
        ASSERT_EQ(Layout(Root()), juce::String(kStart));
    }

    PatchPoolItem* ItemNamed(const juce::String& name)
    {
        std::function<PatchPoolItem*(juce::TreeViewItem&)> find = [&](juce::TreeViewItem& parent) -> PatchPoolItem* {
            for (int i = 0; i < parent.getNumSubItems(); ++i)
            {
                auto* item = dynamic_cast<PatchPoolItem*>(parent.getSubItem(i));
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

// A patch file goes where the pointer put it: onto a row, just before that patch among its
// own siblings; between rows, there; several files make a group in the root just before the
// place, or before the group they were dropped into. What is selected moves nothing.
TEST_F(PatchPoolPlaces, DroppedFilesLandWhereThePointerPutThemWhateverIsSelected)
{
    struct Case
    {
        const char* what;
        std::initializer_list<const char*> files;
        Place place;
        const char* selected;
        const char* expected;
    };
    const Case cases[] = {
        { "below the list", { "D" }, { nullptr, 0 }, nullptr,
          "A B C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2] D" },
        { "onto the middle of C's row", { "D" }, { "C", 0.5f }, nullptr,
          "A B D C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]" },
        { "onto the top of A's row", { "D" }, { "A", 0.1f }, nullptr,
          "D A B C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]" },
        { "between A and B, at the foot of A's row", { "D" }, { "A", 0.9f }, nullptr,
          "A D B C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]" },
        { "onto the middle of B's row, a patch in the group selected", { "D" }, { "B", 0.5f }, "G2",
          "A D B C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]" },
        { "onto the top of C's row, a patch in the group selected", { "D" }, { "C", 0.1f }, "G1",
          "A B D C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]" },
        { "below the list, a patch in the group selected", { "D" }, { nullptr, 0 }, "G2",
          "A B C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2] D" },
        { "onto the middle of the row of G1, in the open group", { "D" }, { "G1", 0.5f }, nullptr,
          "A B C [New Patch Group 1: D G1 G2] [New Patch Group 2: H1 H2]" },
        { "between G1 and G2, A selected", { "D" }, { "G2", 0.1f }, "A",
          "A B C [New Patch Group 1: G1 D G2] [New Patch Group 2: H1 H2]" },
        { "at the foot of the group's last row, at its patches' indent", { "D" }, { "G2", 0.9f }, nullptr,
          "A B C [New Patch Group 1: G1 G2 D] [New Patch Group 2: H1 H2]" },
        { "onto the middle of the closed group's row", { "D" }, { "New Patch Group 2", 0.5f }, nullptr,
          "A B C [New Patch Group 1: G1 G2] D [New Patch Group 2: H1 H2]" },
        { "two files onto the middle of C's row", { "D", "E" }, { "C", 0.5f }, nullptr,
          "A B [New Patch Group 3: D E] C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]" },
        { "two files onto the middle of the row of G1, in the open group", { "D", "E" }, { "G1", 0.5f }, nullptr,
          "A B C [New Patch Group 3: D E] [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]" },
        { "two files between A and B, a patch in the group selected", { "D", "E" }, { "B", 0.1f }, "G1",
          "A [New Patch Group 3: D E] B C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2]" },
        { "two files below the list, a patch in the group selected", { "D", "E" }, { nullptr, 0 }, "G2",
          "A B C [New Patch Group 1: G1 G2] [New Patch Group 2: H1 H2] [New Patch Group 3: D E]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Start();
        Select(c.selected);
        DropAt(Files(c.files), c.place);
        EXPECT_EQ(Layout(Root()), juce::String(c.expected));
        ExpectShownAfterARestart(c.expected);
    }
}

// While a patch file from outside or a patch of the pool is held over the pool, the marker
// shows where it will land, and it lands there.
TEST_F(PatchPoolPlaces, EveryDropLandsWhereTheMarkerShowedIt)
{
    auto subject = MarkerSubject();
    PoolDropMarker::ExpectEveryDropLandsWhereTheMarkerShowedIt(subject);
}

// The view scrolled so that the open group's header has its top pixels above it: held
// where the place it would land is out of sight (before that group), nothing is marked and
// nothing lands; every other place is marked, and the drop lands there.
TEST_F(PatchPoolPlaces, NothingLandsWhereNoMarkerCanShow)
{
    auto subject = MarkerSubject();
    PoolDropMarker::ExpectEveryDropLandsWhereTheMarkerShowedIt(subject, PoolDropMarker::View::Scrolled);
}

TEST_F(PatchPool, PatchesOfTheSameNameAndMillisecondGetFreeFileNames)
{
    PatchPoolComponent::SetClock(FixedTime);
    SaveNamed({ "Clean", "Clean" });
    const auto group = Root().getChild(0);
    const auto ms = juce::String(FixedTime().toMilliseconds());
    EXPECT_EQ(group.getChild(0)["filename"].toString(), "Clean-" + ms + ".vptc");
    EXPECT_EQ(group.getChild(1)["filename"].toString(), "Clean-" + ms + "_2.vptc");
}

// A patch file that the disk has no room for: nothing of it stays in the folder, and a file
// of the same name that was there already is left as it was. The folder is a tmpfs of 64 KB
// that a filler leaves too small for the patch.
TEST_F(PatchPool, APatchFileThatDoesNotFitLeavesNothingBehind)
{
    if (!InSmallDiskChild())
        return;

    struct Case
    {
        const char* what;
        bool nameTaken;
    };
    const Case cases[] = { { "a new patch", false }, { "a patch whose name is taken", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto folder = home.folder().getChildFile(c.nameTaken ? "taken" : "new");
        ASSERT_TRUE(folder.createDirectory());
        SmallDisk disk(folder, "64k");
        if (!disk.mounted)
            return SkipOrFail(juce::String("a tmpfs cannot be mounted here: ") + disk.error);

        auto patch = PatchTestBlocks::Decoded(PatchTestBlocks::Make("Big", "memo", 0x02000070, 0), 0);
        const juce::MemoryBlock old(patch.block->getData(), patch.block->getSize());
        const auto existing = PatchPoolComponent::writePatch(patch, folder, false, {});
        if (c.nameTaken)
            ASSERT_TRUE(existing.existsAsFile());
        else
            ASSERT_TRUE(existing.deleteFile());
        // Room for half of the patch's bytes, and not a block more.
        const juce::int64 size = 32768;
        const auto filler = folder.getChildFile("filler");
        {
            juce::FileOutputStream out(filler);
            ASSERT_TRUE(out.openedOk());
            const auto fill = disk.FreeBytes() - size / 2;
            ASSERT_GT(fill, 0);
            const std::vector<char> zeros(static_cast<size_t>(fill), 0);
            ASSERT_TRUE(out.write(zeros.data(), zeros.size()));
        }
        ASSERT_LT(disk.FreeBytes(), size);
        ASSERT_GT(disk.FreeBytes(), 0);
        const auto before = FileNames(folder);

        patch.block = std::make_shared<juce::MemoryBlock>(static_cast<size_t>(size), true);
        EXPECT_EQ(PatchPoolComponent::writePatch(patch, folder, false, {}), juce::File());
        // Hidden files too: no temporary is left either.
        EXPECT_EQ(FileNames(folder), before);
        if (c.nameTaken)
        {
            EXPECT_EQ(Bytes(existing), old) << "the file that was there is whole";
        }
    }
}

TEST_F(PatchPool, PatchNamesBecomePlainFileNamesInsideThePool)
{
    struct Case
    {
        std::string name;
        juce::String fileName;
    };
    // Characters no file name may hold, and a leading dot, are written as "%" and hex digits.
    const Case cases[] = { { "a/b", "a%2Fb.vptc" },
                           { "..", "%2E..vptc" },
                           { "/", "%2F.vptc" },
                           { "a\\b\x01", "a%5Cb%01.vptc" },
                           { "~Hall", "%7EHall.vptc" } };
    const auto folder = home.folder().getChildFile("out");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto patch = PatchTestBlocks::Decoded(PatchTestBlocks::Make("x", "", 0x02000044, 0), 0);
        patch.name = c.name;
        const auto file = PatchPoolComponent::writePatch(patch, folder, false, {});
        EXPECT_EQ(file.getParentDirectory(), folder);
        EXPECT_EQ(file.getFileName(), c.fileName);
        file.deleteFile();
    }
    // The node keeps the real name.
    SaveNamed({ "a/b" });
    EXPECT_EQ(Root().getChild(0)["name"].toString(), "a/b");
    EXPECT_TRUE(FileOfNode(Root().getChild(0)).existsAsFile());
}

TEST_F(PatchPool, EveryNameBecomesAFileInsideThePoolAndInsideTheExportFolder)
{
    const ScopedWorkingFolder work(home.folder().getChildFile("work"));
    Pool();
    const auto homeEntries = home.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    const auto poolFolder = PatchPoolComponent::getPoolDirectory();
    const auto exportFolder = PatchPoolComponent::getExportDirectory();
    const auto folder = home.folder().getChildFile("Documents").getChildFile("out");
    const auto patchNamed = [](const juce::String& name) {
        auto patch = PatchTestBlocks::Decoded(PatchTestBlocks::Make("x", "", 0x02000044, 0), 0);
        patch.name = name.toStdString();
        return patch;
    };
    for (const auto& [what, name] : HostileNames())
    {
        SCOPED_TRACE(what);
        // The writer, with the name as the patch's and as the prefix.
        auto patch = patchNamed(name);
        for (const auto& file : { PatchPoolComponent::writePatch(patch, folder, false, {}),
                                  PatchPoolComponent::writePatch(patch, folder, true, name) })
        {
            ASSERT_EQ(file.getParentDirectory(), folder) << file.getFullPathName();
            EXPECT_EQ(file.getSize(), static_cast<juce::int64>(patch.block->getSize()));
        }

        // Saved into the pool: one more node, its file in the pool folder.
        const int before = Root().getNumChildren();
        std::vector<DevicePatch*> one { &patch };
        Pool().getTreeView().clearSelectedItems();
        Pool().save(one, -1, false, {});
        ASSERT_EQ(Root().getNumChildren(), before + 1);
        const auto node = Root().getChild(before);
        EXPECT_NE(PoolIndex::FileInFolder(poolFolder, node["filename"].toString()), juce::File());
        ExpectSaved();

        // Dragged out alone, and a group of that name dragged out as a folder.
        for (bool asGroup : { false, true })
        {
            Pool().getTreeView().clearSelectedItems();
            if (asGroup)
                SaveNamed({ "A", "B" }, -1, false, name);
            Item(Root().getNumChildren() - 1)->setSelected(true, true);
            juce::StringArray files;
            bool canMove = false;
            ASSERT_TRUE(Pool().filesToDragOut({ {}, nullptr, {} }, files, canMove));
            ASSERT_EQ(files.size(), 1);
            const juce::File carried(files[0]);
            ASSERT_EQ(carried.getParentDirectory(), exportFolder) << files[0];
            if (asGroup)
                EXPECT_EQ(carried.getNumberOfChildFiles(juce::File::findFiles, "*.vptc"), 2);
            else
                EXPECT_TRUE(carried.existsAsFile());
        }
    }
    EXPECT_EQ(work.NumEntries(), 0);
    EXPECT_EQ(home.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), homeEntries);
}

TEST_F(PatchPool, DeletingAGroupAndUndoBringsBackNodesFilesAndIndex)
{
    SaveNamed({ "A", "B" });
    SaveNamed({ "Loose" });
    const auto before = Root().createCopy();
    const auto filesBefore = FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc");
    ASSERT_EQ(filesBefore.size(), 3);

    Item(0)->setSelected(true, true);
    Pool().deleteSelectedItems();
    EXPECT_EQ(Names(Root()), (juce::StringArray { "Loose" }));
    EXPECT_EQ(FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc").size(), 1);
    ExpectSaved();

    Pool().undo();
    EXPECT_TRUE(Root().isEquivalentTo(before));
    EXPECT_EQ(FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc"), filesBefore);
    ExpectSaved();
}

TEST_F(PatchPool, DragsOutOfTheWindowCarryPlainNamedCopies)
{
    SaveNamed({ "Lead", "Clean" }, -1, false, "Live");
    SaveNamed({ "Lead" });
    SaveNamed({ "x/y" });
    PatchPoolComponent::SetClock(FixedTime);
    const auto exportFolder = PatchPoolComponent::getExportDirectory();
    struct Case
    {
        const char* what;
        std::vector<int> selection;
        juce::String carried;
        juce::StringArray inFolder;
    };
    const Case cases[] = {
        { "one patch", { 1 }, "Lead.vptc", {} },
        { "a name with a separator", { 2 }, "x%2Fy.vptc", {} },
        { "one group", { 0 }, "Live", { "1 - Lead.vptc", "2 - Clean.vptc" } },
        { "several items", { 0, 1 }, "New Patch Group 20240305 14-07-09", { "1 - Lead.vptc", "2 - Clean.vptc", "3 - Lead.vptc" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pool().getTreeView().clearSelectedItems();
        for (int index : c.selection)
            Item(index)->setSelected(true, false);
        juce::StringArray files;
        bool canMove = false;
        ASSERT_TRUE(Pool().filesToDragOut({ {}, nullptr, {} }, files, canMove));
        EXPECT_TRUE(canMove);
        ASSERT_EQ(files.size(), 1);
        const juce::File carried(files[0]);
        EXPECT_EQ(carried.getParentDirectory(), exportFolder);
        EXPECT_EQ(carried.getFileName(), c.carried);
        if (!c.inFolder.isEmpty())
        {
            auto wanted = c.inFolder;
            wanted.sort(false);
            EXPECT_EQ(FileNames(carried), wanted);
        }
    }
}

TEST_F(PatchPool, LoadSelectedAndRestoreWriteOnlyWhatFits)
{
    ASSERT_TRUE(ConnectAndLoad());
    SaveNamed({ "A", "B", "C" });
    Item(0)->setSelected(true, true);
    const auto group = Root().getChild(0);
    const auto before = Memory();

    Pool().loadSelected(98);
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    ASSERT_TRUE(Settled());
    auto expected = before;
    expected[98] = Slot(FileOfNode(group.getChild(0)));
    expected[99] = Slot(FileOfNode(group.getChild(1)));
    EXPECT_EQ(Memory(), expected);
}

TEST_F(PatchPool, ARestoreClosesItsDialogWhenTheListIsWritten)
{
    ASSERT_TRUE(ConnectAndLoad());
    SaveNamed({ "R1", "R2" }, -1, true);
    Item(0)->setSelected(true, true);
    ASSERT_TRUE(Pool().isBackupGroupSelected());
    Pool().restoreAll();
    EXPECT_TRUE(Pool().isRestoringBackup());
    ASSERT_TRUE(WaitFor([&] { return !Pool().isRestoringBackup(); }, 10s));
    EXPECT_TRUE(WaitFor(NoWindowLeft));
    const auto group = Root().getChild(0);
    EXPECT_EQ(Memory()[0], Slot(FileOfNode(group.getChild(0))));
    EXPECT_EQ(Memory()[1], Slot(FileOfNode(group.getChild(1))));
}

TEST_F(PatchPool, AFailedRestoreStillClosesItsDialogAndSaysSo)
{
    EngineTest::ScopedTimings shortTimeout { WithShortCommandTimeout() };
    struct Case
    {
        const char* what;
        bool unplug;
    };
    const Case cases[] = { { "the pedal refuses the write", false }, { "the pedal goes away", true } };
    controller.Initialize();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pool.reset();
        if (!controller.IsConnected())
        {
            pedal.Plug();
            ASSERT_TRUE(WaitFor([&] { return controller.IsConnected(); }, 10s));
        }
        pedal.ClearScripts();
        ASSERT_TRUE(Load());
        SaveNamed({ "R1", "R2" }, -1, true);
        Item(Root().getNumChildren() - 1)->setSelected(true, true);
        if (!c.unplug)
            pedal.Script(Messages::Patch_AdvancedDumpRep, Refusing(8, 1));
        else
        {
            PedalReaction lost;
            lost.drop = true;
            pedal.Script(Messages::Patch_AdvancedDumpRep, lost);
        }
        Pool().restoreAll();
        ASSERT_TRUE(Pool().isRestoringBackup());
        if (c.unplug)
        {
            ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 5s, 0).has_value());
            pedal.Unplug();
        }
        ASSERT_TRUE(WaitFor([&] { return !Pool().isRestoringBackup(); }, 20s));
        // The error message replaces the waiting window.
        ASSERT_TRUE(WaitFor([&] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; }));
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

TEST_F(PatchPool, EscapeEndsTheRestoreSoALaterNoticeClosesNothingElse)
{
    ASSERT_TRUE(ConnectAndLoad());
    SaveNamed({ "R1", "R2" }, -1, true);
    Item(0)->setSelected(true, true);
    EngineTest::ScopedTimings patientTimings { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    // The pedal keeps its answer to the list write's first patch until the test lets it go:
    // the write is still under way when the other window opens.
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::Patch_AdvancedDumpRep, held);
    Pool().restoreAll();
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    ASSERT_TRUE(PressEscape(*ModalDialog()));
    EXPECT_TRUE(WaitFor([&] { return !Pool().isRestoringBackup(); }));
    ASSERT_TRUE(WaitFor(NoWindowLeft));

    // Another modal window, then the list write's notice: the window stays.
    (new TWDialogComponent("other", true, false))->show("Other", 352, 124);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 10s).has_value());
    EXPECT_EQ(delegate.Count("PatchListUpdated"), 0);
    // The pedal has handled the request and holds its answer by now.
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }, 10s));
    ASSERT_TRUE(DispatchPending());
    EXPECT_NE(ModalDialog(), nullptr);
}

TEST_F(PatchPool, UnreadableIndexesAreSetAsideAndThePoolStartsEmpty)
{
    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock(const juce::MemoryBlock&)> damage;
    };
    const Case cases[] = {
        { "truncated", [](const juce::MemoryBlock& good) { return juce::MemoryBlock(good.getData(), good.getSize() - 3); } },
        { "garbage", [](const juce::MemoryBlock&) { return juce::MemoryBlock("garbage!", 8); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pool.reset();
        PatchPoolComponent::getPoolDirectory().deleteRecursively();
        SaveNamed({ "Kept" });
        pool.reset();
        const auto good = Bytes(PatchPoolComponent::getIndexFile());
        const auto bad = c.damage(good);
        ASSERT_TRUE(PatchPoolComponent::getIndexFile().replaceWithData(bad.getData(), bad.getSize()));

        EXPECT_EQ(Root().getNumChildren(), 0);
        const auto aside = Pool().getSetAsideIndex();
        EXPECT_TRUE(aside.existsAsFile());
        EXPECT_EQ(Bytes(aside), bad);
        EXPECT_TRUE(WaitFor([&] { return ModalDialog() != nullptr; }));
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

TEST_F(PatchPool, FileNamesFromTheIndexNeverReachOutsideThePool)
{
    const auto sentinel = home.folder().getChildFile("sentinel.vptc");
    const auto outside = PatchPoolComponent::getPoolDirectory().getParentDirectory().getChildFile("x");
    const auto content = PatchTestBlocks::Make("Sentinel", "", 0x02000044, 0);
    for (const auto& f : { sentinel, outside })
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE(f.replaceWithData(content.data(), content.size()));
    }
    SaveNamed({ "One", "Two" });
    auto group = Root().getChild(0);
    group.getChild(0).setProperty("filename", "../x", nullptr);
    group.getChild(1).setProperty("filename", sentinel.getFullPathName(), nullptr);
    Pool().serialize();
    pool.reset();

    // Dragged out, deleted, undone: the files outside are never copied over or moved.
    Item(0)->setSelected(true, true);
    juce::StringArray files;
    bool canMove = false;
    Pool().filesToDragOut({ {}, nullptr, {} }, files, canMove);
    EXPECT_TRUE(FileNames(juce::File(files[0])).isEmpty());
    Pool().deleteSelectedItems();
    Pool().undo();
    for (const auto& f : { sentinel, outside })
        EXPECT_EQ(Bytes(f), juce::MemoryBlock(content.data(), content.size())) << f.getFullPathName();
}

TEST_F(PatchPool, TheLegacyLayoutsBecomeGroupsAndItems)
{
    PatchFile(Legacy().getChildFile("Pool/A"), "1.vptc", "A1");
    PatchFile(Legacy().getChildFile("Pool/A"), "2.vptc", "A2");
    PatchFile(Legacy().getChildFile("Pool/A"), "10.vptc", "A10");
    PatchFile(Legacy().getChildFile("Pool/B"), "only.vptc", "B only");
    PatchFile(Legacy().getChildFile("Pool"), "loose.vptc", "Loose");
    PatchFile(Legacy().getChildFile("Backup/Old"), "1.vptc", "Bk1");
    PatchFile(Legacy().getChildFile("Backup/Old"), "2.vptc", "Bk2");

    EXPECT_EQ(Names(Root()), (juce::StringArray { "A", "B only", "Loose", "Old" }));
    EXPECT_EQ(Names(Root().getChild(0)), (juce::StringArray { "A1", "A2", "A10" }));
    EXPECT_EQ(static_cast<int>(Root().getChild(3)["isBackup"]), 1);
    ExpectSaved();
    EXPECT_FALSE(Legacy().exists());
    // Nothing of the import can be undone.
    EXPECT_FALSE(PatchPageComponent::SharedUndoManager()->canUndo());
}

TEST_F(PatchPool, TheLegacyImportDeletesOnlyWhatReachedTheIndex)
{
    PatchFile(Legacy().getChildFile("Pool/A"), "1.vptc", "A1");
    PatchFile(Legacy().getChildFile("Pool/A"), "2.vptc", "A2");
    const auto unreadable = Legacy().getChildFile("Pool/A/bad.vptc");
    ASSERT_TRUE(unreadable.replaceWithText("garbage"));
    const auto text = Legacy().getChildFile("Pool/A/notes.txt");
    ASSERT_TRUE(text.replaceWithText("notes"));
    const auto sub = Legacy().getChildFile("Pool/A/Sub");
    PatchFile(sub, "deep.vptc", "Deep");
    const auto looseBackup = PatchFile(Legacy().getChildFile("Backup"), "loose.vptc", "Loose");

    EXPECT_EQ(Names(Root()), (juce::StringArray { "A" }));
    EXPECT_EQ(Names(Root().getChild(0)), (juce::StringArray { "A1", "A2" }));
    EXPECT_FALSE(Legacy().getChildFile("Pool/A/1.vptc").exists());
    EXPECT_FALSE(Legacy().getChildFile("Pool/A/2.vptc").exists());
    for (const auto& kept : { unreadable, text, sub.getChildFile("deep.vptc"), looseBackup })
        EXPECT_TRUE(kept.existsAsFile()) << kept.getFullPathName();
}

// Restore All writes a backup's k-th patch into slot k, so an old backup folder with an
// unreadable patch file is not imported at all: its files stay for another try, and the
// other folders are imported as usual.
TEST_F(PatchPool, AnOldBackupFolderWithAnUnreadablePatchStaysWhole)
{
    const auto gapped = Legacy().getChildFile("Backup/Gapped");
    const auto first = PatchFile(gapped, "1.vptc", "G1");
    const auto unreadable = gapped.getChildFile("2.vptc");
    ASSERT_TRUE(unreadable.replaceWithText("garbage"));
    const auto third = PatchFile(gapped, "3.vptc", "G3");
    PatchFile(Legacy().getChildFile("Backup/Whole"), "1.vptc", "W1");
    PatchFile(Legacy().getChildFile("Backup/Whole"), "2.vptc", "W2");

    EXPECT_EQ(Names(Root()), (juce::StringArray { "Whole" }));
    EXPECT_EQ(static_cast<int>(Root().getChild(0)["isBackup"]), 1);
    EXPECT_EQ(Names(Root().getChild(0)), (juce::StringArray { "W1", "W2" }));
    ExpectSaved();
    for (const auto& kept : { first, unreadable, third })
        EXPECT_TRUE(kept.existsAsFile()) << kept.getFullPathName();
    EXPECT_FALSE(Legacy().getChildFile("Backup/Whole").exists());
    EXPECT_EQ(FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc").size(), 2) << "no file of the gapped folder";

    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; })) << "the user is told";
    EXPECT_EQ(MessageOf(ModalDialog()), TRANS("No backup was made. This patch could not be saved:") + "\n" + "2.vptc");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE(WaitFor(NoWindowLeft));
}

TEST_F(PatchPool, TheIRPoolsUndoAfterTheLegacyImportLeavesBothPoolsAndIndexesIntact)
{
    IRPoolComponent irPool(&controller);
    irPool.getRootItem()->filesDropped({ MakeWav(sources, "Hall.wav", 440).getFullPathName() }, -1);
    PatchFile(Legacy().getChildFile("Pool/A"), "1.vptc", "A1");
    PatchFile(Legacy().getChildFile("Pool/A"), "2.vptc", "A2");
    Pool();
    ASSERT_EQ(Names(Root()), (juce::StringArray { "A" }));
    const auto patchFiles = FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc");

    irPool.undo();
    EXPECT_EQ(Names(Root()), (juce::StringArray { "A" }));
    EXPECT_EQ(FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc"), patchFiles);
    ExpectSaved();
    const auto irOnDisk = PoolIndex::Load(IRPoolComponent::getIndexFile(), IRPoolComponent::kRootType).tree;
    EXPECT_TRUE(irOnDisk.isEquivalentTo(irPool.getRootItem()->getNode()));
    EXPECT_EQ(irPool.getRootItem()->getNode().getNumChildren(), 1);
}

TEST_F(PatchPool, AnUndoChosenHereWritesTheIndexOfThePoolWhoseStepItUndid)
{
    Pool();
    IRPoolComponent irPool(&controller);
    irPool.getRootItem()->filesDropped({ MakeWav(sources, "Hall.wav", 440).getFullPathName() }, -1);
    // The patch pool's menu undoes the IR pool's transaction.
    Pool().undo();
    EXPECT_EQ(irPool.getRootItem()->getNode().getNumChildren(), 0);
    const auto irOnDisk = PoolIndex::Load(IRPoolComponent::getIndexFile(), IRPoolComponent::kRootType).tree;
    EXPECT_TRUE(irOnDisk.isEquivalentTo(irPool.getRootItem()->getNode()));
}

TEST_F(PatchPool, AnUndoWhoseIndexCannotBeSavedIsTakenBackAndTheStepStaysToUndo)
{
    SaveNamed({ "Loose" });
    const auto files = FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc");
    Item(0)->setSelected(true, true);
    Pool().deleteSelectedItems();
    ASSERT_EQ(Root().getNumChildren(), 0);
    ExpectSaved();
    // A folder where the index goes, not empty, so no save can replace it.
    const auto index = PatchPoolComponent::getIndexFile();
    ASSERT_TRUE(index.deleteFile());
    ASSERT_TRUE(index.getChildFile("x").create().wasOk());

    Pool().undo();
    EXPECT_EQ(Root().getNumChildren(), 0);
    EXPECT_TRUE(FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc").isEmpty());
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    EXPECT_EQ(MessageOf(ModalDialog()), "The patch pool index could not be saved.\n\nThe system reported \"Is a directory\" in this folder:\n"
                                            + PatchPoolComponent::getPoolDirectory().getFullPathName());
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr) << "told once";

    ASSERT_TRUE(index.deleteRecursively());
    Pool().undo();
    EXPECT_EQ(Names(Root()), (juce::StringArray { "Loose" }));
    EXPECT_EQ(FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc"), files);
    ExpectSaved();
}

TEST_F(PatchPool, ALegacyFileWhoseCopyFailsStaysAndTheIRPoolsUndoTakesNothingAway)
{
    IRPoolComponent irPool(&controller);
    irPool.getRootItem()->filesDropped({ MakeWav(sources, "Hall.wav", 440).getFullPathName() }, -1);
    const auto a1 = PatchFile(Legacy().getChildFile("Pool/A"), "1.vptc", "A1");
    PatchFile(Legacy().getChildFile("Pool/A"), "2.vptc", "A2");
    const auto unreadable = Legacy().getChildFile("Pool/A/bad.vptc");
    ASSERT_TRUE(unreadable.replaceWithText("garbage"));
    // A1's copy in the pool gets a name known from the clock; a link by that name into a
    // folder that does not exist makes writing it fail.
    PatchPoolComponent::SetClock(FixedTime);
    const auto blocked = PatchPoolComponent::getPoolDirectory().getChildFile(
        "A1-" + juce::String(FixedTime().toMilliseconds()) + ".vptc");
    ASSERT_TRUE(blocked.getParentDirectory().createDirectory());
    ASSERT_TRUE(juce::File::createSymbolicLink(blocked, home.folder().getChildFile("no/such/folder/x").getFullPathName(), false));

    ASSERT_EQ(Names(Root()), (juce::StringArray { "A" }));
    EXPECT_EQ(Names(Root().getChild(0)), (juce::StringArray { "A2" }));
    ExpectSaved();
    EXPECT_TRUE(a1.existsAsFile());
    EXPECT_TRUE(unreadable.existsAsFile());
    EXPECT_FALSE(Legacy().getChildFile("Pool/A/2.vptc").exists());
    const auto patchFiles = FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc");
    const auto a2 = Bytes(FileOfNode(Root().getChild(0).getChild(0)));

    irPool.undo();
    EXPECT_EQ(Names(Root()), (juce::StringArray { "A" }));
    EXPECT_EQ(Names(Root().getChild(0)), (juce::StringArray { "A2" }));
    EXPECT_EQ(FileNames(PatchPoolComponent::getPoolDirectory(), "*.vptc"), patchFiles);
    EXPECT_EQ(Bytes(FileOfNode(Root().getChild(0).getChild(0))), a2);
    ExpectSaved();
    const auto irOnDisk = PoolIndex::Load(IRPoolComponent::getIndexFile(), IRPoolComponent::kRootType).tree;
    EXPECT_TRUE(irOnDisk.isEquivalentTo(irPool.getRootItem()->getNode()));
    EXPECT_EQ(irPool.getRootItem()->getNode().getNumChildren(), 1);
    EXPECT_TRUE(a1.existsAsFile());
}

TEST_F(PatchPool, ARestoreWritesOnlyTheSlotsThePedalHasAndLeavesMissingFilesOut)
{
    // A pedal of two slots, a backup of three patches, the first one's file gone.
    pedal.Area<PatchArea>().Change([](PedalPatches& p) { p.memory.resize(2); });
    controller.Initialize();
    ASSERT_TRUE(WaitFor([&] { return controller.IsConnected(); }));
    controller.ExecuteCommand(Describe(TWCommand::SupportPatch));
    controller.ExecuteCommand(Describe(TWCommand::PatchInfo));
    controller.loadPatches();
    ASSERT_TRUE(Settled());
    ASSERT_EQ(controller.GetPatchInfo().patches.size(), 2u);
    SaveNamed({ "R1", "R2", "R3" }, -1, true);
    const auto group = Root().getChild(0);
    ASSERT_TRUE(FileOfNode(group.getChild(0)).deleteFile());
    const auto before = Memory();
    pedal.Transcript().Clear();

    Item(0)->setSelected(true, true);
    Pool().restoreAll();
    ASSERT_TRUE(WaitFor([&] { return !Pool().isRestoringBackup(); }, 10s));
    EXPECT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Dumps(), 1u);
    EXPECT_EQ(Memory(), (std::vector<std::vector<uint8_t>> { before[0], Slot(FileOfNode(group.getChild(1))) }));
}
