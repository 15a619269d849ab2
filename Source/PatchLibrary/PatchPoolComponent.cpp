/*
 * Keeps a folder of patch files together with an index tree that names and groups them, and shows
 * the tree as rows that can be dragged, dropped and edited. Each row wraps one tree node and
 * passes drops and menu choices to the pool component, which writes files, changes the tree and
 * then saves the index through serialize(). Saves, moves and deletes run as one step of the shared
 * undo manager, opened before the first change and ended before the index is written. Rows are
 * rebuilt when their nodes change, so code that runs later keeps the node and a SafePointer to the
 * pool and looks the row up again with findItem(). Device notices hop to the message thread, where
 * they refresh the rows' flags or end a running restore.
 */
#include "PatchLibrary/PatchPoolComponent.h"

#include "Shell/FailureReason.h"

#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"
#include "PatchLibrary/PatchGroupPropertiesComponent.h"
#include "PatchLibrary/PatchListComponent.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PatchPropertiesComponent.h"
#include "PatchLibrary/PoolTree.h"
#include "Text/ReadingOrderLayout.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/AppUtils.h"
#include "Utils/MessageThreadPosts.h"
#include "Utils/ParsingUtils.h"
#include "Utils/PoolIndex.h"
#include "Utils/SafeFileName.h"
#include "Shell/NoticeRegistration.h"

#include <algorithm>

namespace
{
const juce::Colour kPatchPoolItemTextColor(169, 169, 169);
const juce::Colour kPatchPoolIncompatibleTextColor(20, 20, 20);
// These property names are the keys under which the index keeps its values, so changing one would
// leave the values in existing indexes unread.
const juce::Identifier kPatchPoolName("name");
const juce::Identifier kPatchPoolFileName("filename");
const juce::Identifier kGroupCount("GroupCount");
const juce::Identifier kIsBackup("isBackup");
const char* const kPatchPoolDBFileName = "PatchPool.db";
const char* const skPatchFileExtension = ".vptc";
const char* const kNewGroupPrefix = "New Patch Group ";

// The clock is a local static, so it is constructed on first use and does not depend on the
// initialisation order of other static objects. While it is empty, Now() falls back to the system
// time.
std::function<juce::Time()>& clockFunction()
{
    static std::function<juce::Time()> clock;
    return clock;
}

juce::ValueTree newIndex()
{
    juce::ValueTree root(PatchPoolComponent::kRootType);
    root.setProperty(kPatchPoolName, "root", nullptr);
    root.setProperty(kGroupCount, 1, nullptr);
    return root;
}

// The patch file of a node; an empty file when its stored name is no plain file name, so
// that such an entry counts as missing and nothing outside the pool is ever touched.
juce::File fileOf(const juce::ValueTree& node)
{
    return PoolIndex::FileInFolder(PatchPoolComponent::getPoolDirectory(), node.getProperty(kPatchPoolFileName).toString());
}

// Judges by the extension alone, ignoring case; whether the content is a patch shows only when
// ParsePatchFile() reads it.
bool isPatchFile(const juce::String& path)
{
    return juce::File(path).hasFileExtension(skPatchFileExtension);
}

// The readable patches of the files, in natural order of their paths, with their paths.
// Returns the first patch file that could not be read, or an empty string.
juce::String readPatchFiles(const juce::StringArray& paths, std::vector<std::unique_ptr<DevicePatch>>& patches,
                            juce::StringArray& readPaths)
{
    auto sorted = paths;
    sorted.sortNatural();
    juce::String firstUnreadable;
    for (const auto& path : sorted)
    {
        // Files of another type are passed over silently and do not count as unreadable, so a
        // stray text file does not stop a backup import.
        if (!isPatchFile(path))
            continue;
        auto patch = std::make_unique<DevicePatch>();
        if (ParsingUtils::ParsePatchFile(juce::File(path), *patch))
        {
            // Patch and path are added together, so patches[k] always came from readPaths[k].
            // importPatchFiles() depends on this pairing to tell which source files were imported.
            patches.push_back(std::move(patch));
            readPaths.add(path);
        }
        else if (firstUnreadable.isEmpty())
        {
            firstUnreadable = path;
        }
    }
    return firstUnreadable;
}

// The result borrows the patches: the vector of unique_ptr has to stay alive and unchanged until
// the pointers are no longer used.
std::vector<DevicePatch*> pointers(const std::vector<std::unique_ptr<DevicePatch>>& patches)
{
    std::vector<DevicePatch*> out;
    for (const auto& p : patches)
        out.push_back(p.get());
    return out;
}

// The visible entries of a folder (names starting with "." are left out), not recursive,
// in natural order so that an import is the same on every file system.
juce::Array<juce::File> visibleEntries(const juce::File& folder, int whatToLookFor)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", whatToLookFor))
        if (!entry.getFile().getFileName().startsWith("."))
            paths.add(entry.getFile().getFullPathName());
    paths.sortNatural();
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        files.add(juce::File(path));
    return files;
}

juce::StringArray visibleFiles(const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& file : visibleEntries(folder, juce::File::findFiles))
        paths.add(file.getFullPathName());
    return paths;
}

// Gets the paths that importPatchFiles() returns, not the list that was offered to it. A file that
// was skipped, could not be read or did not reach the saved index therefore stays on disk.
void deleteImported(const juce::StringArray& paths)
{
    for (const auto& path : paths)
        juce::File(path).deleteFile();
}

