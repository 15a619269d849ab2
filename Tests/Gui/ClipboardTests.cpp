// The patch-clip clipboard on a controller connected to the virtual pedal: the rows and
// their index file "Clips.db" kept in step through add, rename, delete and reorder; clip
// files dropped from outside; bad index files set aside; names from the index that would
// leave the folder; a current clip index left behind by deletions; the row texts.

#include "DialogHelpers.h"
#include "GuiFixture.h"
#include "HostileNames.h"
#include "OversizeFiles.h"
#include "SpecialFiles.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "Device/ClipFile.h"
#include "Device/TonewrightDevice.h"
#include "Editor/ClipboardComponent.h"
#include "Utils/ClipIndex.h"
#include "Utils/PoolIndex.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// A clip file written byte by byte in the pedal's clip layout: support flags and mask, a
// 10-byte name, the unit records and the effect ids.
juce::MemoryBlock ClipBytes(const std::string& name, const std::vector<uint32_t>& ids)
{
    // With n ids the file takes 32 + n * (recordSize + 4) bytes: 31 before the unit records, one
    // count byte after them, then 4 per id. One id gives 36 + recordSize, and the size tests cut
    // or pad from that.
    const size_t recordSize = ClipFile::kUnitRecordSize;
    juce::MemoryOutputStream out;
    out.writeInt(0xFF);       // support flags
    out.writeInt64(0xFFFF);   // support mask
    // The field starts zeroed and takes at most 10 characters, so a shorter name is padded with
    // zeros and one of 10 or more has no terminator.
    char field[10] = {};
    std::memcpy(field, name.data(), std::min<size_t>(10, name.size()));
    out.write(field, 10);
    // The unit count is stored twice, here and again before the ids. Both copies are single bytes,
    // so a list handed to this helper must stay below 256 ids.
    out.writeByte(static_cast<char>(ids.size()));
    out.writeInt(0);
    out.writeInt(static_cast<int>(ids.size() * recordSize));
    for (size_t i = 0; i < ids.size() * recordSize; ++i)
        out.writeByte(static_cast<char>(i));
    out.writeByte(static_cast<char>(ids.size()));
    for (const auto id : ids)
        out.writeInt(static_cast<int>(id));
    return out.getMemoryBlock();
}

juce::File Clips()
{
    return ClipboardComponent::getClipsDirectory();
}

juce::File WriteClip(const juce::String& fileName, const std::string& name, const std::vector<uint32_t>& ids)
{
    // Some tests delete the whole folder or write a clip before any component exists, so the
    // folder cannot be taken for granted. The helper leaves the index untouched: a clip written
    // here gets a row only through add() or an index written separately.
    Clips().createDirectory();
    const auto file = Clips().getChildFile(fileName);
    const auto bytes = ClipBytes(name, ids);
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    return file;
}

// The file names "Clips.db" lists, in order.
std::vector<juce::String> IndexedFiles()
{
    // This reads the file on disk, while RowFiles() reads the component's tree in memory.
    // Comparing the two is how the tests show that the list and its index are in step.
    juce::MemoryBlock data;
    ClipboardComponent::getIndexFile().loadFileAsData(data);
    const auto tree = PoolIndex::Parse(data.getData(), data.getSize(), "root");
    std::vector<juce::String> names;
    for (const auto& child : tree)
        names.push_back(child["filename"].toString());
    return names;
}

// The raw bytes of the index, for showing that its content did not change. A rewrite with
// identical content would compare equal, so tests that care whether a write happened delete the
// index first and look for it afterwards.
juce::MemoryBlock IndexBytes()
{
    juce::MemoryBlock data;
    ClipboardComponent::getIndexFile().loadFileAsData(data);
    return data;
}

void WriteIndex(const juce::ValueTree& tree)
{
    Clips().createDirectory();
    // A juce::FileOutputStream opened on an existing file starts at its end. Without the rewind
    // and the truncation the new tree would follow the old one, or leave a tail of it behind. The
    // stream flushes when it goes out of scope.
    juce::FileOutputStream out(ClipboardComponent::getIndexFile());
    out.setPosition(0);
    out.truncate();
    tree.writeToStream(out);
}

// Builds an index without looking at any clip file, so it can name files that are absent or lie
// elsewhere. The usage is 1 whatever the clip really holds.
juce::ValueTree IndexOf(const std::vector<juce::String>& files)
{
    juce::ValueTree root("root");
    for (const auto& name : files)
        root.appendChild(juce::ValueTree("ClipboardItem", { { "filename", name }, { "usage", 1 } }), nullptr);
    return root;
}

// Marks a folder immutable while it lives, where the file system and the user allow it: no
// entry may then be created, renamed or removed in it, not even by root. A read-only mode
// alone does not stop root, and CI runs as root.
class ImmutableFolder
{
public:
    // Failure is silent: if the folder does not open, or the flags cannot be read or set, nothing
    // is changed and the object does nothing. A test must therefore probe whether the folder
    // really refuses writes before it relies on that.
    explicit ImmutableFolder(const juce::File& folder)
        : fd(::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY))
    {
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            // The flags are kept as found, so the destructor puts back exactly these and does not
            // merely clear the immutable bit.
            original = flags;
            flags |= FS_IMMUTABLE_FL;
            set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }

    ~ImmutableFolder()
    {
        // The flags go back through the same descriptor, so this has to come before the close.
        // Until it has run, the folder's entries cannot be removed, which would also stop any
        // later clean-up of the folder.
        if (set)
            ::ioctl(fd, FS_IOC_SETFLAGS, &original);
        if (fd >= 0)
            ::close(fd);
    }

    // A copy would restore the flags and close the same descriptor a second time.
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

