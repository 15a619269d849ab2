// The Patch page and its device patch list: row colours, the buttons and their swap, Backup
// All, exports of rows, name and comment edits with undo, the properties dialog, the
// context menu on stale rows, reorders, pool and file drops with their feedback, and
// disconnects in the middle of these.

#include "MessageFit.h"
#include "PatchPageSupport.h"
#include "TableFit.h"

#include "PatchLibrary/PatchPropertiesComponent.h"
#include "PatchLibrary/SavePatchDialog.h"
#include "Shell/TWDialogComponent.h"
#include "Utils/ParsingUtils.h"
#include "Utils/PoolIndex.h"

#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// 2024-03-05 14:07:09.250 local time.
juce::Time FixedTime()
{
    return juce::Time(2024, 2, 5, 14, 7, 9, 250, true);
}

juce::MouseEvent Click(juce::Component& on, juce::ModifierKeys mods = {})
{
    const juce::Point<float> at(10.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &on, &on, now, at, now, 1, false);
}

juce::Colour Light(int index)
{
    static const juce::Colour colours[] = { { 112, 142, 194 }, { 140, 126, 194 }, { 166, 118, 194 } };
    return colours[index];
}

juce::Colour Dark(int index)
{
    static const juce::Colour colours[] = { { 99, 120, 155 }, { 123, 113, 159 }, { 138, 105, 157 } };
    return colours[index];
}

const juce::Colour kOrange(246, 171, 109);
} // namespace

class PatchPage : public PatchPageTestBase
{
protected:
    // Slot k of the pedal holds a patch named names[k]; the rest keep their patches.
    void NamePedalPatches(const std::vector<std::string>& names)
    {
        pedal.Area<PatchArea>().Change([&](PedalPatches& p) {
            for (size_t k = 0; k < names.size() && k < p.memory.size(); ++k)
            {
                auto block = PatchTestBlocks::Vec(PatchTestBlocks::Make(names[k], "memo", 0x02000044, 0));
                block.resize(p.memory[k].size(), 0);
                p.memory[k] = block;
            }
        });
    }

    // The colour of the pixel at (x, y) of the row as the list paints its background.
    juce::Colour RowPixel(PatchListComponent& list, int row, int x, int y, bool selected = false)
    {
        juce::Image image(juce::Image::ARGB, list.getWidth(), PatchListComponent::kRowHeight, true);
        juce::Graphics g(image);
        list.paintRowBackground(g, row, list.getWidth(), PatchListComponent::kRowHeight, selected);
        return image.getPixelAt(x, y);
    }

    juce::ValueTree PoolRoot() { return Page().getPool().getRootItem()->getNode(); }

    juce::File FileOf(const juce::ValueTree& node)
    {
        return PatchPoolComponent::getPoolDirectory().getChildFile(node["filename"].toString());
    }

    // Waits until the pedal's slots and the controller's list have settled after writes.
    bool WritesDone() { return Settled() && DispatchPending(); }
};

//==============================================================================
TEST_F(PatchPage, RowColoursFollowTheBankAndAPedalWithoutBanksUsesTheFirstPair)
{
    struct Case
    {
        int row;
        uint16_t perBank;
        juce::Colour expected;
    };
    const Case cases[] = {
        { 0, 10, Light(0) },  { 1, 10, Dark(0) },  { 8, 10, Light(0) }, { 9, 10, Dark(0) },
        { 10, 10, Light(1) }, { 19, 10, Dark(1) }, { 20, 10, Light(2) }, { 100, 10, Light(0) },
        { 0, 0, Light(0) },   { 13, 0, Dark(0) },  { 98, 0, Light(0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", " << c.perBank << " per bank");
        EXPECT_EQ(PatchListComponent::RowColour(c.row, c.perBank), c.expected);
    }

    // A pedal that reports no bank size (its patches read before) is drawn, not divided by.
    ASSERT_TRUE(ConnectPage());
    pedal.Area<PatchArea>().Change([](PedalPatches& p) { p.patchesPerBank = 0; });
    controller.ExecuteCommand(Describe(TWCommand::PatchInfo));
    ASSERT_EQ(controller.GetPatchInfo().patchesPerBank, 0);
    List().updateData();
    List().repaint();
    (void) Render(List());
    EXPECT_EQ(RowPixel(List(), 57, 20, 20), Dark(0));
    EXPECT_EQ(RowPixel(List(), 58, 20, 20), Light(0));
}

TEST_F(PatchPage, RowsShowThePedalsPatchesAndTheirMarks)
{
    ASSERT_TRUE(ConnectPage());
    const auto info = controller.GetPatchInfo();
    ASSERT_EQ(List().getRows().size(), info.patches.size());
    EXPECT_EQ(List().getRows()[5].name, info.patches[5].name);
    EXPECT_EQ(List().getRows()[5].comment, info.patches[5].memo);
    // The comment cell of an odd row is darker; an even row's is left to the table.
    const auto& header = List().getHeader();
    const int commentX = header.getColumnPosition(header.getIndexOfColumnId(PatchListComponent::kCommentColumn, true)).getX() + 10;
    EXPECT_EQ(RowPixel(List(), 1, commentX, 50), juce::Colour(33, 38, 45));
    EXPECT_EQ(RowPixel(List(), 2, commentX, 50).getAlpha(), 0);
    // A selected row is framed.
    EXPECT_EQ(RowPixel(List(), 2, 0, 10, true), kOrange);

    // Disconnected: no rows, and the state is drawn over the list.
    controller.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return List().getNumRows() == 0; }));
}

// The list's columns fill its rows' visible width, no more, once the pedal's patches give
// it its vertical scroll bar, and once they are gone and the bar with them.
TEST_F(PatchPage, TheListsColumnsFillTheRowsVisibleWidth)
{
    Page().setVisible(true);
    ASSERT_TRUE(ConnectPage());
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(List().getViewport()->getVerticalScrollBar().isVisible());
    EXPECT_TRUE(ColumnsFitTheRows(List())) << "with the patches";

    controller.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return List().getNumRows() == 0; }));
    ASSERT_TRUE(DispatchPending());
    ASSERT_FALSE(List().getViewport()->getVerticalScrollBar().isVisible());
    EXPECT_TRUE(ColumnsFitTheRows(List())) << "without them";
}