// A folder goes only when nothing is left in it, hidden files included.
void deleteIfEmpty(const juce::File& folder)
{
    if (folder.isDirectory() && folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*") == 0)
        folder.deleteFile();
}

// Runs after the menu has closed; a result of 0 means that nothing was chosen. Delete and Undo act
// on the pool as a whole and so still work when the node no longer has a row, while Copy to Device
// and Properties need the row and are dropped without it.
void contextMenuCallback(int result, juce::Component::SafePointer<PatchPoolComponent> owner, juce::ValueTree node)
{
    if (result == 0 || owner == nullptr)
        return;
    // The item may have been rebuilt while the menu was open; its node is what counts.
    if (auto* item = owner->findItem(node))
        item->contextMenuSelection(result);
    else if (result == 2)
        owner->deleteSelectedItems();
    else if (result == 3)
        owner->undo();
}
} // namespace

const juce::Identifier PatchPoolComponent::kRootType("PoolRoot");
const juce::Identifier PatchPoolComponent::kGroupType("PatchGroup");
const juce::Identifier PatchPoolComponent::kPatchType("Patch");
// Both ends of a drag compare these descriptions as text, so each kind needs its own.
// PatchPageComponent::filesToDragOut() also tests for smDragSourceListRowsName to recognise rows
// of the device list.
const juce::String PatchPoolComponent::smDragSourceItemName("PatchPoolItem");
const juce::String PatchPoolComponent::smDragSourceGroupName("PatchPoolGroup");
const juce::String PatchPoolComponent::smDragSourceIncompatibleName("PatchPoolItemIncompatible");
const juce::String PatchPoolComponent::smDragSourceListRowsName("PatchListRows");

//==============================================================================
PatchPoolItem::PatchPoolItem(const juce::ValueTree& n, PatchPoolComponent* o, juce::UndoManager* u) : PoolTreeItem(n, u), owner(o) {}

void PatchPoolItem::paintItem(juce::Graphics& g, int width, int height)
{
    const auto font = TonewrightLookAndFeel::GetAppFont(18.0f, juce::Font::bold);
    const auto text = node.getProperty(kPatchPoolName).toString();
    g.setFont(font);
    g.setColour(compatible ? kPatchPoolItemTextColor : kPatchPoolIncompatibleTextColor);
    TextDirection::DrawText(g, text, { 4, 0, width - 4, height }, juce::Justification::centredLeft, true);
    if (missingFx)
    {
        const auto icon = TW_IMAGE(PatchMissingFxIcon_png);
        // The icon follows the text but stops 20 pixels before the right edge. In a row 200 wide,
        // a text of 100 puts it at 112, and a text of 190 would give 202 and is held at 180. The
        // text itself starts at 4, which leaves a gap of 8 in the first case.
        const float x = static_cast<float>(std::min(width - 20, font.getStringWidth(text) + 12));
        g.drawImageTransformed(icon, juce::AffineTransform::scale(0.5f).translated(x, 5.0f));
    }
}

// The change message is delivered later from the message loop, not from within this call. The
// Patch page listens for it to decide whether Backup All or Restore All is shown.
void PatchPoolItem::itemSelectionChanged(bool)
{
    owner->sendChangeMessage();
}

juce::var PatchPoolItem::getDragSourceDescription()
{
    // Whatever is not a patch node is described as a group, even if it has no children.
    if (!node.hasType(PatchPoolComponent::kPatchType))
        return PatchPoolComponent::smDragSourceGroupName;
    return compatible ? PatchPoolComponent::smDragSourceItemName : PatchPoolComponent::smDragSourceIncompatibleName;
}

// One file with another extension refuses the whole drag.
bool PatchPoolItem::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Several files make a group.
    return std::all_of(files.begin(), files.end(), isPatchFile) && takesDrop(files.size() > 1);
}

// Files that cannot be read are left out, and the number actually read decides what is made: of
// two dropped files with one readable, a single patch is added and no group. The local vector owns
// the patches until save() returns.
void PatchPoolItem::filesDropped(const juce::StringArray& files, int insertIndex)
{
    std::vector<std::unique_ptr<DevicePatch>> patches;
    juce::StringArray readPaths;
    readPatchFiles(files, patches, readPaths);
    owner->save(pointers(patches), node, insertIndex, false, {});
}

bool PatchPoolItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto description = details.description.toString();
    if (description == PatchPoolComponent::smDragSourceListRowsName)
    {
        // Several rows make a group.
        auto* list = dynamic_cast<PatchListComponent*>(details.sourceComponent.get());
        return takesDrop(list != nullptr && list->getNumSelectedRows() > 1);
    }
    // Incompatible patches are accepted as well, because a move within the pool changes the tree
    // and does not touch the pedal.
    const bool holdsGroup = description == PatchPoolComponent::smDragSourceGroupName;
    return (holdsGroup || description == PatchPoolComponent::smDragSourceItemName
            || description == PatchPoolComponent::smDragSourceIncompatibleName)
           && takesMove(holdsGroup, PatchPoolComponent::kPatchType);
}

void PatchPoolItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex)
{
    const auto description = details.description.toString();
    if (description == PatchPoolComponent::smDragSourceItemName || description == PatchPoolComponent::smDragSourceGroupName
        || description == PatchPoolComponent::smDragSourceIncompatibleName)
    {
        // The move rebuilds the items of the nodes it changes, this one among them: nothing
        // of this item is used once it has begun.
        auto* pool = owner;
        auto* undo = undoManager;
        auto& tree = pool->getTreeView();
        // The selected nodes are collected before anything moves, since the move can rebuild the
        // rows the selection is read from. Groups emptied by the move are removed before the step
        // ends, so a single Undo brings back both the old places and those groups.
        juce::OwnedArray<juce::ValueTree> items;
        getSelectedTreeViewItems(tree, items);
        SharedUndo::BeginStep(undo, *pool);
        moveItems(tree, items, node, insertIndex, undo);
        if (auto* root = pool->getRootItem())
            root->deleteEmptySubGroups();
        SharedUndo::EndStep(undo);
        pool->serialize();
    }
    else if (description == PatchPoolComponent::smDragSourceListRowsName)
    {
        auto* list = dynamic_cast<PatchListComponent*>(details.sourceComponent.get());
        // The rows mean nothing once the pedal has gone during the drag.
        if (list == nullptr || list->getDevice()->GetState() != Connected)
            return;
        // Copies: a disconnect may empty the controller's list while the pool writes.
        auto copies = list->getSelectedPatchCopies();
        if (copies.empty())
            return;
        // The pointers lead into `copies`, which must not grow or shrink before save() has
        // returned.
        std::vector<DevicePatch*> patches;
        for (auto& patch : copies)
            patches.push_back(&patch);
        owner->save(patches, node, insertIndex, false, {});
    }
}

