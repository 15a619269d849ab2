// The patch pool's tree items: how a patch that does not fit the pedal is drawn and
// dragged, which drops an item accepts, moves that keep their order and take empty groups
// with them, the menu's enabled states, and the flags after a disconnect.

#include "DialogHelpers.h"
#include "PatchPoolSupport.h"

#include "PatchLibrary/PatchPropertiesComponent.h"
#include "Shell/TWImages.h"
#include "Utils/VfmHelper.h"
#include "Utils/ParsingUtils.h"
#include "Utils/PoolIndex.h"

using namespace std::chrono_literals;

namespace
{
// Reads the index back from its file, so that a test sees what was saved and not the pool's live
// tree.
juce::ValueTree IndexOnDisk()
{
    return PoolIndex::Load(PatchPoolComponent::getIndexFile(), PatchPoolComponent::kRootType).tree;
}

// A patch no pedal's support covers.
constexpr uint64_t kForeignMask = uint64_t(1) << 62;

// Looks for an exact match, so blended edge pixels of antialiased text do not count. One fully
// covered pixel is enough, and the scan stops there.
bool HasPixel(const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y) == colour)
                return true;
    return false;
}

// Paints an item off screen at its own height. The backdrop is none of the colours the tests
// search for, so a match can only come from the item's own drawing.
juce::Image Painted(PatchPoolItem& item, int width = 240)
{
    juce::Image image(juce::Image::RGB, width, item.getItemHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(41, 47, 57));
    item.paintItem(g, width, item.getItemHeight());
    return image;
}

// Searches the menu's top level only, since the iterator does not enter submenus by default. An
// unknown id fails the test as well as returning false; otherwise an EXPECT_FALSE would pass for
// an entry that does not exist.
bool MenuItemEnabled(const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().isEnabled;
    ADD_FAILURE() << "no menu item " << id;
    return false;
}

// Collects the names of the direct children in tree order, so one comparison checks the order, the
// count and the names together.
juce::StringArray Names(const juce::ValueTree& parent)
{
    juce::StringArray names;
    for (const auto& child : parent)
        names.add(child["name"].toString());
    return names;
}
} // namespace

class PatchPoolItems : public PatchPoolTestBase
{
protected:
    // Hands the files straight to the root, without asking isInterestedInFileDrag first. One
    // readable file becomes a patch item and several become a group. With the default index of -1
    // the tests find each drop after the earlier ones, which is why they can address items by the
    // order of their drops.
    void Drop(std::initializer_list<juce::File> files, int index = -1)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add(f.getFullPathName());
        Pool().getRootItem()->filesDropped(paths, index);
    }
};

TEST_F(PatchPoolItems, APatchThatDoesNotFitIsDrawnDarkDraggedApartAndBackToNormalWhenDisconnected)
{
    // This file has the default mask of 1 and the next one kForeignMask, so the two items differ
    // in whether the pedal's support covers them.
    Drop({ PatchFile(sources, "fits.vptc", "Fits") });
    Drop({ PatchFile(sources, "foreign.vptc", "Foreign", 0x02000045, kForeignMask) });
    ASSERT_TRUE(ConnectAndLoad());
    // The support record came after the connection's own refresh; an effect notice
    // refreshes the flags as well.
    Pool().EffectsUpdated();
    // Before a connection nothing counts as incompatible, so the second half of the condition is
    // the one that shows the refresh has happened.
    ASSERT_TRUE(WaitFor([&] { return Item(0)->isCompatible() && !Item(1)->isCompatible(); }));

    EXPECT_TRUE(Item(0)->isCompatible());
    EXPECT_EQ(Item(0)->getDragSourceDescription().toString(), "PatchPoolItem");
    EXPECT_EQ(Item(1)->getDragSourceDescription().toString(), "PatchPoolItemIncompatible");
    EXPECT_TRUE(HasPixel(Painted(*Item(0)), juce::Colour(169, 169, 169)));
    EXPECT_TRUE(HasPixel(Painted(*Item(1)), juce::Colour(20, 20, 20)));
    EXPECT_FALSE(HasPixel(Painted(*Item(1)), juce::Colour(169, 169, 169)));
    // Entry 1 also needs a chosen device row. With one set, only compatibility can make the two
    // menus differ.
    Pool().deviceRow = 3;
    EXPECT_TRUE(MenuItemEnabled(Item(0)->createContextMenu(), 1));
    EXPECT_FALSE(MenuItemEnabled(Item(1)->createContextMenu(), 1));

    pedal.Unplug();
    // Item() looks the item up again on each poll, so no pointer is kept across a refresh of the
    // tree.
    ASSERT_TRUE(WaitFor([&] { return Item(1)->isCompatible(); }, 10s));
    EXPECT_TRUE(HasPixel(Painted(*Item(1)), juce::Colour(169, 169, 169)));
}