TEST_F(PatchPage, ButtonsFollowTheConnection)
{
    struct Step
    {
        const char* what;
        std::function<bool()> act;
        bool enabled;
    };
    const Step steps[] = {
        { "before a pedal connects", [] { return true; }, false },
        { "connected", [this] { return ConnectPage(); }, true },
        { "disconnected", [this] { controller.Disconnect(); return WaitFor([&] { return controller.GetState() == Disconnected; }); }, false },
    };
    Page();
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act());
        EXPECT_TRUE(WaitFor([&] { return Page().getBackupAllButton().isEnabled() == step.enabled; }));
        EXPECT_EQ(Page().getRestoreAllButton().isEnabled(), step.enabled);
    }
}

TEST_F(PatchPage, ABackupGroupSelectedInTheFocusedPoolSwapsBackupForRestore)
{
    ASSERT_TRUE(ConnectPage());
    juce::Component window;
    window.setSize(1280, 700);
    window.addToDesktop(0);
    window.setVisible(true);
    window.addAndMakeVisible(Page());
    Page().backupAll();
    auto& pool = Page().getPool();
    pool.getTreeView().grabKeyboardFocus();
    pool.getRootItem()->getSubItem(0)->setSelected(true, true);
    ASSERT_TRUE(WaitFor([&] { return Page().getRestoreAllButton().isVisible(); }));
    EXPECT_FALSE(Page().getBackupAllButton().isVisible());
    EXPECT_TRUE(Page().getRestoreLeftArrow().isVisible());
    EXPECT_FALSE(Page().getBackupLeftArrow().isVisible());

    // A click into the device list takes the focus from the pool.
    List().grabKeyboardFocus();
    ASSERT_TRUE(WaitFor([&] { return Page().getBackupAllButton().isVisible(); }));
    EXPECT_FALSE(Page().getRestoreAllButton().isVisible());
    window.removeChildComponent(&Page());
}

TEST_F(PatchPage, NarrowingTheWindowKeepsThePoolBetweenItsLimits)
{
    for (int width : { 1600, 1280, 700, 400 })
    {
        SCOPED_TRACE(width);
        Page().setSize(width, 700);
        const int poolWidth = Page().getPool().getWidth();
        EXPECT_GE(poolWidth, 256);
        EXPECT_LE(poolWidth, 360);
        // The button sits under the bar.
        const auto bar = Page().getResizerBar().getBounds();
        EXPECT_EQ(Page().getBackupAllButton().getBounds(), juce::Rectangle<int>(bar.getX() - 57, bar.getBottom() + 8, 114, 23));
    }
}

//==============================================================================
TEST_F(PatchPage, BackupAllSavesEveryPatchOfThePedalAsABackupGroup)
{
    PatchPoolComponent::SetClock(FixedTime);
    ASSERT_TRUE(ConnectPage());
    Page().backupAll();
    EXPECT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_EQ(PoolRoot().getNumChildren(), 1);
    const auto group = PoolRoot().getChild(0);
    EXPECT_EQ(static_cast<int>(group["isBackup"]), 1);
    EXPECT_TRUE(group["name"].toString().startsWith("Backup_"));
    EXPECT_TRUE(group["name"].toString().endsWith("_20240305_14_07"));
    ASSERT_EQ(group.getNumChildren(), 100);
    const auto memory = Memory();
    for (int k : { 0, 1, 50, 99 })
        EXPECT_EQ(Slot(FileOf(group.getChild(k))), memory[static_cast<size_t>(k)]) << "slot " << k;
    // The index on disk holds the group.
    const auto onDisk = PoolIndex::Load(PatchPoolComponent::getIndexFile(), PatchPoolComponent::kRootType).tree;
    EXPECT_TRUE(onDisk.isEquivalentTo(PoolRoot()));
}

// Restore writes a backup's k-th patch into slot k, so a backup with a patch missing would
// shift every later one: a patch that cannot be written ends Backup All without a group.
TEST_F(PatchPage, BackupAllWithAPatchThatCannotBeWrittenMakesNoGroupAndNamesThePatch)
{
    PatchPoolComponent::SetClock(FixedTime);
    NamePedalPatches({ "Lead", "Clean", "Crunch", "Broken" });
    ASSERT_TRUE(ConnectPage());
    const auto poolFolder = PatchPoolComponent::getPoolDirectory();
    // The file Broken would be written to is a link to a folder that does not exist: it
    // counts as free, and no write through it can succeed, not even as root.
    const auto trap = poolFolder.getChildFile("Broken-" + juce::String(FixedTime().toMilliseconds()) + ".vptc");
    ASSERT_TRUE(home.folder().getChildFile("missing").getChildFile("x.vptc").createSymbolicLink(trap, false));
    const auto filesBefore = poolFolder.findChildFiles(juce::File::findFiles, false, "*.vptc").size();

    Page().backupAll();
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; }));
    EXPECT_TRUE(MessageOf(ModalDialog()).contains("Broken")) << MessageOf(ModalDialog());
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE(WaitFor(NoWindowLeft));

    EXPECT_EQ(PoolRoot().getNumChildren(), 0);
    EXPECT_EQ(poolFolder.findChildFiles(juce::File::findFiles, false, "*.vptc").size(), filesBefore)
        << "the patches written before Broken are gone again";
    const auto onDisk = PoolIndex::Load(PatchPoolComponent::getIndexFile(), PatchPoolComponent::kRootType).tree;
    EXPECT_FALSE(onDisk.isValid() && onDisk.getNumChildren() > 0) << onDisk.toXmlString();
}

TEST_F(PatchPage, ADisconnectDuringBackupAllLeavesAWholeGroupOrAnEmptyOne)
{
    ASSERT_TRUE(ConnectPage());
    std::thread unplug([this] { controller.Disconnect(); });
    Page().backupAll();
    unplug.join();
    EXPECT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_EQ(PoolRoot().getNumChildren(), 1);
    const int n = PoolRoot().getChild(0).getNumChildren();
    EXPECT_TRUE(n == 0 || n == 100) << n;
    for (const auto& patch : PoolRoot().getChild(0))
        EXPECT_TRUE(FileOf(patch).existsAsFile());
}