// Leaves the target untouched and returns false when the file does not parse. Otherwise the
// properties are set without the undo manager, because the node is not in the tree yet; the
// undoable change is the later addChild().
bool PatchPoolItem::createTreeFromPatchFile(const juce::File& file, juce::ValueTree& target)
{
    DevicePatch patch;
    if (!ParsingUtils::ParsePatchFile(file, patch))
        return false;
    // The shown name comes from the patch itself, as the file name may carry a time stamp or
    // differ in other ways. Only the plain file name is stored, and fileOf() joins it to the pool
    // folder again.
    target.setProperty(kPatchPoolName, juce::String::fromUTF8(patch.name.c_str()), nullptr);
    target.setProperty(kPatchPoolFileName, file.getFileName(), nullptr);
    return true;
}

void PatchPoolItem::getSelectedTreeViewItems(juce::TreeView& tree, juce::OwnedArray<juce::ValueTree>& items)
{
    PoolTree::SelectedNodes<PatchPoolItem>(tree, items);
}

void PatchPoolItem::getUniqueSelectedTreeViewItems(juce::TreeView& tree, juce::OwnedArray<juce::ValueTree>& items)
{
    PoolTree::UniqueSelectedNodes<PatchPoolItem>(tree, items);
}

// The rows keep their openness through the view's PoolViewKeeper, not through the tree view.
void PatchPoolItem::moveItems(juce::TreeView&, const juce::OwnedArray<juce::ValueTree>& items,
                              juce::ValueTree newParent, int insertIndex, juce::UndoManager* undo)
{
    PoolTree::MoveNodes(items, std::move(newParent), insertIndex, undo);
}

// Every child row is a new object afterwards, so pointers to the old ones are dead. The
// compatibility and missing-effect flags live in the rows and not in the nodes, which is why they
// have to be worked out again here.
void PatchPoolItem::refreshSubItems()
{
    clearSubItems();
    for (const auto& child : node)
        addSubItem(new PatchPoolItem(child, owner, undoManager));
    refreshDeviceFlags();
}

// Returns whether a flag changed anywhere below this row, so that the caller repaints only when
// there is something new to show. While connected it reads and parses each patch file, so its cost
// grows with the size of the pool.
bool PatchPoolItem::refreshDeviceFlags()
{
    if (getNumSubItems() > 0)
    {
        // The recursive call stands to the left of `|| changed` on purpose: with the operands
        // swapped, the first changed row would short-circuit the rest and leave their flags stale.
        bool changed = false;
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* item = dynamic_cast<PatchPoolItem*>(getSubItem(i)))
                changed = item->refreshDeviceFlags() || changed;
        return changed;
    }
    // A group or root without rows has no file and therefore no flags of its own.
    if (!node.hasProperty(kPatchPoolFileName))
        return false;
    const bool oldCompatible = compatible;
    const bool oldMissing = missingFx;
    auto* device = owner->getDevice();
    // Without a connected pedal there is nothing to judge a patch against, so it counts as
    // compatible with no effects missing. While connected, a file that cannot be parsed keeps the
    // flags it had.
    if (device->GetState() == Connected)
    {
        DevicePatch patch;
        if (ParsingUtils::ParsePatchFile(fileOf(node), patch))
        {
            missingFx = device->PatchHasMissingFx(&patch);
            compatible = device->IsPatchCompatible(&patch);
        }
    }
    else
    {
        compatible = true;
        missingFx = false;
    }
    return compatible != oldCompatible || missingFx != oldMissing;
}

void PatchPoolItem::deleteEmptySubGroups()
{
    PoolTree::DeleteEmptyGroups(node, PatchPoolComponent::kGroupType, undoManager);
}

juce::PopupMenu PatchPoolItem::createContextMenu()
{
    const bool connected = owner->getDevice()->GetState() == Connected;
    // A backup group fills the pedal from slot 0 and needs no target row. A patch needs a row
    // chosen in the device list and must be compatible: with deviceRow at -1 the item is greyed
    // out for a patch but stays usable for a backup group.
    const bool copyable = connected
                          && (isBackupGroup()
                              || (owner->deviceRow >= 0 && !node.hasType(PatchPoolComponent::kGroupType) && compatible));
    juce::PopupMenu menu;
    // The ids are matched by number in contextMenuSelection(), and 2 and 3 also in
    // contextMenuCallback(), so they have to change together.
    menu.addItem(1, TRANS("Copy to Device"), copyable);
    menu.addItem(2, TRANS("Delete"));
    menu.addItem(3, TRANS("Undo"), undoManager->canUndo());
    menu.addItem(4, TRANS("Properties..."));
    return menu;
}

void PatchPoolItem::showContextMenu()
{
    auto menu = createContextMenu();
    menu.setLookAndFeel(&owner->getTreeView().getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [safeOwner = juce::Component::SafePointer<PatchPoolComponent>(owner), n = node](int result) {
                           contextMenuCallback(result, safeOwner, n);
                       });
}