private:
    int fd;
    int original = 0;
    bool set = false;
};

// Builds a single click without a drag, for handing straight to the component's handlers. Its
// position is always the origin, because the row and column are separate arguments of those
// handlers; only the modifier keys vary.
juce::MouseEvent Click(juce::Component& component, juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent(source, {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

// Fixture for a clipboard component on a controller joined to a virtual pedal. Connect() and
// Open() are separate, so a test chooses the order: the index is read on opening even without a
// pedal, while the clip records need the connection. Tests then call the component's handlers
// directly and compare three views: the tree in memory, the records read from the clips, and the
// index on disk.
class Clipboard : public GuiTest
{
protected:
    void TearDown() override
    {
        // Windows still open from a failed or finished test are cancelled and waited for while the
        // component is alive, so that their callbacks do not run after it is gone.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        clipboard.reset();
    }

    void Connect()
    {
        controller.Initialize();
        // A fatal failure here leaves only Connect(); the calling test carries on with its next
        // line.
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
    }

    void Open()
    {
        // Opening again replaces the previous component, but the new one is built before the old
        // one is destroyed. Tests that need the old one gone first reset the pointer themselves.
        clipboard = std::make_unique<ClipboardComponent>(&controller);
        clipboard->setSize(409, 400);
    }

    // Adds a clip as the Editor page does: the file is written first, then taken in.
    void AddClip(const juce::String& fileName, const std::string& name, const std::vector<uint32_t>& ids = { 7 })
    {
        clipboard->add(WriteClip(fileName, name, ids));
    }

    std::vector<juce::String> RowFiles()
    {
        std::vector<juce::String> names;
        for (const auto& child : clipboard->getIndexTree())
            names.push_back(child["filename"].toString());
        return names;
    }

    // These names come from the clip files, not from the index, so a row whose clip was not read
    // shows up as an empty string.
    std::vector<std::string> RowNames()
    {
        std::vector<std::string> names;
        for (const auto& record : clipboard->getRecords())
            names.push_back(record.name);
        return names;
    }

    // Makes the row the current clip, the one the getters ending in ForSelectedItem answer for.
    // Reorder() relies on the list's own row selection instead, set with selectRow().
    void SelectClip(int row) { clipboard->cellClicked(row, 1, Click(*clipboard)); }

    // A reorder as the list's own drag ends: the dragged row selected, the drop over the
    // upper half of `insertAt` (or below the last row).
    void Reorder(int source, int insertAt)
    {
        // The drop takes its source from the selected row, so the selection has to come before the
        // drag events.
        clipboard->selectRow(source);
        const int rows = clipboard->getNumRows();
        const auto area = clipboard->getRowPosition(std::min(insertAt, rows - 1), true);
        // Five pixels below a row's top edge is in its upper half and means "insert before it".
        // With 3 rows and insertAt 3, the row looked up is the last one (index 2), and the point 5
        // pixels above its bottom edge means "insert after it".
        const int y = insertAt < rows ? area.getY() + 5 : area.getBottom() - 5;
        const juce::DragAndDropTarget::SourceDetails details("ClipboardItem", clipboard.get(), { 100, y });
        ASSERT_TRUE(clipboard->isInterestedInDragSource(details));
        // Entering sets the insert index that the drop then uses, so the drop must follow it. The
        // check in between shows that the pixel arithmetic hit the intended gap.
        clipboard->itemDragEnter(details);
        ASSERT_EQ(clipboard->getInsertIndex(), insertAt);
        clipboard->itemDropped(details);
    }

    // The order of these members matters. The timings are in place before the controller is built,
    // the pedal exists before its ports are handed over, and the clipboard, which holds a pointer
    // to the controller, comes last and so is destroyed first.
    EngineTest::ScopedTimings timings { FastControllerTimings() };
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
    std::unique_ptr<ClipboardComponent> clipboard;
};

TEST_F(Clipboard, AddedClipsAreRowsAndIndexEntriesWithTheirUnitCount)
{
    Connect();
    Open();
    AddClip("A.vpcd", "Alpha", { 7 });
    AddClip("B.vpcd", "Beta", { 7, 8, 1 });
    EXPECT_EQ(RowFiles(), (std::vector<juce::String> { "A.vpcd", "B.vpcd" }));
    EXPECT_EQ(IndexedFiles(), RowFiles());
    EXPECT_EQ(RowNames(), (std::vector<std::string> { "Alpha", "Beta" }));
    // The usage entry is the number of units in the clip: the second clip has the ids 7, 8 and 1,
    // hence 3.
    EXPECT_EQ(static_cast<int>(clipboard->getIndexTree().getChild(1)["usage"]), 3);

    SelectClip(1);
    EXPECT_EQ(clipboard->getFileForSelectedItem(), "B.vpcd");
    EXPECT_EQ(clipboard->getNameForSelectedItem(), "Beta");
    EXPECT_EQ(clipboard->getUsageCountForSelectedItem(), 3);
}

TEST_F(Clipboard, ReorderMovesRowsAndRewritesTheIndex)
{
    // insertAt counts gaps in the list as it was before the move. A row moved down therefore ends
    // one place earlier: 0 to 3 takes A out and puts it at index 2, giving B, C, A. For the same
    // reason 1 to 2 leaves B where it was.
    struct Case
    {
        int source;
        int insertAt;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        { 2, 0, { "C", "A", "B" } }, // the third row to the top
        { 1, 1, { "A", "B", "C" } }, // onto its own index
        { 1, 2, { "A", "B", "C" } }, // onto its index + 1
        { 0, 3, { "B", "C", "A" } }, // below the last row
    };
    Connect();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.insertAt);
        // Each case needs an empty folder before Open(), or the index of the previous case would
        // bring its rows along.
        Clips().deleteRecursively();
        Open();
        AddClip("A.vpcd", "A");
        AddClip("B.vpcd", "B");
        AddClip("C.vpcd", "C");
        // With the index gone, whatever is found after the drop must have been written by it. This
        // matters for the two cases that keep the order, where an old index would look just like a
        // new one.
        ClipboardComponent::getIndexFile().deleteFile();
        Reorder(c.source, c.insertAt);
        EXPECT_EQ(RowNames(), c.order);
        std::vector<juce::String> files;
        for (const auto& name : c.order)
            files.push_back(juce::String(name) + ".vpcd");
        EXPECT_EQ(RowFiles(), files);
        EXPECT_EQ(IndexedFiles(), files) << "the index is rewritten on every drop";
        EXPECT_EQ(clipboard->getInsertIndex(), -1);
        EXPECT_EQ(clipboard->getNumSelectedRows(), 0);
    }
}

TEST_F(Clipboard, RenameRewritesTheClipFileAndLeavesTheIndexAlone)
{
    Connect();
    Open();
    AddClip("A.vpcd", "Alpha");
    // The index stores file names and unit counts but no clip names, so a rename has nothing to
    // change in it. The clip also keeps its file name, here A.vpcd.
    const auto indexBefore = IndexBytes();

    clipboard->cellDoubleClicked(0, 2, Click(*clipboard));
    auto& label = clipboard->getRenameLabel();
    ASSERT_TRUE(label.isVisible());
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    // Selecting everything first makes the insertion replace "Alpha". The star and the quote are
    // filtered out, leaving "CrunchLead Long", and the limit of 10 characters cuts that to
    // "CrunchLead".
    editor->selectAll();
    editor->insertTextAtCaret("Crunch*\"Lead Long"); // as typed: allowed characters, 10 at most
    EXPECT_EQ(editor->getText(), "CrunchLead");
    // The argument asks whether to discard the text, so false commits the edit and true would drop
    // it.
    label.hideEditor(false);
    EXPECT_FALSE(label.isVisible());

    EXPECT_EQ(RowNames(), std::vector<std::string> { "CrunchLead" });
    ClipboardData reread;
    ASSERT_TRUE(controller.ReadClipboardFile(Clips().getChildFile("A.vpcd"), reread));
    EXPECT_EQ(reread.name, "CrunchLead");
    EXPECT_EQ(IndexBytes(), indexBefore);
}

// A clip that did not read keeps a dimmed row whose name can still be edited; the edit
// must not write the empty record over the user's file.
TEST_F(Clipboard, ARenameOfAClipThatWasNotReadKeepsItsBytes)
{
    const auto good = ClipBytes("Good", { 7 });
    juce::MemoryBlock padded = good;
    // The added bytes are zeros after a complete clip, so the start of the file is sound and its
    // size, one byte over the limit, is the reason to refuse it.
    padded.setSize(ClipFile::kMaxFileSize + 1, true);
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "junk", juce::MemoryBlock("not a clip at all", 17) },
        { "cut short", juce::MemoryBlock(good.getData(), good.getSize() - 2) },
        { "larger than any clip", padded },
    };
    Connect();
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE(what);
        Clips().deleteRecursively();
        Clips().createDirectory();
        const auto file = Clips().getChildFile("Junk.vpcd");
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        WriteIndex(IndexOf({ "Junk.vpcd" }));
        Open();
        // The controller connected before this component was opened, so the test asks for the
        // reading itself instead of waiting for a connection to set it off.
        clipboard->updateImages();
        ASSERT_EQ(clipboard->getNumRows(), 1);
        ASSERT_TRUE(clipboard->getRecords()[0].effectIds.empty()) << "not read";

        // The arguments are the column id and then the row, the reverse of cellDoubleClicked().
        // Column 2 holds the name.
        clipboard->setText(2, 0, "Renamed");
        juce::MemoryBlock after;
        ASSERT_TRUE(file.loadFileAsData(after));
        EXPECT_EQ(after, bytes);
        EXPECT_EQ(RowNames(), std::vector<std::string> { "" }) << "the row keeps showing what was read";
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; })) << "the user is told";
        // The message must be gone before the next case, or that case would find this dialog and
        // pass without showing its own.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
        clipboard.reset();
    }
}