//==============================================================================
TEST_F(PatchPage, ExportedRowsHoldThePedalsBytesAndStayInTheExportFolder)
{
    PatchPoolComponent::SetClock(FixedTime);
    NamePedalPatches({ "Lead", "Clean", "../x", "a/b", "..", "/" });
    ASSERT_TRUE(ConnectPage());
    const auto exportFolder = PatchPoolComponent::getExportDirectory();
    const auto memory = Memory();

    // No row: nothing to carry.
    List().deselectAllRows();
    EXPECT_EQ(Page().exportSelectedRows(), juce::File());

    // One row: one file named after the patch.
    SelectRows(List(), { 1 });
    const auto one = Page().exportSelectedRows();
    EXPECT_EQ(one, exportFolder.getChildFile("Clean.vptc"));
    EXPECT_EQ(Slot(one), memory[1]);
    // Again: the next free name.
    EXPECT_EQ(Page().exportSelectedRows(), exportFolder.getChildFile("Clean2.vptc"));

    // Two rows: a group folder with numbered files.
    SelectRows(List(), { 0, 1 });
    const auto group = Page().exportSelectedRows();
    EXPECT_EQ(group, exportFolder.getChildFile("New Patch Group 20240305 14-07-09"));
    EXPECT_EQ(Slot(group.getChildFile("1 - Lead.vptc")), memory[0]);
    EXPECT_EQ(Slot(group.getChildFile("2 - Clean.vptc")), memory[1]);

    // Names that look like paths stay plain file names in the folder.
    for (int row : { 2, 3, 4, 5 })
    {
        SCOPED_TRACE(row);
        SelectRows(List(), { row });
        const auto file = Page().exportSelectedRows();
        ASSERT_NE(file, juce::File());
        EXPECT_EQ(file.getParentDirectory(), exportFolder);
        EXPECT_EQ(Slot(file), memory[static_cast<size_t>(row)]);
    }
    SelectRows(List(), { 2, 3, 4 });
    const auto odd = Page().exportSelectedRows();
    ASSERT_NE(odd, juce::File());
    EXPECT_EQ(odd.findChildFiles(juce::File::findFiles, false).size(), 3);
    for (const auto& file : odd.findChildFiles(juce::File::findFiles, true))
        EXPECT_EQ(file.getParentDirectory(), odd);
    EXPECT_FALSE(PatchPoolComponent::getPoolDirectory().getChildFile("x.vptc").exists());
}

TEST_F(PatchPage, RowsDroppedOnThePoolAreSavedAsCopiesAndNotAfterADisconnect)
{
    NamePedalPatches({ "Lead", "Clean" });
    ASSERT_TRUE(ConnectPage());
    SelectRows(List(), { 0, 1 });
    auto* root = Page().getPool().getRootItem();
    const auto rowsDrag = Details(PatchPoolComponent::smDragSourceListRowsName, &List(), {});
    ASSERT_TRUE(root->isInterestedInDragSource(rowsDrag));
    root->itemDropped(rowsDrag, 0);
    ASSERT_EQ(PoolRoot().getNumChildren(), 1);
    const auto group = PoolRoot().getChild(0);
    ASSERT_EQ(group.getNumChildren(), 2);
    EXPECT_EQ(group.getChild(0)["name"].toString(), "Lead");
    EXPECT_EQ(Slot(FileOf(group.getChild(1))), Memory()[1]);

    controller.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return controller.GetState() == Disconnected; }));
    root->itemDropped(rowsDrag, 0);
    EXPECT_EQ(PoolRoot().getNumChildren(), 1);
}

// Device rows dropped between the patches of an open group go into that group there, onto
// a closed group's row just before it, whatever is selected in the pool.
TEST_F(PatchPage, RowsDroppedOnThePoolLandWhereThePointerPutThem)
{
    NamePedalPatches({ "A", "B", "C" });
    ASSERT_TRUE(ConnectPage());
    auto& pool = Page().getPool();
    auto& tree = pool.getTreeView();
    const auto rowsDrag = Details(PatchPoolComponent::smDragSourceListRowsName, &List(), {});
    const auto layout = [&] {
        juce::StringArray parts;
        for (const auto& child : PoolRoot())
        {
            juce::StringArray inside;
            for (const auto& patch : child)
                inside.add(patch["name"].toString());
            parts.add(child.hasType(PatchPoolComponent::kGroupType) ? "[" + inside.joinIntoString(" ") + "]"
                                                                    : child["name"].toString());
        }
        return parts.joinIntoString(" ");
    };
    // A loose patch, an open group and a closed group.
    SelectRows(List(), { 0 });
    pool.getRootItem()->itemDropped(rowsDrag, -1);
    SelectRows(List(), { 0, 1 });
    pool.getRootItem()->itemDropped(rowsDrag, -1);
    pool.getRootItem()->itemDropped(rowsDrag, -1);
    ASSERT_EQ(layout(), juce::String("A [A B] [A B]"));
    // Items are rebuilt when their nodes change: each is looked up when it is needed.
    const auto last = [&] { return pool.getRootItem()->getSubItem(pool.getRootItem()->getNumSubItems() - 1); };
    pool.getRootItem()->getSubItem(1)->setOpen(true);
    last()->setOpen(false);
    pool.getRootItem()->getSubItem(0)->setSelected(true, true);

    // The point `fraction` of the way down the row of `item`, once the tree shows it there.
    const auto pointOf = [&](juce::TreeViewItem* item, float fraction) {
        juce::Point<int> at;
        EXPECT_TRUE(WaitFor([&] {
            const auto row = item->getItemPosition(true);
            at = { row.getX() + 30, row.getY() + juce::roundToInt(fraction * (float) item->getItemHeight()) };
            return row.getHeight() > 0 && tree.getItemAt(at.y) == item;
        }));
        return at;
    };
    SelectRows(List(), { 2 });
    tree.itemDropped(Details(PatchPoolComponent::smDragSourceListRowsName, &List(), pointOf(pool.getRootItem()->getSubItem(1)->getSubItem(1), 0.1f)));
    EXPECT_EQ(layout(), juce::String("A [A C B] [A B]"));
    tree.itemDropped(Details(PatchPoolComponent::smDragSourceListRowsName, &List(), pointOf(last(), 0.5f)));
    EXPECT_EQ(layout(), juce::String("A [A C B] C [A B]"));
}