void PatchPoolItem::contextMenuSelection(int result)
{
    switch (result)
    {
        case 1:
            if (isBackupGroup())
            {
                // restoreAll() works on the selected row, not on this one, and does nothing unless
                // exactly one backup group is selected.
                owner->restoreAll();
            }
            else
            {
                // Starts a new transaction so that the write to the pedal is undone by itself and
                // not together with the action before it.
                undoManager->beginNewTransaction();
                loadToDevice(owner->deviceRow);
            }
            break;
        case 2:
            // Deletes the whole selection, which can hold more rows than the one the menu was
            // opened on.
            owner->deleteSelectedItems();
            break;
        case 3:
            owner->undo();
            break;
        case 4:
            showPropertiesWindow();
            break;
        default:
            break;
    }
}

// A group that is marked as a backup but has lost all its patches does not count, so nothing
// offers to restore an empty one.
bool PatchPoolItem::isBackupGroup() const
{
    return node.getNumChildren() > 0 && PoolIndex::IsMarkedBackup(node);
}

void PatchPoolItem::loadToDevice(int row)
{
    if (node.getNumChildren() > 0)
        return;
    // The flags may date from an earlier connection or an earlier content of the file, so they are
    // renewed just before the decision to write.
    refreshDeviceFlags();
    const auto file = fileOf(node);
    if (compatible && file.existsAsFile())
        undoManager->perform(new WritePatchToDeviceUndoAction(file, row, owner->getDevice()));
}

namespace
{
// The window takes ownership of the content, so callers must not delete it. The call returns while
// the dialog is still open; results arrive through a modal callback.
juce::DialogWindow* launchPropertiesWindow(juce::Component* content, const juce::String& title, int width, int height)
{
    juce::DialogWindow::LaunchOptions options;
    content->setSize(width, height);
    options.content.setOwned(content);
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour(28, 32, 38);
    options.useNativeTitleBar = false;
    options.resizable = false;
    auto* window = options.launchAsync();
    if (window != nullptr)
    {
        window->setTitleBarHeight(24);
        // Set again after the title bar height, because a different title bar would otherwise take
        // its space from the content.
        window->setContentComponentSize(width, height);
        if (auto* close = window->getCloseButton())
            close->setVisible(false);
    }
    return window;
}
} // namespace