TEST_F(PatchPoolItems, DropRulesByTargetAndSource)
{
    Drop({ PatchFile(sources, "a.vptc", "A"), PatchFile(sources, "b.vptc", "B") }); // open group
    Drop({ PatchFile(sources, "c.vptc", "C"), PatchFile(sources, "d.vptc", "D") }); // closed group
    Drop({ PatchFile(sources, "e.vptc", "E") });
    // Whether a group accepts a drop depends on its being open, so item 0 is opened and item 1
    // stays closed.
    Item(0)->setOpen(true);
    auto* root = Pool().getRootItem();
    struct Case
    {
        const char* what;
        juce::TreeViewItem* target;
        const char* description;
        bool accepted;
    };
    const Case cases[] = {
        { "patch onto the root", root, "PatchPoolItem", true },
        { "group onto the root", root, "PatchPoolGroup", true },
        { "incompatible patch onto the root", root, "PatchPoolItemIncompatible", true },
        { "patch onto an open group", Item(0), "PatchPoolItem", true },
        { "group onto a group", Item(0), "PatchPoolGroup", false },
        { "patch onto a closed group", Item(1), "PatchPoolItem", false },
        { "patch onto a patch", Item(2), "PatchPoolItem", false },
        { "device rows onto a patch", Item(2), "PatchListRows", false },
        { "device rows onto a closed group", Item(1), "PatchListRows", false },
        { "device rows onto an open group", Item(0), "PatchListRows", true },
        { "device rows onto the root", root, "PatchListRows", true },
        { "something else onto the root", root, "IRPoolItem", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // There is no source component, so the answer can rest only on the description and the
        // target.
        const juce::DragAndDropTarget::SourceDetails details(juce::String(c.description), nullptr, {});
        EXPECT_EQ(c.target->isInterestedInDragSource(details), c.accepted);
    }
    // The extension is compared without regard to case. An empty list is accepted because it holds
    // no file that fails, while a single foreign file refuses the whole list.
    EXPECT_TRUE(root->isInterestedInFileDrag({ "/x/a.VPTC", "/x/b.vptc" }));
    EXPECT_TRUE(root->isInterestedInFileDrag({}));
    EXPECT_FALSE(root->isInterestedInFileDrag({ "/x/a.vptc", "/x/b.wav" }));
    // A patch or a closed group takes no file itself; an open group takes one file, but not
    // several, which make a group.
    EXPECT_FALSE(Item(2)->isInterestedInFileDrag({ "/x/a.vptc" }));
    EXPECT_FALSE(Item(1)->isInterestedInFileDrag({ "/x/a.vptc" }));
    EXPECT_TRUE(Item(0)->isInterestedInFileDrag({ "/x/a.vptc" }));
    EXPECT_FALSE(Item(0)->isInterestedInFileDrag({ "/x/a.vptc", "/x/b.vptc" }));
}

TEST_F(PatchPoolItems, MovingKeepsTheOrderAndTakesEmptyGroupsAlongUntilUndone)
{
    // The root starts as a group of A, B and C, then Lone, then a group of X and Y.
    Drop({ PatchFile(sources, "a.vptc", "A"), PatchFile(sources, "b.vptc", "B"), PatchFile(sources, "c.vptc", "C") });
    Drop({ PatchFile(sources, "lone.vptc", "Lone") });
    Drop({ PatchFile(sources, "x.vptc", "X"), PatchFile(sources, "y.vptc", "Y") });
    Item(0)->setOpen(true);
    // A ValueTree is a handle to shared data, so without a deep copy the comparison after the undo
    // would be of the tree with itself.
    const auto before = Root().createCopy();

    // Three patches to the top of the root keep their order; the emptied group goes.
    Pool().getTreeView().clearSelectedItems();
    // The second argument keeps the earlier selection; with true, only C would remain selected and
    // be moved.
    for (int i = 0; i < 3; ++i)
        Item(0)->getSubItem(i)->setSelected(true, false);
    const juce::DragAndDropTarget::SourceDetails details(juce::String("PatchPoolItem"), nullptr, {});
    Pool().getRootItem()->itemDropped(details, 0);
    // The single file took no group number, so the second group is number 2, and it keeps that
    // name after the first group has gone.
    EXPECT_EQ(Names(Root()), (juce::StringArray { "A", "B", "C", "Lone", "New Patch Group 2" }));

    // One undo has to bring back both the three moved patches and the removed group.
    Pool().undo();
    EXPECT_TRUE(Root().isEquivalentTo(before));
}

TEST_F(PatchPoolItems, TheMenusEnabledStates)
{
    Drop({ PatchFile(sources, "a.vptc", "A") });
    // The vector is filled completely before addresses of its elements are taken, since growing it
    // could move them.
    std::vector<DevicePatch> backup;
    for (const auto* name : { "B1", "B2" })
        backup.push_back(PatchTestBlocks::Decoded(PatchTestBlocks::Make(name, "", 0x02000050, 0), 0));
    Pool().save({ &backup[0], &backup[1] }, -1, true, {});
    Drop({ PatchFile(sources, "c.vptc", "C"), PatchFile(sources, "d.vptc", "D") });
    // Clears the steps recorded by the setup, because entry 3 is expected to be disabled while
    // there is nothing to undo.
    PatchPageComponent::ForgetSharedUndoHistory();
    struct Case
    {
        const char* what;
        bool connected;
        int item;
        int deviceRow;
        bool copy;
    };
    // Items 0, 1 and 2 are the patch, the backup and the plain group. Copying needs a connection
    // in each case; a patch also needs a device row, a backup does not, and a plain group cannot
    // be copied even with both. The offline cases must come first, as the loop connects once and
    // never disconnects.
    const Case cases[] = {
        { "offline patch", false, 0, 2, false },
        { "offline backup", false, 1, -1, false },
        { "patch without a device row", true, 0, -1, false },
        { "patch with a device row", true, 0, 2, true },
        { "backup without a device row", true, 1, -1, true },
        { "plain group with a device row", true, 2, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.connected && !controller.IsConnected())
        {
            ASSERT_TRUE(ConnectAndLoad());
            // The support record came after the connection's own refresh.
            Pool().getRootItem()->refreshDeviceFlags();
        }
        Pool().deviceRow = c.deviceRow;
        // The menu is built after the row is set, so that it reflects this case's state.
        const auto menu = Item(c.item)->createContextMenu();
        EXPECT_EQ(MenuItemEnabled(menu, 1), c.copy);
        EXPECT_TRUE(MenuItemEnabled(menu, 2));
        EXPECT_FALSE(MenuItemEnabled(menu, 3));
        EXPECT_TRUE(MenuItemEnabled(menu, 4));
    }
    // A new drop gives the history a step, which must enable entry 3.
    Pool().getRootItem()->filesDropped({ PatchFile(sources, "e.vptc", "E").getFullPathName() }, -1);
    EXPECT_TRUE(MenuItemEnabled(Item(0)->createContextMenu(), 3));
}

// A single file normally gives a patch item without a group; an unreadable one leaves a group with
// no children instead.
TEST_F(PatchPoolItems, FilesOfWhichNoneCanBeReadStillMakeAnEmptyGroup)
{
    // PatchFile would create this folder, but the garbage file is written without it.
    ASSERT_TRUE(sources.createDirectory());
    const auto garbage = sources.getChildFile("garbage.vptc");
    ASSERT_TRUE(garbage.replaceWithText("not a patch"));
    Drop({ garbage });
    EXPECT_EQ(Names(Root()), (juce::StringArray { "New Patch Group 1" }));
    EXPECT_EQ(Root().getChild(0).getNumChildren(), 0);
}

TEST_F(PatchPoolItems, CopyToDeviceWritesThePatchIntoTheChosenRow)
{
    Drop({ PatchFile(sources, "a.vptc", "A") });
    ASSERT_TRUE(ConnectAndLoad());
    Pool().deviceRow = 7;
    Item(0)->contextMenuSelection(1);
    // The node's filename names the pool's own copy, not the file that was dropped.
    const auto file = PatchPoolComponent::getPoolDirectory().getChildFile(Root().getChild(0)["filename"].toString());
    // The write is sent to the pedal in the background, so its memory is polled. Row 7 is index 7
    // in that memory, and the slot must equal the file's bytes padded with zeros to 512.
    EXPECT_TRUE(WaitFor([&] { return Memory()[7] == Slot(file); }));
}

TEST_F(PatchPoolItems, RenamingInThePropertiesDialogWritesFileAndIndexAndUndoBringsBothBack)
{
    Drop({ PatchFile(sources, "a.vptc", "Before") });
    const auto file = PatchPoolComponent::getPoolDirectory().getChildFile(Root().getChild(0)["filename"].toString());
    juce::MemoryBlock before;
    // Keeps the raw bytes, so the undo is held to restoring the entire file and not just the name
    // in it.
    file.loadFileAsData(before);
    Item(0)->showPropertiesWindow();
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    auto* dialog = dynamic_cast<PatchPropertiesComponent*>(ModalDialog()->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    dialog->getNameEditor().setText("After");
    dialog->getOkButton().triggerClick();
    // The file and the index are checked without a further wait, so both must be written by the
    // time the node shows the new name.
    ASSERT_TRUE(WaitFor([&] { return Root().getChild(0)["name"].toString() == "After"; }));
    DevicePatch patch;
    ASSERT_TRUE(ParsingUtils::ParsePatchFile(file, patch));
    EXPECT_EQ(patch.name, "After");
    EXPECT_EQ(IndexOnDisk().getChild(0)["name"].toString(), "After");

    // The undo is synchronous: tree, file and index are all checked straight after it.
    Pool().undo();
    juce::MemoryBlock after;
    file.loadFileAsData(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Root().getChild(0)["name"].toString(), "Before");
    EXPECT_EQ(IndexOnDisk().getChild(0)["name"].toString(), "Before");
}

TEST_F(PatchPoolItems, TheMissingEffectIconFollowsTheNameButStaysClearOfTheRightEdge)
{
    Drop({ PatchFile(sources, "short.vptc", "Amp") });
    Drop({ PatchFile(sources, "long.vptc", "Wide Names") });
    // Uses another effect id than the default 0x02000044 of the first two, so it is the item that
    // must show no icon.
    Drop({ PatchFile(sources, "fits.vptc", "Fits", 0x02000046) });
    ASSERT_TRUE(ConnectAndLoad());
    // The pedal knows the first patches' module but does not hold it.
    auto* module = controller.fxInfo.effects.CreateVfm("POOL_ICON.VF2", 100, nullptr);
    {
        // The lock covers just the changes to the shared effect and is released before the refresh
        // reads the flags.
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        module->id = 0x02000044;
        module->deviceStatus = VfmEffect::kDeleted;
    }
    Pool().getRootItem()->refreshDeviceFlags();
    ASSERT_TRUE(Item(0)->hasMissingFx());
    ASSERT_TRUE(Item(1)->hasMissingFx());
    ASSERT_FALSE(Item(2)->hasMissingFx());

    // Where the icon's own pixels lie when it is drawn as the item draws it, at the origin.
    const juce::Colour iconColour(247, 170, 103);
    // Gives the smallest rectangle around all pixels of exactly the icon's colour, or an empty one
    // if there are none. Matches at (3, 4) and (5, 9) would give x 3, y 4, width 3 and height 6.
    auto iconBox = [&](const juce::Image& image) {
        juce::Rectangle<int> box;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y) == iconColour)
                    box = box.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : box.getUnion({ x, y, 1, 1 });
        return box;
    };
    juce::Image alone(juce::Image::RGB, 40, 40, true);
    {
        juce::Graphics g(alone);
        g.fillAll(juce::Colour(41, 47, 57));
        g.drawImageTransformed(TW_IMAGE(PatchMissingFxIcon_png), juce::AffineTransform::scale(0.5f));
    }
    // The coloured pixels need not begin at the image's corner. This offset turns an expected
    // corner into an expected box: with an offset of (2, 3), an icon placed at (70, 5) would be
    // found at (72, 8).
    const auto offset = iconBox(alone).getPosition();
    ASSERT_FALSE(iconBox(alone).isEmpty());

    const auto font = TonewrightLookAndFeel::GetAppFont(18.0f, juce::Font::bold);
    struct Case
    {
        const char* what;
        int item;
        int width;
        int iconX; // where the icon's top-left corner goes
    };
    // The icon goes 12 pixels beyond the name's width unless that brings it too near the edge; at
    // a width of 90 it is held at 90 - 20 = 70.
    const Case cases[] = {
        { "after a short name", 0, 240, font.getStringWidth("Amp") + 12 },
        { "after a long name in a wide row", 1, 240, font.getStringWidth("Wide Names") + 12 },
        { "a long name in a narrow row: 20 pixels from the edge", 1, 90, 70 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto box = iconBox(Painted(*Item(c.item), c.width));
        ASSERT_FALSE(box.isEmpty());
        EXPECT_EQ(box.getPosition(), offset + juce::Point<int>(c.iconX, 5));
        // An equal size shows that the icon is neither cut off nor partly covered, which the
        // position alone would not.
        EXPECT_EQ(box.withZeroOrigin(), iconBox(alone).withZeroOrigin());
    }
    EXPECT_TRUE(iconBox(Painted(*Item(2))).isEmpty());
}

TEST_F(PatchPoolItems, EditedTextsThePatchCannotHoldChangeNeitherFileNorNodeAndTheUserIsTold)
{
    // A patch file whose comment chunk states more bytes than the file holds: it reads, but
    // the edited comment cannot be put in its place.
    PatchFixture::Fields fields;
    fields.flags = 2;
    fields.mask = 1;
    fields.name = "NoMemo";
    fields.slotIds = { 0x02000044, 1, 0, 0, 0, 0, 0, 0, 0 };
    PatchFixture::Bytes records;
    // Only the first id is greater than 1, so the first record gets 1 as its leading argument and
    // the other eight get 0.
    for (uint32_t id : fields.slotIds)
        records += PatchFixture::unitRecord(id > 1 ? 1 : 0, id, { 7, 8, 9 });
    // The TXE1 chunk comes last, so its stated size of 64 runs past the end of the file and not
    // into another chunk.
    fields.chunks = PatchFixture::chunk("EDTB", records)
                    + PatchFixture::chunk("PRM2", PatchFixture::pack(std::vector<uint32_t>(26, 0), TOTAL_COMP_BIT_TABLE_GEN2, 32))
                    + PatchFixture::chunk("TXE1", PatchFixture::padded("memo"), 64);
    const auto bytes = PatchFixture::build(fields);
    const auto source = sources.getChildFile("nomemo.vptc");
    ASSERT_TRUE(sources.createDirectory());
    ASSERT_TRUE(source.replaceWithData(bytes.data(), bytes.size()));
    Drop({ source });
    // Confirms that the patch is read despite the bad size, so the later failure comes from the
    // edit and not from the import.
    ASSERT_EQ(Names(Root()), (juce::StringArray { "NoMemo" }));
    const auto file = PatchPoolComponent::getPoolDirectory().getChildFile(Root().getChild(0)["filename"].toString());
    juce::MemoryBlock before;
    ASSERT_TRUE(file.loadFileAsData(before));
    const auto indexBefore = IndexOnDisk().createCopy();
    // Drops the import's own undo step, so that canUndo at the end can only report one left by the
    // failed edit.
    PatchPageComponent::ForgetSharedUndoHistory();

    Item(0)->showPropertiesWindow();
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    auto* dialog = dynamic_cast<PatchPropertiesComponent*>(ModalDialog()->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    // The name alone could be stored, but it is entered together with the comment that cannot;
    // neither may be applied.
    dialog->getNameEditor().setText("Renamed");
    dialog->getCommentEditor().setText("A comment");
    dialog->getOkButton().triggerClick();
    // The properties dialog is itself modal, so the wait also checks the window's name to tell the
    // error message from it.
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; }));

    juce::MemoryBlock after;
    ASSERT_TRUE(file.loadFileAsData(after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Root().getChild(0)["name"].toString(), "NoMemo");
    EXPECT_TRUE(IndexOnDisk().isEquivalentTo(indexBefore));
    EXPECT_FALSE(PatchPageComponent::SharedUndoManager()->canUndo());
}