//==============================================================================
TEST_F(PatchPage, NameAndCommentEditsInPageModeWriteTheWholePatchAndUndo)
{
    struct Case
    {
        int column;
        int row;
        const char* text;
    };
    const Case cases[] = { { PatchListComponent::kNameColumn, 6, "Renamed" },
                           { PatchListComponent::kCommentColumn, 7, "New words\nsecond line" } };
    ASSERT_TRUE(ConnectPage());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.column);
        const auto before = Memory();
        List().setText(c.column, c.row, c.text);
        ASSERT_TRUE(WaitFor([&] { return Memory()[static_cast<size_t>(c.row)] != before[static_cast<size_t>(c.row)]; }));
        ASSERT_TRUE(WritesDone());
        controller.loadPatches();
        const auto patch = controller.GetPatchInfo().patches[static_cast<size_t>(c.row)];
        EXPECT_EQ(c.column == PatchListComponent::kNameColumn ? patch.name : patch.memo, c.text);
        // The other field is kept.
        EXPECT_EQ(c.column == PatchListComponent::kNameColumn ? patch.memo : patch.name,
                  c.column == PatchListComponent::kNameColumn ? List().getRows()[static_cast<size_t>(c.row)].comment
                                                              : List().getRows()[static_cast<size_t>(c.row)].name);

        List().patchListMenuSelection(3, c.row);
        ASSERT_TRUE(WaitFor([&] { return Memory() == before; }));
    }
}

TEST_F(PatchPage, ANameEditThenACommentEditKeepBoth)
{
    ASSERT_TRUE(ConnectPage());
    List().setText(PatchListComponent::kNameColumn, 3, "First");
    List().setText(PatchListComponent::kCommentColumn, 3, "Second");
    // What the pedal stores, read from its memory (a reload could race the queued writes).
    DevicePatch patch;
    EXPECT_TRUE(WaitFor([&] {
        const auto bytes = Memory()[3];
        juce::MemoryBlock block(bytes.data(), bytes.size());
        patch = DevicePatch();
        return ParsingUtils::ParsePatchData(block, patch) && patch.name == "First" && patch.memo == "Second";
    })) << patch.name << " / " << patch.memo;
}

TEST_F(PatchPage, AnEditorModeNameEditSendsTheNameAloneAndUndoes)
{
    ASSERT_TRUE(ConnectPage());
    editorList = std::make_unique<PatchListComponent>(true, &controller);
    editorList->updateData();
    const auto oldName = controller.GetPatchInfo().patches[4].name;
    editorList->setText(PatchListComponent::kNameColumn, 4, "Lead");
    ASSERT_TRUE(Settled());
    auto nameInEditBuffer = [&] { return ParsingUtils::ReadString(pedal.Area<PatchArea>().Get().editBuffer.data() + 26, 10); };
    EXPECT_EQ(nameInEditBuffer(), "Lead      ");
    EXPECT_EQ(Dumps(), 0u);

    PatchPageComponent::SharedUndoManager()->undo();
    ASSERT_TRUE(Settled());
    auto padded = oldName;
    padded.resize(10, ' ');
    EXPECT_EQ(nameInEditBuffer(), padded);
}

TEST_F(PatchPage, PropertiesOkWithoutChangeWritesNothingAndAChangeUndoesAlone)
{
    ASSERT_TRUE(ConnectPage());
    const auto before = Memory();
    List().setText(PatchListComponent::kNameColumn, 2, "Earlier");
    // The write is queued: wait until the pedal has it.
    ASSERT_TRUE(WaitFor([&] { return Memory()[2] != before[2]; }));
    ASSERT_TRUE(WritesDone());
    const auto afterRename = Memory();
    pedal.Transcript().Clear();

    auto properties = [&]() -> PatchPropertiesComponent* {
        List().cellClicked(5, PatchListComponent::kNameColumn, Click(List()));
        List().patchListMenuSelection(4, 5);
        if (!WaitFor([] { return ModalDialog() != nullptr; }))
            return nullptr;
        return dynamic_cast<PatchPropertiesComponent*>(ModalDialog()->getContentComponent());
    };

    // OK without a change.
    auto* dialog = properties();
    ASSERT_NE(dialog, nullptr);
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(Dumps(), 0u);

    // A changed name: its own transaction.
    dialog = properties();
    ASSERT_NE(dialog, nullptr);
    dialog->getNameEditor().setText("Props");
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(WaitFor([&] { return Memory()[5] != afterRename[5]; }));
    ASSERT_TRUE(WritesDone());
    List().patchListMenuSelection(3, 5);
    ASSERT_TRUE(WaitFor([&] { return Memory() == afterRename; }));
    EXPECT_EQ(controller.GetPatchInfo().patches[2].name, "Earlier");
}

TEST_F(PatchPage, MenuCommandsOnRowsTheListNoLongerHoldsDoNothing)
{
    ASSERT_TRUE(ConnectPage());
    List().cellClicked(5, PatchListComponent::kNameColumn, Click(List()));
    SelectRows(List(), { 5 });
    controller.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return controller.GetState() == Disconnected; }));
    ASSERT_TRUE(DispatchPending());
    for (int id : { 1, 2, 4 })
    {
        SCOPED_TRACE(id);
        List().patchListMenuSelection(id, 5);
        ASSERT_TRUE(DispatchPending());
        EXPECT_EQ(ModalDialog(), nullptr);
        EXPECT_EQ(PoolRoot().getNumChildren(), 0);
    }
    // The menu's own states.
    const auto menu = List().createContextMenu();
    juce::PopupMenu::MenuItemIterator items(menu);
    std::vector<bool> enabled;
    while (items.next())
        enabled.push_back(items.getItem().isEnabled);
    EXPECT_EQ(enabled, (std::vector<bool> { true, false, false, true }));
}