// An index that cannot be read stays where it is and is not written over; one larger than
// any index is set aside unread.
TEST_F(Clipboard, AnIndexThatFailsToReadStaysAndAnOversizeOneIsSetAside)
{
    // The test never connects, since reading the index on opening needs no pedal. The clip itself
    // is a good one, so when it is added later, only the state of the index can keep it from being
    // recorded.
    const auto clip = WriteClip("A.vpcd", "A", { 7 });
    const auto index = ClipboardComponent::getIndexFile();
    ASSERT_TRUE(MakeFailingFile(index));
    Open();
    EXPECT_EQ(clipboard->getNumRows(), 0);
    EXPECT_TRUE(index.isSymbolicLink()) << "left in place";
    EXPECT_FALSE(Clips().getChildFile("Clips-unreadable.db").exists());
    EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; })) << "the user is told";
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    // Adding a clip normally saves the index. After a failed read that would replace entries the
    // program never saw, so the link must still be there afterwards.
    clipboard->add(clip);
    EXPECT_TRUE(index.isSymbolicLink()) << "and not written over";
    clipboard.reset();
    // Removes the failing link so that the second half can put a regular file in its place.
    index.deleteFile();

    juce::MemoryOutputStream good;
    IndexOf({ "A.vpcd" }).writeToStream(good);
    auto padded = good.getMemoryBlock();
    // Zeros are added behind a complete tree, one byte past the limit. A reader without the size
    // check could still find a usable tree at the front, so an empty list shows that the check was
    // made.
    padded.setSize(ClipIndex::kMaxIndexSize + 1, true);
    ASSERT_TRUE(index.replaceWithData(padded.getData(), padded.getSize()));
    Open();
    EXPECT_EQ(clipboard->getNumRows(), 0);
    juce::MemoryBlock kept;
    ASSERT_TRUE(Clips().getChildFile("Clips-unreadable.db").loadFileAsData(kept));
    EXPECT_EQ(kept, padded);
    EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
}