void PatchPoolItem::showPropertiesWindow()
{
    const juce::Component::SafePointer<PatchPoolComponent> safeOwner(owner);
    if (node.getNumChildren() > 0)
    {
        auto* window = launchPropertiesWindow(new PatchGroupPropertiesComponent(node), TRANS("Patch Group Properties"), 352, 176);
        if (window == nullptr)
            return;
        // The result arrives once the item may be gone: only its node and the pool are held.
        juce::ModalComponentManager::getInstance()->attachCallback(
            window, juce::ModalCallbackFunction::create([safeOwner, n = node](int result) {
                if (result != 0 && safeOwner != nullptr)
                    if (auto* item = safeOwner->findItem(n))
                        item->repaintItem();
            }));
        return;
    }

    const auto file = fileOf(node);
    // The dialog edits through a plain pointer, while the callback below holds the shared one.
    // That keeps the patch alive until the dialog has ended, long after this method has returned.
    auto patch = std::make_shared<DevicePatch>();
    if (!ParsingUtils::ParsePatchFile(file, *patch))
        return;
    auto* window = launchPropertiesWindow(new PatchPropertiesComponent(patch.get(), owner->getDevice()),
                                          TRANS("Patch Properties"), 352, 347);
    if (window == nullptr)
        return;
    juce::ModalComponentManager::getInstance()->attachCallback(
        window, juce::ModalCallbackFunction::create([safeOwner, n = node, file, patch](int result) mutable {
            if (result == 0 || safeOwner == nullptr)
                return;
            // The block is what gets written to the file, so the edited texts must be in it before
            // the write. Doing this before the step begins means that a failure leaves nothing to
            // take back.
            if (!patch->UpdateBlock())
            {
                // The edited texts do not fit the patch's block: neither file nor node changes.
                (new TWDialogComponent(TRANS("The patch name or comment could not be stored in the patch."), true, false))
                    ->show(TRANS("Error"), TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
                return;
            }
            auto* undo = PatchPageComponent::SharedUndoManager();
            SharedUndo::BeginStep(undo, *safeOwner);
            // The file and the node's name change within the same step, so that undoing it cannot
            // leave the row showing a name the file does not hold.
            undo->perform(new WritePatchToFileUndoAction(file, *patch));
            n.setProperty(kPatchPoolName, juce::String::fromUTF8(patch->name.c_str()), undo);
            SharedUndo::CommitStepOrTell(undo, *safeOwner);
            if (auto* item = safeOwner->findItem(n))
                item->repaintItem();
        }));
}

//==============================================================================
PatchPoolComponent::PatchPoolComponent(TW* d) : device(d != nullptr ? d : TW::Device())
{
    addAndMakeVisible(treeView);
    PoolTree::SetUpTreeView(treeView);
    const auto folder = getPoolDirectory();
    if (!folder.isDirectory())
        folder.createDirectory();
    // The tree has to exist before the import at the end, which adds its patches below rootItem.
    // The pool folder is created first because the index and the patch files live in it.
    deserialize();
    ListenForNotices(*device, this);
    SharedUndo::AddPool(this);
    // Runs each time a pool is built. Imported source files are deleted, so a later run finds just
    // those that could not be taken over before.
    importTW2Patches();
}

PatchPoolComponent::~PatchPoolComponent()
{
    stopTimer();
    SharedUndo::RemovePool(this);
    device->RemoveListener(this);
    // The tree view does not own its root item and would keep a dangling pointer if the item were
    // destroyed first.
    treeView.setRootItem(nullptr);
    // Deleted patches can be brought back only while their parked files exist. The Patch page
    // clears the shared undo history in its own destructor, which runs before its pool member is
    // destroyed.
    const auto parking = DeletePoolItemUndoAction::getParkingFolder();
    if (parking.isDirectory())
        parking.deleteRecursively();
    rootItem.reset();
}

juce::File PatchPoolComponent::getPoolDirectory()
{
    return AppUtils::getTonewrightRootDirectory().getChildFile("Patches");
}

juce::File PatchPoolComponent::getIndexFile()
{
    return getPoolDirectory().getChildFile(kPatchPoolDBFileName);
}

juce::File PatchPoolComponent::getExportDirectory()
{
    return getPoolDirectory().getChildFile("Temp");
}

juce::Time PatchPoolComponent::Now()
{
    const auto& clock = clockFunction();
    return clock ? clock() : juce::Time::getCurrentTime();
}

// The clock given here feeds the time stamps of file names, the names of backups and those of
// exported groups. An empty function returns to the system time.
void PatchPoolComponent::SetClock(std::function<juce::Time()> clock)
{
    clockFunction() = std::move(clock);
}

void PatchPoolComponent::deserialize()
{
    bool unreadable = false;
    // LoadIndex() also sets indexWritable. While that is false, writeIndex() refuses to write,
    // which is what keeps an index that could not be read unchanged on disk.
    auto tree = PoolTree::LoadIndex(getIndexFile(), kRootType, newIndex(), setAsideIndex, indexWritable, unreadable);
    if (unreadable)
        reportError(indexWritable
                        ? TRANS("The patch pool index could not be read. It was kept as:") + "\n" + setAsideIndex.getFileName()
                        : TRANS("The patch pool index could not be read. It is left unchanged and the pool is not saved."));
    // Detached first, because the assignment below destroys the old root item while the view would
    // still point to it.
    treeView.setRootItem(nullptr);
    rootItem = std::make_unique<PatchPoolItem>(tree, this, PatchPageComponent::SharedUndoManager());
    treeView.setRootItem(rootItem.get());
    rootItem->setOpen(true);
}

// False means either that saving is not allowed or that it failed. Only a real attempt can fill in
// `why`; serialize() rules out the first case before it reports a reason.
bool PatchPoolComponent::writeIndex(FileFailure* why)
{
    return rootItem != nullptr && indexWritable && PoolIndex::Save(getIndexFile(), rootItem->getNode(), why);
}

void PatchPoolComponent::reportIndexNotSaved(const FileFailure& why)
{
    reportError(FailureReason::Message(TRANS("The patch pool index could not be saved."), why));
}

juce::ValueTree PatchPoolComponent::getIndexTree() const
{
    return rootItem != nullptr ? rootItem->getNode() : juce::ValueTree();
}

void PatchPoolComponent::serialize()
{
    if (rootItem == nullptr || !indexWritable)
    {
        // Counts as a failed save even though nothing was tried: importPatchFiles() then reports
        // nothing as imported and the source files are kept. There is no message here, as
        // deserialize() has already told the user that the pool is not saved.
        lastSaveOk = false;
        return;
    }
    FileFailure why;
    const bool ok = writeIndex(&why);
    // One message per run of failures, not one per change.
    if (!ok && lastSaveOk)
        reportIndexNotSaved(why);
    // Remembers the outcome for the next call. After a good save, three failures in a row give one
    // message, and the next success makes a later failure speak up again.
    lastSaveOk = ok;
}

void PatchPoolComponent::reportError(const juce::String& message)
{
    TWDialogComponent::ShowErrorLater(this, message);
}

void PatchPoolComponent::paint(juce::Graphics& g)
{
    PoolTree::PaintPool(g, *this, TRANS("Patch Pool"));
}

void PatchPoolComponent::resized()
{
    treeView.setBounds(PoolTree::TreeViewBounds(*this));
}

bool PatchPoolComponent::keyPressed(const juce::KeyPress& key)
{
    return key == juce::KeyPress::deleteKey;
}

// The page offers Restore All only while the pool has the keyboard focus, so a focus change must
// reach it just like a change of selection.
void PatchPoolComponent::focusOfChildComponentChanged(FocusChangeType)
{
    sendChangeMessage();
}

// Searches depth first from the root. ValueTree's == asks whether both refer to the same node, not
// whether their contents match, so two patches of the same name are told apart. Returns null when
// the node has no row.
PatchPoolItem* PatchPoolComponent::findItem(const juce::ValueTree& node)
{
    std::function<PatchPoolItem*(juce::TreeViewItem*)> search = [&](juce::TreeViewItem* item) -> PatchPoolItem* {
        if (auto* poolItem = dynamic_cast<PatchPoolItem*>(item); poolItem != nullptr && poolItem->getNode() == node)
            return poolItem;
        for (int i = 0; i < item->getNumSubItems(); ++i)
            if (auto* found = search(item->getSubItem(i)))
                return found;
        return nullptr;
    };
    return rootItem != nullptr ? search(rootItem.get()) : nullptr;
}

// Returns the file written, or an empty File when there was nothing to write or the write failed;
// callers treat that as the only sign of failure.
juce::File PatchPoolComponent::writePatch(DevicePatch& patch, juce::File folder, bool addTimeStamp, juce::String prefix)
{
    if (patch.block == nullptr || patch.block->getSize() == 0)
        return {};
    // The stamp is a dash and the clock in milliseconds: at 1234 ms it is "-1234".
    const auto stamp = addTimeStamp ? "-" + juce::String(Now().toMilliseconds()) : juce::String();
    const auto file = SafeFileName::FreeChild(folder, prefix + juce::String::fromUTF8(patch.name.c_str()), stamp,
                                              skPatchFileExtension);
    if (file == juce::File())
        return {};
    if (!folder.isDirectory())
        folder.createDirectory();
    bool written = false;
    {
        // The stream lives in its own block so that the file is closed before a failed write is
        // deleted; Windows does not delete a file that is still open.
        juce::FileOutputStream out(file, 32768);
        if (!out.openedOk())
            return {};
        written = out.write(patch.block->getData(), patch.block->getSize());
        out.flush();
        // A short write of buffered bytes shows only as a file shorter than the stream
        // believes it wrote.
        written = written && out.getStatus().wasOk() && file.getSize() == out.getPosition();
    }
    // A file cut short (a full disk) would stay in the folder, listed nowhere. The name was
    // free before this write, so only this write's bytes go.
    if (!written)
    {
        file.deleteFile();
        return {};
    }
    return file;
}

// Expects an undo step to be open already, since it adds two undoable actions: the new file and
// the new node. The parent may still be outside the tree, as saveInternal() does with a new group.
// An index of -1 appends.
bool PatchPoolComponent::addPatchToTree(DevicePatch& patch, juce::ValueTree& parent, int index)
{
    const auto file = writePatch(patch, getPoolDirectory(), true, {});
    if (!file.existsAsFile())
        return false;
    auto* undo = PatchPageComponent::SharedUndoManager();
    // Registered as soon as the file exists, so that the step knows about it whatever follows.
    // Taking back a failed backup relies on this to remove the files already written.
    undo->perform(new DummyFileCreateUndoAction(file));
    // The node is filled from the file just written and not from the patch in memory, so a file
    // that cannot be read back gets no entry.
    juce::ValueTree item(kPatchType);
    if (!PatchPoolItem::createTreeFromPatchFile(file, item))
        return false;
    parent.addChild(item, index, undo);
    return true;
}

// The patches stay with the caller and are used only during the call.
void PatchPoolComponent::save(const std::vector<DevicePatch*>& patches, int index, bool isBackup, juce::String name)
{
    const auto place = placeBySelection(patches.size(), index, isBackup);
    saveInternal(patches, place.parent, place.index, isBackup, std::move(name), nullptr);
}

void PatchPoolComponent::save(const std::vector<DevicePatch*>& patches, juce::ValueTree parent, int index,
                              bool isBackup, juce::String name)
{
    saveInternal(patches, std::move(parent), index, isBackup, std::move(name), nullptr);
}

// Chooses where new patches go. With nothing selected, they go into the root at the given index,
// where -1 means the end.
PoolTreeItem::DropPlace PatchPoolComponent::placeBySelection(size_t count, int index, bool isBackup)
{
    auto root = rootItem->getNode();
    juce::OwnedArray<juce::ValueTree> selected;
    PatchPoolItem::getSelectedTreeViewItems(treeView, selected);
    if (selected.isEmpty())
        return { root, index };
    const auto& first = *selected[0];
    // A single patch joins the parent of the first selected node and, with an index of -1, takes
    // that node's position, so it lands just before it.
    if (count == 1)
    {
        auto parent = first.getParent();
        return { parent, index == -1 ? parent.indexOf(first) : index };
    }
    // A new group goes into the root, before the selected entry or the group that holds it. If the
    // root holds A, P and B in this order and a patch inside B is selected, the index becomes 2
    // and the new group lands before B. A backup keeps -1 and goes to the end.
    if (index == -1 && !isBackup)
        index = first.getParent() == root ? root.indexOf(first) : root.indexOf(first.getParent());
    return { root, index };
}

// One patch becomes a plain entry; otherwise a group is made. When `added` is given, it receives
// one flag per patch in the order of `patches`, which is how an import learns which files it may
// delete.
void PatchPoolComponent::saveInternal(const std::vector<DevicePatch*>& patches, juce::ValueTree parent, int index,
                                      bool isBackup, juce::String name, std::vector<bool>* added)
{
    auto* undo = PatchPageComponent::SharedUndoManager();
    SharedUndo::BeginStep(undo, *this);
    auto root = rootItem->getNode();
    // The parent may have left the tree since the caller picked it. Adding to it would hide the
    // patches from the index, so the root takes its place.
    if (!parent.isValid() || (parent != root && !parent.isAChildOf(root)))
        parent = root;

    if (patches.size() == 1)
    {
        const bool ok = addPatchToTree(*patches[0], parent, index);
        if (added != nullptr)
            added->push_back(ok);
    }
    else
    {
        juce::ValueTree group(kGroupType);
        if (isBackup)
        {
            if (name.isEmpty())
                name = "Backup_" + juce::String(device->GetModelName()) + "_" + Now().formatted("%Y%m%d_%H_%M");
            group.setProperty(kPatchPoolName, name, nullptr);
            group.setProperty(kIsBackup, 1, nullptr);
        }
        else
        {
            if (name.isEmpty())
            {
                // Not undoable: names stay unique.
                name = kNewGroupPrefix + juce::String(PoolIndex::TakeGroupNumber(root));
            }
            group.setProperty(kPatchPoolName, name, nullptr);
        }
        // The group is filled while it is still outside the tree, so the tree sees one finished
        // group arrive. Outside a backup, a patch that cannot be saved is left out and the others
        // go on.
        for (auto* patch : patches)
        {
            const bool ok = addPatchToTree(*patch, group, -1);
            if (added != nullptr)
                added->push_back(ok);
            // Restore writes a backup's k-th patch into slot k: one missing would move every
            // later patch into the wrong slot.
            if (!ok && isBackup)
            {
                // Takes back this step's files; the group never reached the tree.
                SharedUndo::TakeBackStep(undo);
                // The flags gathered so far may already say true. If the third of five patches
                // fails, they read true, true, false; all become false because the files of the
                // first two are taken back as well.
                if (added != nullptr)
                    std::fill(added->begin(), added->end(), false);
                reportError(TRANS("No backup was made. This patch could not be saved:") + "\n"
                            + juce::String::fromUTF8(patch->name.c_str()));
                serialize();
                return;
            }
        }
        // Groups hold no groups: a new group dropped among a group's patches goes into the
        // root just before that group.
        root.addChild(group, parent == root ? index : root.indexOf(parent), undo);
    }
    SharedUndo::EndStep(undo);
    serialize();
}

juce::StringArray PatchPoolComponent::importPatchFiles(const juce::StringArray& paths, const juce::String& groupName,
                                                       bool isBackup)
{
    std::vector<std::unique_ptr<DevicePatch>> patches;
    juce::StringArray readPaths;
    const auto unreadable = readPatchFiles(paths, patches, readPaths);
    juce::StringArray imported;
    // Restore writes a backup's k-th patch into slot k: a backup with a patch left out
    // would put every later patch into the wrong slot, so none of it is imported and its
    // files stay where they are.
    if (isBackup && unreadable.isNotEmpty())
    {
        reportError(TRANS("No backup was made. This patch could not be saved:") + "\n"
                    + juce::File(unreadable).getFileName());
        return imported;
    }
    if (patches.empty())
        return imported;
    std::vector<bool> added;
    // Passing the number of root entries as the index puts the import at the end of the root when
    // nothing is selected, as is the case while the constructor imports.
    const auto place = placeBySelection(patches.size(), rootItem->getNode().getNumChildren(), isBackup);
    saveInternal(pointers(patches), place.parent, place.index, isBackup, groupName, &added);
    // The callers delete the source files once imported (the legacy folders, a download's
    // unpacking folder): undoing the import would lose the patches for good.
    PatchPageComponent::ForgetSharedUndoHistory();
    // Only what the index on disk now holds counts as imported.
    if (!lastSaveOk)
        return imported;
    // Flag k belongs to path k of those that were read. With three files of which the second is
    // unreadable, readPaths holds the first and third, and the second is not returned and so stays
    // on disk.
    for (size_t k = 0; k < added.size() && k < static_cast<size_t>(readPaths.size()); ++k)
        if (added[k])
            imported.add(readPaths[static_cast<int>(k)]);
    return imported;
}

void PatchPoolComponent::importTW2Patches()
{
    const auto legacy = AppUtils::getTW2DataDirectory();
    const auto poolSource = legacy.getChildFile("Patch").getChildFile("Pool");
    if (poolSource.isDirectory())
    {
        for (const auto& file : visibleEntries(poolSource, juce::File::findFilesAndDirectories))
        {
            if (file.isDirectory())
            {
                // A folder with several patches becomes a group under the folder's name. One with
                // a single readable patch yields just that patch, since saveInternal() makes no
                // group for one.
                const auto paths = visibleFiles(file);
                if (!paths.isEmpty())
                    deleteImported(importPatchFiles(paths, file.getFileNameWithoutExtension(), false));
                deleteIfEmpty(file);
            }
            else
            {
                deleteImported(importPatchFiles(juce::StringArray(file.getFullPathName()), {}, false));
            }
        }
        deleteIfEmpty(poolSource);
    }
    const auto backupSource = legacy.getChildFile("Patch").getChildFile("Backup");
    if (backupSource.isDirectory())
    {
        // Loose files beside the backup folders are not imported. They also keep the source folder
        // from being removed, as it goes only when empty.
        for (const auto& folder : visibleEntries(backupSource, juce::File::findDirectories))
        {
            const auto paths = visibleFiles(folder);
            if (!paths.isEmpty())
                deleteImported(importPatchFiles(paths, folder.getFileNameWithoutExtension(), true));
            deleteIfEmpty(folder);
        }
        deleteIfEmpty(backupSource);
    }
    // Comes last, because the folder can be empty only after both of its subfolders are gone.
    deleteIfEmpty(legacy.getChildFile("Patch"));
}

int PatchPoolComponent::getNumSelectedItems()
{
    juce::OwnedArray<juce::ValueTree> items;
    PatchPoolItem::getUniqueSelectedTreeViewItems(treeView, items);
    return items.size();
}

bool PatchPoolComponent::isBackupGroupSelected()
{
    if (treeView.getNumSelectedItems() != 1)
        return false;
    auto* item = dynamic_cast<PatchPoolItem*>(treeView.getSelectedItem(0));
    return item != nullptr && item->isBackupGroup();
}

// Writes the selected patches to consecutive slots from startRow on; a negative row counts as 0.
void PatchPoolComponent::loadSelected(int startRow)
{
    juce::OwnedArray<juce::ValueTree> items;
    PatchPoolItem::getUniqueSelectedTreeViewItems(treeView, items);
    auto* undo = PatchPageComponent::SharedUndoManager();
    undo->beginNewTransaction();
    startRow = std::max(startRow, 0);
    // Limits the write to the slots that are left. With 50 patches on the pedal, a start at row 47
    // and five selected items, 3 slots remain and the first three items are taken. With an empty
    // list or a start beyond its end, the limit is zero or less and nothing is written.
    const int slots = static_cast<int>(device->GetPatchInfo().patches.size()) - startRow;
    const int n = std::min(slots, items.size());
    std::vector<juce::File> files;
    for (int k = 0; k < n; ++k)
        if (items[k]->getNumChildren() == 0)
            // A missing entry keeps its place: the action leaves that slot as it is.
            files.push_back(fileOf(*items[k]));
    if (!files.empty())
        undo->perform(new WritePatchesToDeviceUndoAction(files, startRow, device));
}

void PatchPoolComponent::restoreAll()
{
    if (!isBackupGroupSelected())
        return;
    // The check above has shown that the one selected row is a PatchPoolItem, so the cast cannot
    // give null.
    const auto group = dynamic_cast<PatchPoolItem*>(treeView.getSelectedItem(0))->getNode();
    auto* undo = PatchPageComponent::SharedUndoManager();
    undo->beginNewTransaction();
    // Patch k of the group goes to slot k, and patches beyond the pedal's list are left out: a
    // group of 60 on a pedal with 50 slots gives 50 files.
    const int n = std::min(group.getNumChildren(), static_cast<int>(device->GetPatchInfo().patches.size()));
    std::vector<juce::File> files;
    for (int k = 0; k < n; ++k)
        files.push_back(fileOf(group.getChild(k)));

    // Set before the write starts, because endRestore() ignores a notice that finds no restore
    // running.
    restoringBackup = true;
    auto* dialog = new TWDialogComponent(TRANS("Restoring backup..."), false, false);
    restoreDialog = dialog;
    dialog->show(TRANS("VELK Tonewright"), 352, 124);
    // However the dialog goes (the notice, Escape, a time-out), the restore is over.
    if (auto* window = dialog->findParentComponentOfClass<juce::DialogWindow>())
        juce::ModalComponentManager::getInstance()->attachCallback(
            window, juce::ModalCallbackFunction::create([safe = juce::Component::SafePointer<PatchPoolComponent>(this)](int) {
                if (safe != nullptr)
                {
                    safe->restoringBackup = false;
                    safe->stopTimer();
                }
            }));
    undo->perform(new WritePatchesToDeviceUndoAction(files, 0, device));
    // A failed list write announces nothing: give up once every request of it would have
    // timed out (audio off, each patch, audio on; a write waits twice the standard time).
    const auto timeoutMs = static_cast<int>(std::min<int64_t>(
        (static_cast<int64_t>(files.size()) + 2) * 2 * Timings::Get().commandTimeoutMs + 1000, 3600000));
    startTimer(timeoutMs);
}

// Reached from the list notice, from a state other than Connected and from the timer, whichever
// comes first. Most such notices have nothing to do with a restore, and the flag filters those
// out.
void PatchPoolComponent::endRestore(bool failed)
{
    stopTimer();
    if (!restoringBackup)
        return;
    // Cleared before the dialogs, so that a second notice or a late time-out finds nothing to end
    // and shows no second message.
    restoringBackup = false;
    if (restoreDialog != nullptr)
        if (auto* window = restoreDialog->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    if (failed)
        (new TWDialogComponent(TRANS("The backup could not be restored."), true, false))
            ->show(TRANS("Error"), TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
}

// JUCE timers repeat until stopped; endRestore() stops this one, so it gives up once.
void PatchPoolComponent::timerCallback()
{
    endRestore(true);
}

void PatchPoolComponent::deleteSelectedItems()
{
    auto* undo = PatchPageComponent::SharedUndoManager();
    juce::OwnedArray<juce::ValueTree> items;
    PatchPoolItem::getUniqueSelectedTreeViewItems(treeView, items);
    SharedUndo::BeginStep(undo, *this);
    for (int i = items.size(); --i >= 0;)
    {
        auto node = *items[i];
        auto parent = node.getParent();
        // The root has no parent and is not deleted, even when it is part of the selection.
        if (!parent.isValid())
            continue;
        // An undo runs a step's actions in reverse, so the delete action below is taken back
        // before the node returns to its parent.
        parent.removeChild(node, undo);
        undo->perform(new DeletePoolItemUndoAction(node, getPoolDirectory()));
    }
    // Groups that lost their last patch go within the same step, so one Undo restores them along
    // with their patches.
    rootItem->deleteEmptySubGroups();
    SharedUndo::EndStep(undo);
    serialize();
}

// The history is shared, so this takes back the latest step even if it was not made in this pool.
void PatchPoolComponent::undo()
{
    SharedUndo::UndoAndSave(PatchPageComponent::SharedUndoManager());
}

void PatchPoolComponent::refreshFlagsAndRepaint()
{
    if (rootItem != nullptr && rootItem->refreshDeviceFlags())
        treeView.repaint();
}

void PatchPoolComponent::StateChanged()
{
    // Read before the hop, so that a quick change from Connected to Disconnected and back arrives
    // as separate states in their order, and not as the last one several times over.
    const auto state = device->GetState();
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchPoolComponent>(this), state] {
        if (safe == nullptr)
            return;
        // The list write of a restore announces nothing when it fails with the pedal gone.
        if (state != Connected)
            safe->endRestore(true);
        // The states in between leave the flags alone, so rows do not change their look while a
        // connection is still being set up.
        if (state == Connected || state == Disconnected)
            safe->refreshFlagsAndRepaint();
    });
}

// Whether a patch has missing effects depends on the effects the pedal holds, so the flags are
// checked again when those change.
void PatchPoolComponent::EffectsUpdated()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchPoolComponent>(this)] {
        if (safe != nullptr)
            safe->refreshFlagsAndRepaint();
    });
}