//==============================================================================
TEST_F(PatchPage, EditorSelectionWithEditsCancelledDiscardsThemAndStillSelects)
{
    ASSERT_TRUE(ConnectPage());
    editorList = std::make_unique<PatchListComponent>(true, &controller);
    editorList->updateData();
    int asked = -2;
    SavePatchDialog::SetRunner([&](int row) {
        asked = row;
        return false;
    });
    editorList->selectRow(3);
    ASSERT_TRUE(WaitFor([&] { return controller.GetPatchInfo().selected == 3; }, 10s));
    ASSERT_TRUE(Settled());
    // No edits: no offer.
    EXPECT_EQ(asked, -2);

    // An edit as the editor makes one: the selected entry differs from the unedited copy.
    controller.EnterEditorPage();
    ASSERT_TRUE(Settled());
    DevicePatch edited;
    ASSERT_TRUE(controller.GetPatchCopy(3, edited));
    edited.name = "Edited";
    ASSERT_TRUE(controller.StorePatchEntry(3, edited));
    ASSERT_TRUE(controller.IsPatchEdited());
    editorList->selectRow(6);
    EXPECT_EQ(asked, 3);
    // The edits are thrown away, and the clicked patch is still selected.
    EXPECT_TRUE(WaitFor([&] { return controller.GetPatchInfo().patches[3].name != "Edited"; }));
    ASSERT_TRUE(WaitFor([&] { return controller.GetPatchInfo().selected == 6; }, 10s));
}

//==============================================================================
TEST_F(PatchPage, ReorderOfTheExamplesAndItsUndo)
{
    struct Case
    {
        std::vector<int> selected;
        int insertAt;
        std::vector<int> order;
    };
    const Case cases[] = {
        { { 1, 3 }, 5, { 0, 2, 4, 1, 3 } },
        { { 3, 4 }, 0, { 3, 4, 0, 1, 2 } },
        { { 1, 2 }, 1, { 0, 1, 2, 3, 4 } },
        { { 1, 2 }, 3, { 0, 1, 2, 3, 4 } },
        { { 0 }, 5, { 1, 2, 3, 4, 0 } },
        { { 4 }, 0, { 4, 0, 1, 2, 3 } },
        { { 1, 3 }, -1, {} },
        { { 1, 3 }, 6, {} },
    };
    for (const auto& c : cases)
    {
        juce::SparseSet<int> selected;
        for (int row : c.selected)
            selected.addRange({ row, row + 1 });
        EXPECT_EQ(PatchListComponent::ReorderedRows(5, selected, c.insertAt), c.order) << "at " << c.insertAt;
    }

    // On the pedal: rows 1 and 3 dropped below row 4; only moved slots are written, and
    // undo writes the same slots back.
    ASSERT_TRUE(ConnectPage());
    const auto before = Memory();
    SelectRows(List(), { 1, 3 });
    ASSERT_TRUE(Settled());
    pedal.Transcript().Clear();
    const auto details = Details(PatchPoolComponent::smDragSourceListRowsName, &List(), Boundary(List(), 5));
    ASSERT_TRUE(List().isInterestedInDragSource(details));
    List().itemDragEnter(details);
    EXPECT_EQ(List().getInsertIndex(), 5);
    List().itemDropped(details);
    const std::vector<int> order = { 0, 2, 4, 1, 3 };
    ASSERT_TRUE(WaitFor([&] {
        const auto now = Memory();
        for (size_t k = 0; k < order.size(); ++k)
            if (now[k] != before[static_cast<size_t>(order[k])])
                return false;
        return true;
    }));
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(Dumps(), 4u);
    EXPECT_FALSE(List().isDragActive());
    EXPECT_EQ(List().getNumSelectedRows(), 0);

    pedal.Transcript().Clear();
    List().patchListMenuSelection(3, 0);
    ASSERT_TRUE(WaitFor([&] { return Memory() == before; }));
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(Dumps(), 4u);
}

TEST_F(PatchPage, DropsWithoutAPositionOrAfterADisconnectWriteNothing)
{
    ASSERT_TRUE(ConnectPage());
    const auto before = Memory();
    SelectRows(List(), { 1, 3 });
    // Outside the list's width: no position.
    auto outside = Details(PatchPoolComponent::smDragSourceListRowsName, &List(), { List().getWidth() + 5, 100 });
    List().itemDragEnter(outside);
    EXPECT_EQ(List().getInsertIndex(), -1);
    List().itemDropped(outside);

    // A disconnect during the drag.
    SelectRows(List(), { 1, 3 });
    ASSERT_TRUE(Settled());
    pedal.Transcript().Clear();
    const auto details = Details(PatchPoolComponent::smDragSourceListRowsName, &List(), Boundary(List(), 5));
    List().itemDragEnter(details);
    controller.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return controller.GetState() == Disconnected; }));
    EXPECT_FALSE(List().isInterestedInDragSource(details));
    List().itemDropped(details);
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(Memory(), before);
    EXPECT_EQ(Dumps(), 0u);
    EXPECT_FALSE(List().isDragActive());
}