// The index is read up to its own limit: a well-formed index that one large property
// makes a byte too long is set aside unread, and one exactly at the limit is read.
TEST_F(Clipboard, AWellFormedIndexIsReadUpToItsLimitAndNoFurther)
{
    WriteClip("A.vpcd", "A", { 7 });
    const auto index = ClipboardComponent::getIndexFile();
    // Returns an index of exactly the requested size. It measures one index with a padding length
    // near the limit and takes the difference as overhead, then pads with what is left. If
    // everything but the padding took 90 bytes, a total of T would need T - 90 characters.
    auto sized = [](size_t total) {
        auto tree = IndexOf({ "A.vpcd" });
        // The property's text grows the file byte for byte at this size.
        auto bytesWith = [&tree](size_t length) {
            tree.setProperty("padding", juce::String::repeatedString("x", static_cast<int>(length)), nullptr);
            juce::MemoryOutputStream out;
            tree.writeToStream(out);
            return out.getMemoryBlock();
        };
        // The guess has to be near the final length, because JUCE stores a length in a varying
        // number of bytes. A small guess could give an overhead that is too low for the real size.
        const size_t guess = ClipIndex::kMaxIndexSize - 1000;
        const auto overhead = bytesWith(guess).getSize() - guess;
        return bytesWith(total - overhead);
    };
    struct Case
    {
        size_t size;
        bool read;
    };
    for (const auto& c : { Case { ClipIndex::kMaxIndexSize, true }, Case { ClipIndex::kMaxIndexSize + 1, false } })
    {
        SCOPED_TRACE(c.size);
        const auto bytes = sized(c.size);
        ASSERT_EQ(bytes.getSize(), c.size);
        // JUCE itself can read both files, so the different outcomes can only come from the one
        // byte of size.
        ASSERT_TRUE(juce::ValueTree::readFromData(bytes.getData(), bytes.getSize()).isValid()) << "well formed";
        // Removes what an earlier case may have set aside, so the check below speaks for this case
        // alone.
        Clips().getChildFile("Clips-unreadable.db").deleteFile();
        ASSERT_TRUE(index.replaceWithData(bytes.getData(), bytes.getSize()));
        Open();
        EXPECT_EQ(clipboard->getNumRows(), c.read ? 1 : 0);
        EXPECT_EQ(Clips().getChildFile("Clips-unreadable.db").existsAsFile(), !c.read);
        if (!c.read)
        {
            EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; })) << "the user is told";
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            ASSERT_TRUE(WaitFor(NoWindowLeft));
        }
        clipboard.reset();
    }
}

TEST_F(Clipboard, TheRenameEditorCoversTheNameCellOfAScrolledList)
{
    Connect();
    Open();
    // Twelve rows are more than the 400-pixel component shows at once, so reaching row 10 has to
    // scroll the list while row 0 leaves it at the top.
    for (int i = 0; i < 12; ++i)
        AddClip("C" + juce::String(i) + ".vpcd", "Clip " + std::to_string(i));
    for (const int row : { 0, 10 })
    {
        SCOPED_TRACE(row);
        clipboard->scrollToEnsureRowIsOnscreen(row);
        ASSERT_EQ(clipboard->getVerticalPosition() > 0.0, row > 0) << "the list scrolled";
        // Where the row is drawn now, read from its own component.
        auto* rowComponent = clipboard->getComponentForRowNumber(row);
        ASSERT_NE(rowComponent, nullptr);
        // A row component's bounds are relative to its parent, which moves as the list scrolls.
        // Converting them into the list's own coordinates gives the place where the row is visible
        // now, the same space the label's bounds use.
        const auto rowArea = clipboard->getLocalArea(rowComponent->getParentComponent(), rowComponent->getBounds());
        auto& header = clipboard->getHeader();
        // Column positions are relative to the header, so the header's own x offset is added to
        // compare them with the label.
        const auto column = header.getColumnPosition(header.getIndexOfColumnId(2, true)).translated(header.getX(), 0);

        clipboard->cellDoubleClicked(row, 2, Click(*clipboard));
        auto& label = clipboard->getRenameLabel();
        ASSERT_TRUE(label.isVisible());
        // The label is one pixel narrower and one pixel lower than the cell, so it ends just short
        // of the cell's right and bottom edges.
        EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(column.getX(), rowArea.getY(), column.getWidth() - 1,
                                                           rowArea.getHeight() - 1));
        EXPECT_TRUE(clipboard->getViewport()->getBounds().contains(label.getBounds()));
        // Discards the text, so the clip keeps its name and the label is free for the next row.
        label.hideEditor(true);
    }
}