void PatchPoolComponent::PatchListUpdated()
{
    // Arrives under the delegate list's lock: hop, never wait.
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchPoolComponent>(this)] {
        // The notice says that the list was updated, which a running restore takes as its success;
        // without one, the call has no effect.
        if (safe != nullptr)
            safe->endRestore(false);
    });
}

bool PatchPoolComponent::filesToDragOut(const juce::DragAndDropTarget::SourceDetails&,
                                        juce::StringArray& paths, bool& canMoveFiles)
{
    juce::OwnedArray<juce::ValueTree> selected;
    juce::OwnedArray<juce::ValueTree> unique;
    PatchPoolItem::getSelectedTreeViewItems(treeView, selected);
    PatchPoolItem::getUniqueSelectedTreeViewItems(treeView, unique);
    juce::StringArray notExported;
    FileFailure why;
    const auto path = PoolTree::ExportSelection(selected, unique, getExportDirectory(), skPatchFileExtension,
                                                kNewGroupPrefix, Now(), fileOf, notExported, &why);
    // Patches that failed are reported even when others were exported, and the drag then goes on
    // with those.
    if (!notExported.isEmpty())
        reportError(PoolTree::ShortList(TRANS("These patches could not be exported:"), notExported, why));
    if (path.isEmpty())
        return false;
    paths.add(path);
    // The path leads to an export made for this drag and not to the pool's own file, so the
    // receiver may move it away.
    canMoveFiles = true;
    return true;
}