TEST_F(PatchPage, DropFeedbackMarksTheLineOrTheSlotsToBeWritten)
{
    ASSERT_TRUE(ConnectPage());
    SelectRows(List(), { 7 });
    struct Case
    {
        const char* what;
        int files; // 0: rows being reordered
        int boundary;
        std::vector<int> framed;
        int topLineRow;
        int bottomLineRow;
    };
    const Case cases[] = {
        { "rows above the first", 0, 0, {}, 0, -1 },
        { "rows at 3", 0, 3, {}, -1, 2 },
        { "three files at 5", 3, 5, { 4, 5, 6 }, -1, -1 },
        { "two files at 0", 2, 0, { 0 }, -1, -1 },
    };
    const int width = List().getWidth();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto at = Boundary(List(), c.boundary);
        if (c.files == 0)
            List().itemDragEnter(Details(PatchPoolComponent::smDragSourceListRowsName, &List(), at));
        else
        {
            juce::StringArray files;
            for (int k = 0; k < c.files; ++k)
                files.add(sources.getChildFile(juce::String(k) + ".vptc").getFullPathName());
            List().fileDragEnter(files, at.x, at.y);
        }
        ASSERT_EQ(List().getInsertIndex(), c.boundary);
        for (int row = 0; row < 8; ++row)
        {
            SCOPED_TRACE(row);
            const bool framed = std::find(c.framed.begin(), c.framed.end(), row) != c.framed.end();
            // The frame's left edge lies on the row's number cell, which is never orange.
            EXPECT_EQ(RowPixel(List(), row, 0, 20) == kOrange, framed);
            EXPECT_EQ(RowPixel(List(), row, width / 2, 0) == kOrange, framed || row == c.topLineRow);
            EXPECT_EQ(RowPixel(List(), row, width / 2, PatchListComponent::kRowHeight - 2) == kOrange,
                      row == c.bottomLineRow);
        }
        List().itemDragExit(Details({}, nullptr, {}));
        EXPECT_FALSE(List().isDragActive());
    }
}

TEST_F(PatchPage, PoolItemsDroppedOnTheListFillTheSlotsUnderTheLine)
{
    ASSERT_TRUE(ConnectPage());
    auto& pool = Page().getPool();
    std::vector<juce::File> files;
    juce::StringArray paths;
    for (const char* name : { "P1", "P2", "P3" })
    {
        files.push_back(PatchFile(sources, juce::String(name) + ".vptc", name, 0x02000044));
        paths.add(files.back().getFullPathName());
    }
    pool.getRootItem()->filesDropped(paths, 0);
    auto* group = pool.getRootItem()->getSubItem(0);
    group->setOpen(true);
    for (int k = 0; k < 3; ++k)
        group->getSubItem(k)->setSelected(true, false);
    ASSERT_EQ(pool.getNumSelectedItems(), 3);

    const auto before = Memory();
    // At index 0 nothing is written.
    auto top = Details(PatchPoolComponent::smDragSourceItemName, &pool, Boundary(List(), 0));
    ASSERT_TRUE(List().isInterestedInDragSource(top));
    List().itemDragEnter(top);
    EXPECT_EQ(List().getDragCount(), 3);
    List().itemDropped(top);
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(Memory(), before);

    auto at5 = Details(PatchPoolComponent::smDragSourceItemName, &pool, Boundary(List(), 5));
    List().itemDragEnter(at5);
    List().itemDropped(at5);
    ASSERT_TRUE(WaitFor([&] { return Memory()[6] == Slot(files[2]); }));
    EXPECT_EQ(Memory()[4], Slot(files[0]));
    EXPECT_EQ(Memory()[5], Slot(files[1]));
    EXPECT_EQ(Memory()[3], before[3]);
    EXPECT_EQ(Memory()[7], before[7]);

    // An incompatible pool patch is refused.
    EXPECT_FALSE(List().isInterestedInDragSource(Details(PatchPoolComponent::smDragSourceIncompatibleName, &pool, {})));
}

TEST_F(PatchPage, DroppedFilesGoIntoTheSlotsFromTheLine)
{
    struct Case
    {
        int boundary;
        int files;
        std::vector<int> slots;
    };
    const Case cases[] = {
        { 0, 2, { 0, 1 } },
        { 1, 2, { 0, 1 } },
        { 2, 2, { 1, 2 } },
        { 99, 5, { 98, 99 } },
    };
    ASSERT_TRUE(ConnectPage());
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "at " << c.boundary);
        const auto before = Memory();
        juce::StringArray paths;
        std::vector<juce::File> files;
        for (int k = 0; k < c.files; ++k)
        {
            const auto name = "F" + std::to_string(round) + "_" + std::to_string(k);
            files.push_back(PatchFile(sources, juce::String(name) + ".vptc", name, 0x02000044));
            paths.add(files.back().getFullPathName());
        }
        ++round;
        // The last rows are scrolled into view.
        List().getViewport()->setViewPosition(0, 0);
        juce::Point<int> at;
        if (c.boundary < 10)
            at = Boundary(List(), c.boundary);
        else
        {
            List().scrollToEnsureRowIsOnscreen(99);
            const auto rowArea = List().getRowPosition(c.boundary - 1, true);
            at = { 200, rowArea.getBottom() + 3 };
        }
        ASSERT_TRUE(List().isInterestedInFileDrag(paths));
        List().fileDragEnter(paths, at.x, at.y);
        ASSERT_EQ(List().getInsertIndex(), c.boundary);
        List().filesDropped(paths, at.x, at.y);
        ASSERT_TRUE(List().isImportRunning());
        ASSERT_TRUE(WaitFor([&] { return !List().isImportRunning(); }, 10s));
        ASSERT_TRUE(WaitFor(NoWindowLeft));
        // A late notice of the previous round's undo may end the import before its write.
        EXPECT_TRUE(WaitFor([&] {
            const auto written = Memory();
            for (size_t k = 0; k < c.slots.size(); ++k)
                if (written[static_cast<size_t>(c.slots[k])] != Slot(files[k]))
                    return false;
            return true;
        }));
        ASSERT_TRUE(WritesDone());
        const auto now = Memory();
        for (size_t k = 0; k < c.slots.size(); ++k)
            EXPECT_EQ(now[static_cast<size_t>(c.slots[k])], Slot(files[k])) << "slot " << c.slots[k];
        int changed = 0;
        for (size_t k = 0; k < now.size(); ++k)
            changed += now[k] != before[k] ? 1 : 0;
        EXPECT_EQ(changed, static_cast<int>(c.slots.size()));

        // "Undo" writes the slots' previous patches back.
        List().patchListMenuSelection(3, 0);
        ASSERT_TRUE(WaitFor([&] { return Memory() == before; }));
        ASSERT_TRUE(WritesDone());
    }
}