TEST_F(Clipboard, DeleteRemovesFileRowAndIndexEntry)
{
    Connect();
    Open();
    AddClip("A.vpcd", "A");
    AddClip("B.vpcd", "B");
    SelectClip(0);
    // The first argument is the menu's result and the second the row it was opened for: 1 deletes,
    // 0 means that nothing was chosen.
    clipboard->effectListMenuSelection(1, 0);
    EXPECT_FALSE(Clips().getChildFile("A.vpcd").exists());
    EXPECT_EQ(RowFiles(), std::vector<juce::String> { "B.vpcd" });
    EXPECT_EQ(IndexedFiles(), RowFiles());
    // Index 0 now refers to B, which moved up into the place of the deleted clip.
    EXPECT_EQ(clipboard->getCurrentClipIndex(), 0) << "deleting leaves the current index alone";

    clipboard->effectListMenuSelection(0, 0); // the menu dismissed
    EXPECT_EQ(clipboard->getNumRows(), 1);
}

TEST_F(Clipboard, ARightClickOpensTheDeleteMenu)
{
    Connect();
    Open();
    AddClip("A.vpcd", "A");
    clipboard->cellClicked(0, 2, Click(*clipboard, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(clipboard->getCurrentClipIndex(), 0);
    // The menu appears asynchronously. dismissAllActiveMenus() returns true only if a menu was
    // active, so waiting on it both proves that one opened and closes it.
    EXPECT_TRUE(WaitFor([] { return juce::PopupMenu::dismissAllActiveMenus(); })) << "a menu was open";
    // The dismissed menu's result arrives as a pending message. It has to be delivered before the
    // row count says anything about what a dismissal does.
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(clipboard->getNumRows(), 1) << "a dismissed menu deletes nothing";
}

TEST_F(Clipboard, OneClipFileDroppedFromOutsideLandsAtTheEnd)
{
    Connect();
    Open();
    AddClip("A.vpcd", "A");
    const auto outside = home.folder().getChildFile("Desktop");
    outside.createDirectory();
    const auto dropped = outside.getChildFile("My Clip.vpcd");
    const auto bytes = ClipBytes("Dropped", { 5 });
    ASSERT_TRUE(dropped.replaceWithData(bytes.getData(), bytes.getSize()));
    const auto other = outside.getChildFile("Other.txt");
    ASSERT_TRUE(other.replaceWithText("x"));

    // Interest depends on the number of files and the extension: two paths are refused even though
    // both name a valid clip, and so is a single text file.
    EXPECT_FALSE(clipboard->isInterestedInFileDrag({ dropped.getFullPathName(), dropped.getFullPathName() }));
    EXPECT_FALSE(clipboard->isInterestedInFileDrag({ other.getFullPathName() }));
    ASSERT_TRUE(clipboard->isInterestedInFileDrag({ dropped.getFullPathName() }));

    // The copy's name carries the time of the drop in milliseconds. Reading the clock just before
    // and just after gives the range that number must fall in.
    const auto before = juce::Time::currentTimeMillis();
    clipboard->fileDragEnter({ dropped.getFullPathName() }, 100, 60);
    clipboard->filesDropped({ dropped.getFullPathName() }, 100, 60); // over the first row: still appended
    const auto after = juce::Time::currentTimeMillis();

    ASSERT_EQ(clipboard->getNumRows(), 2);
    const auto name = RowFiles()[1];
    ASSERT_TRUE(name.startsWith("My Clip_") && name.endsWith(".vpcd")) << name;
    // Takes the part between the first underscore and the last dot, so "My Clip_123.vpcd" would
    // give "123". This works because the dropped file's own name has no underscore.
    const auto millis = name.fromFirstOccurrenceOf("_", false, false).upToLastOccurrenceOf(".", false, false);
    EXPECT_TRUE(millis.containsOnly("0123456789"));
    EXPECT_GE(millis.getLargeIntValue(), before);
    EXPECT_LE(millis.getLargeIntValue(), after);
    EXPECT_TRUE(Clips().getChildFile(name).existsAsFile());
    EXPECT_TRUE(dropped.existsAsFile()) << "the dropped file is copied, not moved";
    EXPECT_EQ(RowNames()[1], "Dropped");
    EXPECT_EQ(IndexedFiles(), RowFiles());
    EXPECT_EQ(clipboard->getInsertIndex(), -1);
}

TEST_F(Clipboard, ADroppedFileOfAnyNameIsCopiedIntoTheClipsFolder)
{
    Connect();
    Open();
    // A name wrongly used as a relative path would land in the working folder. Giving the test one
    // of its own lets the check at the end find any such stray file.
    const ScopedWorkingFolder work(home.folder().getChildFile("work"));
    const auto outside = home.folder().getChildFile("Desktop");
    ASSERT_TRUE(outside.createDirectory());
    // Counted after the set-up and before the first drop, so any later difference is an entry that
    // escaped into the home folder. The count covers only that folder's direct children.
    const auto homeEntries = home.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    const auto bytes = ClipBytes("Dropped", { 5 });
    for (const auto& [what, name] : HostileNames())
    {
        if (!CanNameAFile(name))
            continue;
        SCOPED_TRACE(what);
        const auto dropped = FileNamed(outside, name + ".vpcd");
        ASSERT_TRUE(dropped.replaceWithData(bytes.getData(), bytes.getSize()));
        const int before = clipboard->getNumRows();
        clipboard->filesDropped({ dropped.getFullPathName() }, 100, 60);
        ASSERT_EQ(clipboard->getNumRows(), before + 1);
        // Resolves the stored name by the folder's own rule. An empty File means that the name
        // would not stay inside, so the copy must both have an acceptable name and exist.
        const auto copy = PoolIndex::FileInFolder(Clips(), RowFiles().back());
        ASSERT_NE(copy, juce::File()) << RowFiles().back();
        EXPECT_TRUE(copy.existsAsFile());
    }
    EXPECT_EQ(IndexedFiles(), RowFiles());
    EXPECT_EQ(work.NumEntries(), 0);
    EXPECT_EQ(home.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), homeEntries);
}

// A clip file that is a FIFO, a device, a folder or cannot be read is refused at once: no
// row, nothing in the clips folder, and the window is not held (a FIFO's open would wait
// for a writer, /dev/zero would fill the disk).
TEST_F(Clipboard, SpecialFilesDroppedAsClipsAreRefusedWithoutHoldingTheWindow)
{
    Connect();
    Open();
    // 64 << 20 is 67,108,864 bytes, far more than a clip needs but a firm end for a copy from an
    // endless source.
    const FileSizeLimit limit(64 << 20);
    const auto outside = home.folder().getChildFile("Desktop");
    ASSERT_TRUE(outside.createDirectory());
    for (const auto& special : MakeSpecialWavs(home.folder().getChildFile("Special")))
    {
        SCOPED_TRACE(special.what);
        // The link gives each special file the clip extension. The drag is therefore accepted by
        // name, and the refusal has to come from looking at what is behind the link.
        const auto dropped = outside.getChildFile(special.file.getFileNameWithoutExtension() + ".vpcd");
        ASSERT_EQ(::symlink(special.file.getFullPathName().toRawUTF8(), dropped.getFullPathName().toRawUTF8()), 0);
        // Created before the drop and asked right after it, so it covers the time in which an open
        // or a read could block.
        const Watchdog watchdog("a clip drop: " + special.what,
                                special.isFifo ? std::vector<juce::File> { special.file } : std::vector<juce::File> {});
        ASSERT_TRUE(clipboard->isInterestedInFileDrag({ dropped.getFullPathName() }));
        clipboard->filesDropped({ dropped.getFullPathName() }, 100, 60);
        EXPECT_FALSE(watchdog.Fired());
        EXPECT_EQ(clipboard->getNumRows(), 0);
        EXPECT_EQ(Clips().getNumberOfChildFiles(juce::File::findFiles, "*.vpcd"), 0);
    }
    // After all the refusals an ordinary clip must still be taken, which shows that the component
    // was left usable and that no row remained from the others.
    const auto good = outside.getChildFile("Good.vpcd");
    const auto bytes = ClipBytes("Good", { 5 });
    ASSERT_TRUE(good.replaceWithData(bytes.getData(), bytes.getSize()));
    clipboard->filesDropped({ good.getFullPathName() }, 100, 60);
    EXPECT_EQ(RowNames(), (std::vector<std::string> { "Good" }));
}

TEST_F(Clipboard, AMissingIndexIsCreatedEmpty)
{
    // No index at all is the normal first start: it gives an empty list and an index file at once,
    // before any clip is added.
    Open();
    EXPECT_EQ(clipboard->getNumRows(), 0);
    EXPECT_TRUE(ClipboardComponent::getIndexFile().existsAsFile());
    EXPECT_TRUE(IndexedFiles().empty());
}

TEST_F(Clipboard, AnUnreadableIndexIsSetAsideAndTheClipsAreLeftAlone)
{
    static const char kGarbage[] = "\x07\xff\xfe not a tree at all";
    juce::MemoryOutputStream good;
    IndexOf({ "A.vpcd", "B.vpcd" }).writeToStream(good);
    juce::MemoryOutputStream otherRoot;
    juce::ValueTree("Patches").writeToStream(otherRoot);
    // The cases fail at different points: no bytes, a tree without its last 3 bytes, bytes that
    // are no tree, and a well-formed tree whose type is not "root".
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", {} },
        { "truncated", juce::MemoryBlock(good.getData(), good.getDataSize() - 3) },
        { "garbage", juce::MemoryBlock(kGarbage, sizeof(kGarbage) - 1) },
        { "another root", otherRoot.getMemoryBlock() },
    };
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE(what);
        // Also removes the file set aside by the previous case, so the one found below belongs to
        // this case.
        Clips().deleteRecursively();
        const auto clip = WriteClip("A.vpcd", "A", { 7 });
        const auto index = ClipboardComponent::getIndexFile();
        // (replaceWithData deletes the file for no bytes)
        ASSERT_TRUE(bytes.getSize() == 0 ? index.create().wasOk() : index.replaceWithData(bytes.getData(), bytes.getSize()));
        Open();
        EXPECT_EQ(clipboard->getNumRows(), 0);
        const auto aside = Clips().getChildFile("Clips-unreadable.db");
        ASSERT_TRUE(aside.existsAsFile());
        juce::MemoryBlock kept;
        aside.loadFileAsData(kept);
        EXPECT_EQ(kept, bytes);
        EXPECT_TRUE(clip.existsAsFile());
        EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; })) << "the user is told";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));

        // New clips go into a fresh index; the set-aside file stays.
        clipboard->add(clip);
        // The fresh index lists only the clip just added. Nothing is carried over from the file
        // set aside, although the truncated one had also named B.vpcd.
        EXPECT_EQ(IndexedFiles(), std::vector<juce::String> { "A.vpcd" });
        EXPECT_TRUE(aside.existsAsFile());
        clipboard.reset();
    }
}