TEST_F(PatchPage, FileDragsAreRefusedWithOtherFilesUnconnectedOrInEditorMode)
{
    const juce::StringArray patches { "/tmp/a.vptc", "/tmp/B.VPTC" };
    const juce::StringArray mixed { "/tmp/a.vptc", "/tmp/b.wav" };
    ASSERT_TRUE(ConnectPage());
    editorList = std::make_unique<PatchListComponent>(true, &controller);
    EXPECT_TRUE(List().isInterestedInFileDrag(patches));
    EXPECT_TRUE(List().isInterestedInFileDrag({}));
    EXPECT_FALSE(List().isInterestedInFileDrag(mixed));
    EXPECT_FALSE(editorList->isInterestedInFileDrag(patches));
    EXPECT_FALSE(editorList->isInterestedInDragSource(Details(PatchPoolComponent::smDragSourceItemName, &Page().getPool(), {})));
    EXPECT_TRUE(editorList->getDragSourceDescription({}).isVoid());
    // A file list without patches shows nothing.
    List().filesDropped({}, 200, 100);
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr);
    EXPECT_FALSE(List().isImportRunning());

    controller.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return controller.GetState() == Disconnected; }));
    EXPECT_FALSE(List().isInterestedInFileDrag(patches));
}

TEST_F(PatchPage, AFailingImportWriteStillClosesItsDialogAndSaysSo)
{
    EngineTest::ScopedTimings shortTimeout { WithShortCommandTimeout() };
    struct Case
    {
        const char* what;
        bool unplug;
    };
    const Case cases[] = { { "the pedal refuses the write", false }, { "the pedal goes away", true } };
    controller.Initialize();
    Page();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!controller.IsConnected())
        {
            pedal.Plug();
            ASSERT_TRUE(WaitFor([&] { return controller.IsConnected(); }, 10s));
        }
        pedal.ClearScripts();
        ASSERT_TRUE(Load());
        List().updateData();
        ASSERT_EQ(List().getNumRows(), 100);
        const auto file = PatchFile(sources, "drop.vptc", "Drop");
        if (!c.unplug)
            pedal.Script(Messages::Patch_AdvancedDumpRep, Refusing(8, 1));
        else
        {
            PedalReaction lost;
            lost.drop = true;
            pedal.Script(Messages::Patch_AdvancedDumpRep, lost);
        }
        const auto at = Boundary(List(), 3);
        List().fileDragEnter({ file.getFullPathName() }, at.x, at.y);
        List().filesDropped({ file.getFullPathName() }, at.x, at.y);
        ASSERT_TRUE(List().isImportRunning());
        if (c.unplug)
        {
            ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 5s, 0).has_value());
            pedal.Unplug();
        }
        ASSERT_TRUE(WaitFor([&] { return !List().isImportRunning(); }, 20s));
        // Two messages say so, in either order, and the second may be asked for only once
        // the first is open: the import's end, and the controller's list of the writes it
        // did not make, whose last request times out about when the import gives up.
        juce::StringArray said;
        while (said.size() < 2)
        {
            ASSERT_TRUE(WaitFor([&] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; }));
            juce::Component::SafePointer<juce::DialogWindow> open(ModalDialog());
            const auto text = MessageOf(open.getComponent()).upToFirstOccurrenceOf("\n", false, false);
            ASSERT_TRUE(said.addIfNotAlreadyThere(text)) << text;
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            ASSERT_TRUE(WaitFor([&] { return open == nullptr; }));
        }
        said.sort(false);
        EXPECT_EQ(said.joinIntoString("|"),
                  "The patches could not be written to the pedal.|These patches were not written to the pedal:");
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

//==============================================================================
// At quit the page goes while it is still in the window, after the user may have clicked a
// patch's name (the keyboard focus is on its cell) or begun to rename it (the focus is in
// its open editor), on a scrolled list whose rows therefore have accessibility handlers.
// The list, the rows' model, goes whole, and the unfinished name never reaches the pedal.
TEST_F(PatchPage, ThePageCanGoFromItsWindowWithTheFocusOnAPatchName)
{
    struct Case
    {
        const char* what;
        bool editing;
    };
    ASSERT_TRUE(ConnectPage());
    for (const auto& c : { Case { "a clicked name cell", false }, Case { "an open name editor", true } })
    {
        SCOPED_TRACE(c.what);
        if (page == nullptr)
        {
            juce::MessageManager::callAsync([this] { List().updateData(); });
            ASSERT_TRUE(DispatchPending());
            ASSERT_EQ(List().getNumRows(), 100);
        }
        const auto before = controller.GetPatchInfo().patches[60].name;
        juce::Component window;
        window.setSize(1280, 700);
        window.addToDesktop(0);
        window.setVisible(true);
        window.addAndMakeVisible(Page());
        List().getViewport()->setViewPosition(0, 56 * PatchListComponent::kRowHeight + 25);
        List().selectRow(60);
        auto* name = dynamic_cast<juce::Label*>(List().getCellComponent(PatchListComponent::kNameColumn, 60));
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(WaitFor([name] {
            name->grabKeyboardFocus();
            return name->hasKeyboardFocus(false);
        }));
        if (c.editing)
        {
            name->showEditor();
            auto* editor = name->getCurrentTextEditor();
            ASSERT_NE(editor, nullptr);
            editor->selectAll();
            editor->insertTextAtCaret("Quit Test");
            ASSERT_TRUE(editor->hasKeyboardFocus(false));
        }
        page.reset();
        EXPECT_TRUE(WritesDone());
        EXPECT_EQ(controller.GetPatchInfo().patches[60].name, before);
    }
}