TEST_F(Clipboard, IndexNamesOutsideTheFolderCountAsMissingFiles)
{
    const auto outside = home.folder().getChildFile("outside.vpcd");
    const auto bytes = ClipBytes("Outside", { 7 });
    ASSERT_TRUE(outside.replaceWithData(bytes.getData(), bytes.getSize()));
    Clips().createDirectory();
    // A real clip in the clips folder under the last part of "sub/x.vpcd". If the code only
    // stripped the path from a name, it would find and read this one, and the check for an empty
    // record would fail.
    ASSERT_TRUE(Clips().getChildFile("x.vpcd").replaceWithData(bytes.getData(), bytes.getSize()));
    const juce::String names[] = { "../outside.vpcd", outside.getFullPathName(), "sub/x.vpcd", ".." };
    Connect();
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        WriteIndex(IndexOf({ name }));
        Open();
        clipboard->updateImages();
        ASSERT_EQ(clipboard->getNumRows(), 1);
        EXPECT_TRUE(clipboard->getRecords()[0].effectIds.empty()) << "not read";
        EXPECT_FALSE(clipboard->getPictures()[0].isValid());
        // The row can still be made current, but its file name is reported as empty, so callers
        // never receive the path from the index.
        SelectClip(0);
        EXPECT_EQ(clipboard->getFileForSelectedItem(), "");

        clipboard->setText(2, 0, "Renamed");
        juce::MemoryBlock unchanged;
        outside.loadFileAsData(unchanged);
        EXPECT_EQ(unchanged, bytes) << "rename never writes outside";

        clipboard->effectListMenuSelection(1, 0);
        EXPECT_TRUE(outside.existsAsFile()) << "delete never removes a file elsewhere";
        EXPECT_EQ(clipboard->getNumRows(), 0) << "the row itself goes";
        clipboard.reset();
    }
}

TEST_F(Clipboard, AStaleCurrentIndexActsAsNoCurrentClip)
{
    Connect();
    Open();
    AddClip("A.vpcd", "A");
    AddClip("B.vpcd", "B");
    AddClip("C.vpcd", "C");
    SelectClip(2);
    // The higher row goes first, so that row 1 is still B when the second deletion names it. The
    // current index stays 2 while only row 0 is left.
    clipboard->effectListMenuSelection(1, 2);
    clipboard->effectListMenuSelection(1, 1);
    ASSERT_EQ(clipboard->getCurrentClipIndex(), 2);
    EXPECT_EQ(clipboard->getFileForSelectedItem(), "");
    EXPECT_EQ(clipboard->getNameForSelectedItem(), "");
    EXPECT_EQ(clipboard->getUsageCountForSelectedItem(), 0);
    EXPECT_FALSE(clipboard->isSelectedItemValid());
    EXPECT_EQ(clipboard->getTotalPowerUseForSelectedItem(), 0.0f);

    clipboard->effectListMenuSelection(1, 2); // the menu of a row that went meanwhile
    EXPECT_EQ(RowFiles(), std::vector<juce::String> { "A.vpcd" });
    EXPECT_TRUE(Clips().getChildFile("A.vpcd").existsAsFile());
}

TEST_F(Clipboard, ADropWithoutSourceRowOrWithABadInsertIndexChangesNothing)
{
    Connect();
    Open();
    AddClip("A.vpcd", "A");
    AddClip("B.vpcd", "B");
    // Removed so that its absence at the end proves that neither drop saved anything.
    ClipboardComponent::getIndexFile().deleteFile();
    const juce::DragAndDropTarget::SourceDetails details("ClipboardItem", clipboard.get(), { 100, 60 });

    // The first drop has a valid insert index but no source row. The second is the reverse: row 1
    // is selected, but leaving the list has cleared the insert index.
    clipboard->deselectAllRows();
    clipboard->itemDragEnter(details);
    clipboard->itemDropped(details); // no selected row

    clipboard->selectRow(1);
    clipboard->itemDragExit(details); // the insert index is -1 now
    clipboard->itemDropped(details);

    EXPECT_EQ(RowNames(), (std::vector<std::string> { "A", "B" }));
    EXPECT_FALSE(ClipboardComponent::getIndexFile().exists()) << "nothing written";
}

TEST_F(Clipboard, AFolderThatCannotBeWrittenKeepsTheOldIndex)
{
    Connect();
    Open();
    AddClip("A.vpcd", "A");
    AddClip("B.vpcd", "B");
    const auto before = IndexBytes();
    ASSERT_TRUE(Clips().setReadOnly(true, false));
    // Restores write access on every way out of the test, including the skip below. It is declared
    // before the immutable flag's object and so is destroyed after it, which is needed because an
    // immutable folder would refuse the change of mode.
    struct Writable
    {
        ~Writable() { Clips().setReadOnly(false, false); }
    } restore;
    // Root writes into read-only folders; an immutable folder holds even for root.
    ImmutableFolder immutable(Clips());
    // Tries the folder instead of asking about users or file systems: if a file can be created
    // here, the failure this test needs cannot be produced.
    if (Clips().getChildFile("probe").create().wasOk())
        GTEST_SKIP() << "this user may write into read-only folders and this file system has no immutable folders";

    // The move happens in memory and saving comes on top of it, so a failed save leaves the new
    // order on screen and the old index complete on disk.
    Reorder(1, 0);
    EXPECT_EQ(RowNames(), (std::vector<std::string> { "B", "A" })) << "the rows still move";
    EXPECT_EQ(IndexBytes(), before);
}