TEST_F(PatchPage, NameCellsTakeTenNameCharactersAndCommentCellsBreakLinesOnReturn)
{
    ASSERT_TRUE(ConnectPage());
    // On screen: an edit whose cell loses the keyboard focus ends.
    juce::Component window;
    window.setSize(1280, 700);
    window.addToDesktop(0);
    window.setVisible(true);
    window.addAndMakeVisible(Page());
    auto* name = dynamic_cast<EditableLabelCellComponent*>(List().getCellComponent(PatchListComponent::kNameColumn, 1));
    auto* comment = dynamic_cast<EditableLabelCellComponent*>(List().getCellComponent(PatchListComponent::kCommentColumn, 1));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(comment, nullptr);

    name->showEditor();
    auto* nameEditor = name->getCurrentTextEditor();
    ASSERT_NE(nameEditor, nullptr);
    nameEditor->selectAll();
    nameEditor->insertTextAtCaret("Ab*c|DEFGHIJKLM");
    EXPECT_EQ(nameEditor->getText(), "AbcDEFGHIJ");
    // The editor hands Return on through a message.
    nameEditor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(DispatchPending());
    EXPECT_FALSE(name->isBeingEdited());
    EXPECT_TRUE(WaitFor([&] { return controller.GetPatchInfo().patches[1].name == "AbcDEFGHIJ"; }));

    comment->showEditor();
    auto* commentEditor = comment->getCurrentTextEditor();
    ASSERT_NE(commentEditor, nullptr);
    EXPECT_TRUE(commentEditor->isMultiLine());
    commentEditor->selectAll();
    commentEditor->insertTextAtCaret("one");
    commentEditor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(DispatchPending());
    ASSERT_EQ(comment->getCurrentTextEditor(), commentEditor);
    commentEditor->insertTextAtCaret("two");
    EXPECT_TRUE(comment->isBeingEdited());
    EXPECT_EQ(commentEditor->getText(), "one\ntwo");
    // With text highlighted Return does nothing.
    commentEditor->setHighlightedRegion({ 0, 3 });
    commentEditor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(DispatchPending());
    ASSERT_EQ(comment->getCurrentTextEditor(), commentEditor);
    EXPECT_EQ(commentEditor->getText(), "one\ntwo");
    // Its 200 characters.
    commentEditor->moveCaretToEnd();
    commentEditor->insertTextAtCaret(juce::String::repeatedString("x", 300));
    EXPECT_EQ(commentEditor->getTotalNumChars(), 200);
    comment->hideEditor(true);
    window.removeChildComponent(&Page());
}

TEST_F(PatchPage, EditorModeTakesOneKeyPerTwoSecondsUntilTheEditorDataArrives)
{
    ASSERT_TRUE(ConnectPage());
    // The throttle's clock moves only when the test moves it, and the pedal keeps the editor
    // data of a selected patch until the test lets it go: neither a slow machine nor an
    // early answer can let a key through or hold one back.
    EngineTest::ManualClock clock;
    EngineTest::ScopedTimings patient { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    editorList = std::make_unique<PatchListComponent>(true, &controller);
    editorList->setSize(800, 600);
    editorList->updateData();
    editorList->selectRow(0);
    // Row 0's own editor data has come before the keys.
    ASSERT_TRUE(Settled() && DispatchPending());
    const auto holdEditorData = [this] {
        PedalReaction held;
        held.hold = true;
        held.times = 1;
        pedal.Script(Messages::FX_EditPatchDumpReq, held);
        pedal.Transcript().Clear();
    };
    // The pedal has the request for the data and holds its answer.
    const auto editorDataAsked = [this] {
        return pedal.Transcript().WaitFor(Messages::FX_EditPatchDumpReq, std::chrono::seconds(60)).has_value()
               && pedal.WaitUntilIdle(std::chrono::seconds(60));
    };
    const juce::KeyPress down(juce::KeyPress::downKey);

    holdEditorData();
    EXPECT_TRUE(editorList->keyPressed(down));
    EXPECT_EQ(editorList->getSelectedRow(), 1);
    ASSERT_TRUE(editorDataAsked());
    // Too soon, right after it and just before two seconds: consumed, nothing moves.
    EXPECT_TRUE(editorList->keyPressed(down));
    EXPECT_EQ(editorList->getSelectedRow(), 1);
    clock.Advance(PatchListComponent::kEditorKeyIntervalMs - 1);
    EXPECT_TRUE(editorList->keyPressed(down));
    EXPECT_EQ(editorList->getSelectedRow(), 1);

    // The editor's data came: the next key is taken at once, with the clock still short of
    // two seconds.
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    EXPECT_TRUE(WaitFor([&] {
        editorList->keyPressed(down);
        return editorList->getSelectedRow() == 2;
    }));
    ASSERT_TRUE(Settled() && DispatchPending());

    // Row 3's data is held: the key after it waits out its two seconds.
    holdEditorData();
    EXPECT_TRUE(editorList->keyPressed(down));
    EXPECT_EQ(editorList->getSelectedRow(), 3);
    ASSERT_TRUE(editorDataAsked());
    EXPECT_TRUE(editorList->keyPressed(down));
    EXPECT_EQ(editorList->getSelectedRow(), 3);
    clock.Advance(PatchListComponent::kEditorKeyIntervalMs);
    EXPECT_TRUE(editorList->keyPressed(down));
    EXPECT_EQ(editorList->getSelectedRow(), 4);
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(Settled());
}

// Patch writes the pedal did not take, many at once: the message names the first ten, each
// whole on a line of the window with its comma, counts the rest, and shows all of it above
// its OK button, in either language.
TEST_F(PatchPage, ManyPatchesNotWrittenAreNamedAndTheRestCounted)
{
    ASSERT_TRUE(ConnectPage());
    std::vector<std::string> patches;
    juce::StringArray names;
    for (int i = 1; i <= 120; ++i)
    {
        patches.push_back("Patch Number " + std::to_string(i));
        names.add(juce::String(patches.back()));
    }
    for (const juce::String language : { "en", "ja" })
    {
        SCOPED_TRACE(language);
        if (language == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        List().PatchWritesNotMade(patches, false);
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        const auto message = MessageOf(ModalDialog());
        const auto intro = TRANS("These patches were not written to the pedal:") + "\n";
        EXPECT_EQ(message.replace(",\n", ", "), intro + names.joinIntoString(", ", 0, 10) + ", "
                                                    + MessageText::LeftOut(110) + "\n\n"
                                                    + TRANS("The list shows what the pedal holds."));
        for (const auto& entry : MessageFit::EntriesOf(message, intro.length(), false))
            EXPECT_EQ(MessageFit::OnOneLine(message, entry.place), "") << entry.text;
        EXPECT_EQ(MessageFit::TextUnderTheButton(*ModalDialog(), message), "");
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}