TEST_F(Clipboard, ConnectingReadsTheClipFiles)
{
    WriteClip("A.vpcd", "Alpha", { 7, 1 });
    // The second entry names a file that does not exist. It still gets a row, because the number
    // of rows comes from the index and not from the files found.
    WriteIndex(IndexOf({ "A.vpcd", "Gone.vpcd" }));
    Open();
    ASSERT_EQ(clipboard->getNumRows(), 2);
    EXPECT_TRUE(clipboard->getRecords()[0].name.empty()) << "records wait for the pedal";
    Connect();
    // Reading follows the connection by way of messages, hence the wait. The size is tested first
    // so that the first record is not touched while the list may be empty.
    EXPECT_TRUE(WaitFor([this] { return clipboard->getRecords().size() == 2 && clipboard->getRecords()[0].name == "Alpha"; }));
    EXPECT_EQ(clipboard->getRecords()[0].effectIds, (std::vector<uint32_t> { 7, 1 }));
    EXPECT_TRUE(clipboard->getRecords()[1].name.empty()) << "a missing file gives an empty row";
}

TEST(ClipboardTexts, RowNumbersHaveAtLeastThreeDigits)
{
    // Rows count from 0 and the text from 1, padded with zeros to three digits: row 8 gives 009.
    // Row 999 gives 1000, so longer numbers are not cut.
    const std::pair<int, const char*> cases[] = { { 0, "001" }, { 8, "009" }, { 122, "123" }, { 999, "1000" } };
    for (const auto& [row, text] : cases)
        EXPECT_EQ(ClipboardComponent::NumberText(row), text) << row;
}

TEST(ClipboardTexts, LoadTextAndOverloadColour)
{
    struct Case
    {
        float patchUse;
        float load;
        const char* text;
        bool overload;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // The patch's use is a fraction and the clip's load a percentage. The overload test adds them
    // unrounded: 60 + 40.4 is 100.4 and too much, 60 + 39.6 is 99.6 and fits, though both loads
    // read "40%". A load that is not finite shows dashes and counts as overload; for NaN that has
    // to be decided explicitly, since a plain "greater than" is false.
    const Case cases[] = {
        { 0.6f, 39.6f, "40%", false },
        { 0.6f, 40.4f, "40%", true },
        { 0.6f, 40.0f, "40%", false }, // exactly 100 % in sum
        { 0.0f, 12.5f, "13%", false }, // halves away from zero
        { 0.0f, std::nanf(""), "--%", true },
        { 0.0f, infinity, "--%", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.patchUse << " + " << c.load);
        EXPECT_EQ(ClipboardComponent::LoadText(c.load), c.text);
        EXPECT_EQ(ClipboardComponent::IsOverload(c.patchUse, c.load), c.overload);
    }
}

class ClipboardWithoutCapacity : public Clipboard
{
protected:
    ClipboardWithoutCapacity()
    {
        // The base fixture's members exist by now but nothing is connected yet, so the controller
        // meets a capacity of 0 from its first contact with the pedal.
        auto effects = pedal.Area<FxArea>().Get();
        effects.dspCapacity = 0;
        pedal.Area<FxArea>().Set(effects);
    }
};

TEST_F(ClipboardWithoutCapacity, AClipLoadWithoutCapacityIsNoNumberAndTooMuch)
{
    Connect();
    Open();
    AddClip("A.vpcd", "A");
    VfmEffect effect;
    effect.id = 0x01000010;
    effect.dspLoad = 10.0f;
    ClipboardData record;
    record.name = "A";
    record.effectIds = { effect.id };
    // The record holds only a pointer to the local effect, so the effect must outlive every use of
    // the record.
    record.effectRecords = { &effect };
    clipboard->setRecordForTesting(0, record);
    SelectClip(0);
    const float total = clipboard->getTotalPowerUseForSelectedItem();
    EXPECT_FALSE(std::isfinite(total));
    EXPECT_EQ(ClipboardComponent::LoadText(controller.GetProcessingLoad(record)), "--%");
    (void) Render(*clipboard); // paints without trouble
    // Takes the pointer to the local effect out of the component, which lives on until TearDown(),
    // after the effect has gone out of scope.
    clipboard->setRecordForTesting(0, {});
}

TEST_F(Clipboard, AnEffectNotOnThePedalIsAWarningSlot)
{
    Connect();
    Open();
    AddClip("A.vpcd", "A");
    VfmEffect absent;
    absent.id = 0x01777777;
    ClipboardData record;
    // The id and the effect's details are given, but the connected pedal does not have this
    // effect. The record goes straight to the drawing code and is not stored in the component, so
    // nothing needs clearing afterwards.
    record.effectIds = { absent.id };
    record.effectRecords = { &absent };
    const auto picture = clipboard->getClipImage(record);
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), 233);
    EXPECT_EQ(picture.getHeight(), 67);
    // Without an icon the strip's estimate is 0 wide, so the 46-pixel slot starts at the centre.
    const int lineY = (67 - 6) / 2 + 3;
    // The slot covers x from 116 up to 162, as 233 / 2 is 116 and it is 46 wide. The samples at
    // 120 and 156 lie inside near its two ends, those at 110 and 166 just outside. The row is (67
    // - 6) / 2 + 3 = 33, with the division rounding down to 30.
    EXPECT_GT(picture.getPixelAt(116 + 4, lineY).getAlpha(), 0);
    EXPECT_GT(picture.getPixelAt(116 + 40, lineY).getAlpha(), 0);
    EXPECT_EQ(picture.getPixelAt(110, lineY).getAlpha(), 0);
    EXPECT_EQ(picture.getPixelAt(116 + 50, lineY).getAlpha(), 0);
}
