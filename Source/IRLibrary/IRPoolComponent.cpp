#include "IRLibrary/IRPoolComponent.h"

#include "Device/TonewrightDevice.h"
#include "IRLibrary/IRPropertiesComponent.h"
#include "IRLibrary/WavRefusal.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PoolTree.h"
#include "Platform/RegularFile.h"
#include "Text/ReadingOrderLayout.h"
#include "Shell/FailureReason.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/AppUtils.h"
#include "Utils/PoolIndex.h"
#include "Utils/SafeFileName.h"
#include "Utils/WavFileCheck.h"
#include "Shell/NoticeRegistration.h"

#include <cstdio>
#include <cstdlib>

namespace
{
const juce::Colour kIRPoolItemTextColor(169, 169, 169);
const juce::Identifier kIrPoolName("name");
const juce::Identifier kIrPoolFileName("filename");
const juce::Identifier kGroupCount("GroupCount");
const char* const kIRPoolDBFileName = "IRPool.db";
const char* const skIrFileExtension = ".wav";

bool allWav(const juce::StringArray& files)
{
    for (const auto& path : files)
        if (!juce::File(path).hasFileExtension(skIrFileExtension))
            return false;
    return true;
}

juce::ValueTree newIndex()
{
    juce::ValueTree root(IRPoolComponent::kRootType);
    root.setProperty(kIrPoolName, "root", nullptr);
    root.setProperty(kGroupCount, 1, nullptr);
    return root;
}

// The WAV file of an entry; an empty file when its stored name is no plain file name.
juce::File fileOf(const juce::ValueTree& node)
{
    return PoolIndex::FileInFolder(IRPoolComponent::getIRDirectory(), node.getProperty(kIrPoolFileName).toString());
}

void contextMenuCallback(int result, juce::Component::SafePointer<IRPoolComponent> owner, juce::ValueTree node)
{
    if (owner == nullptr)
        return;
    switch (result)
    {
        case 1:
            owner->showRenameWindow(node);
            break;
        case 2:
            owner->deleteSelectedItems();
            break;
        case 3:
            owner->undo();
            break;
        default:
            break;
    }
}

#if QUORVA_TEST_HOOKS
// Test builds only, for the end-to-end test of the real application: with
// QUORVA_TEST_IR_POOL_UNDO="<ms>", the pool chooses its menu's "Undo" that long after it is
// built, as a user would on its first entry, and prints when it has and whether the menu
// offered it.
void scheduleTestUndo(IRPoolComponent* pool)
{
    const char* delay = std::getenv("QUORVA_TEST_IR_POOL_UNDO");
    if (delay == nullptr)
        return;
    juce::Timer::callAfterDelay(juce::String(delay).getIntValue(), [safe = juce::Component::SafePointer<IRPoolComponent>(pool)] {
        if (safe == nullptr || safe->getRootItem() == nullptr)
            return;
        const auto root = safe->getRootItem()->getNode();
        const bool offered = PatchPageComponent::SharedUndoManager()->canUndo();
        contextMenuCallback(3, safe, root.getNumChildren() > 0 ? root.getChild(0) : root);
        std::printf("IR pool: Undo chosen (%s by the menu), %d items\n", offered ? "offered" : "not offered",
                    safe->getRootItem()->getNode().getNumChildren());
        std::fflush(stdout);
    });
}
#endif
} // namespace

const juce::Identifier IRPoolComponent::kRootType("PoolRoot");
const juce::Identifier IRPoolComponent::kIRPoolGroupType("IRGroup");
const juce::Identifier IRPoolComponent::kIRPoolItemType("IR");
const juce::String IRPoolComponent::smDragSourceItemName("IRPoolItem");
const juce::String IRPoolComponent::smDragSourceGroupName("IRPoolGroup");

//==============================================================================
IRPoolItem::IRPoolItem(const juce::ValueTree& n, IRPoolComponent* o, juce::UndoManager* u) : PoolTreeItem(n, u), owner(o) {}

void IRPoolItem::paintItem(juce::Graphics& g, int width, int height)
{
    g.setFont(TonewrightLookAndFeel::GetAppFont(18.0f, juce::Font::bold));
    g.setColour(kIRPoolItemTextColor);
    TextDirection::DrawText(g, node.getProperty(kIrPoolName).toString(), { 4, 0, width - 4, height },
                            juce::Justification::centredLeft, true);
}

void IRPoolItem::itemSelectionChanged(bool)
{
    owner->sendChangeMessage();
}

juce::var IRPoolItem::getDragSourceDescription()
{
    return node.hasType(IRPoolComponent::kIRPoolItemType) ? IRPoolComponent::smDragSourceItemName
                                                          : IRPoolComponent::smDragSourceGroupName;
}

bool IRPoolItem::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Several files make a group.
    return allWav(files) && takesDrop(files.size() > 1);
}

void IRPoolItem::filesDropped(const juce::StringArray& files, int insertIndex)
{
    juce::StringArray wavs;
    for (const auto& path : files)
        if (juce::File(path).hasFileExtension(skIrFileExtension))
            wavs.add(path);
    owner->save(wavs, node, insertIndex, {});
}

bool IRPoolItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto description = details.description.toString();
    const bool holdsGroup = description == IRPoolComponent::smDragSourceGroupName;
    return (holdsGroup || description == IRPoolComponent::smDragSourceItemName)
           && takesMove(holdsGroup, IRPoolComponent::kIRPoolItemType);
}

void IRPoolItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex)
{
    const auto description = details.description.toString();
    if (description != IRPoolComponent::smDragSourceItemName && description != IRPoolComponent::smDragSourceGroupName)
        return;
    // The move rebuilds the items of the nodes it changes, this one among them: nothing of
    // this item is used once it has begun.
    auto* pool = owner;
    auto* undo = undoManager;
    auto& tree = pool->getTreeView();
    juce::OwnedArray<juce::ValueTree> items;
    getSelectedTreeViewItems(tree, items);
    SharedUndo::BeginStep(undo, *pool);
    moveItems(tree, items, node, insertIndex, undo);
    if (auto* root = pool->getRootItem())
        root->deleteEmptySubGroups();
    SharedUndo::CommitStepOrTell(undo, *pool);
}

void IRPoolItem::getSelectedTreeViewItems(juce::TreeView& tree, juce::OwnedArray<juce::ValueTree>& items)
{
    PoolTree::SelectedNodes<IRPoolItem>(tree, items);
}

void IRPoolItem::getUniqueSelectedTreeViewItems(juce::TreeView& tree, juce::OwnedArray<juce::ValueTree>& items)
{
    PoolTree::UniqueSelectedNodes<IRPoolItem>(tree, items);
}

// The rows keep their openness through the view's PoolViewKeeper, not through the tree view.
void IRPoolItem::moveItems(juce::TreeView&, const juce::OwnedArray<juce::ValueTree>& items, juce::ValueTree newParent,
                           int insertIndex, juce::UndoManager* undoManager)
{
    PoolTree::MoveNodes(items, std::move(newParent), insertIndex, undoManager);
}

void IRPoolItem::deleteEmptySubGroups()
{
    PoolTree::DeleteEmptyGroups(node, IRPoolComponent::kIRPoolGroupType, undoManager);
}

void IRPoolItem::refreshSubItems()
{
    clearSubItems();
    for (const auto& child : node)
        addSubItem(new IRPoolItem(child, owner, undoManager));
}

void IRPoolItem::showContextMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&owner->getTreeView().getLookAndFeel());
    menu.addItem(1, TRANS("Rename"));
    menu.addItem(2, TRANS("Delete"));
    menu.addItem(3, TRANS("Undo"), undoManager->canUndo());
    // The item may be rebuilt while the menu is open; the callback holds the node and a
    // guarded pointer to the pool instead.
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [safeOwner = juce::Component::SafePointer<IRPoolComponent>(owner), n = node](int result) {
                           contextMenuCallback(result, safeOwner, n);
                       });
}

void IRPoolItem::showPropertiesWindow()
{
    owner->showRenameWindow(node);
}

//==============================================================================
IRPoolComponent::IRPoolComponent(TW* d) : device(d != nullptr ? d : TW::Device())
{
    addAndMakeVisible(treeView);
    PoolTree::SetUpTreeView(treeView);
    // A pool that can keep nothing says so as it starts, before the user's work is lost
    // (unless its unreadable index, kept where it is, has said so already).
    FileFailure why;
    const auto folder = getIRDirectory();
    const bool canKeep = FileFailures::MakeFolder(folder, &why) && FileFailures::CanWriteIn(folder, &why);
    deserialize();
    if (!canKeep && indexWritable)
        TWDialogComponent::ShowErrorLater(this, FailureReason::Message(TRANS("Changes to the IR pool cannot be saved."), why));
    ListenForNotices(*device, this);
    SharedUndo::AddPool(this);
#if QUORVA_TEST_HOOKS
    scheduleTestUndo(this);
#endif
}

IRPoolComponent::~IRPoolComponent()
{
    SharedUndo::RemovePool(this);
    device->RemoveListener(this);
    treeView.setRootItem(nullptr);
    const auto parking = DeletePoolItemUndoAction::getParkingFolder();
    if (parking.isDirectory())
        parking.deleteRecursively();
    rootItem.reset();
}

juce::File IRPoolComponent::getIRDirectory()
{
    return AppUtils::getTonewrightRootDirectory().getChildFile("ImpulseResponses");
}

juce::File IRPoolComponent::getIndexFile()
{
    return getIRDirectory().getChildFile(kIRPoolDBFileName);
}

juce::File IRPoolComponent::getDragOutDirectory()
{
    return getIRDirectory().getChildFile("Temp");
}

void IRPoolComponent::deserialize()
{
    bool unreadable = false;
    FileFailure why;
    auto tree = PoolTree::LoadIndex(getIndexFile(), kRootType, newIndex(), setAsideIndex, indexWritable, unreadable, &why);
    if (unreadable)
        reportUnreadableIndex(setAsideIndex, why);

    treeView.setRootItem(nullptr);
    rootItem = std::make_unique<IRPoolItem>(tree, this, PatchPageComponent::SharedUndoManager());
    treeView.setRootItem(rootItem.get());
    rootItem->setOpen(true);
}

bool IRPoolComponent::writeIndex(FileFailure* why)
{
    return rootItem != nullptr && indexWritable && PoolIndex::Save(getIndexFile(), rootItem->getNode(), why);
}

void IRPoolComponent::reportIndexNotSaved(const FileFailure& why)
{
    lastSaveOk = false;
    TWDialogComponent::ShowErrorLater(this, FailureReason::Message(TRANS("The IR pool index could not be saved."), why));
}

juce::ValueTree IRPoolComponent::getIndexTree() const
{
    return rootItem != nullptr ? rootItem->getNode() : juce::ValueTree();
}

void IRPoolComponent::serialize()
{
    FileFailure why;
    const bool ok = writeIndex(&why);
    // One message per run of failures, not one per change.
    if (!ok && lastSaveOk && rootItem != nullptr && indexWritable)
        reportIndexNotSaved(why);
    lastSaveOk = ok;
}

void IRPoolComponent::reportUnreadableIndex(const juce::File& setAside, const FileFailure& why)
{
    if (!setAside.existsAsFile())
    {
        TWDialogComponent::ShowErrorLater(
            this, FailureReason::Message(TRANS("The IR pool index could not be read. It is left unchanged and the pool is not saved."), why));
        return;
    }
    // The user's IRs are not lost with their index: they can be dropped on the pool again.
    MessageText::NameList kept;
    kept.text = TRANS("The IR pool index could not be read, so the pool starts empty. The index was kept as:");
    kept.names.add(setAside.getFileName());
    // The folder's path whole, as a reason's folder is given (FailureReason).
    MessageText::NameList where;
    where.text = TRANS("It is in this folder, where the pool's WAV files still are:") + "\n"
                 + setAside.getParentDirectory().getFullPathName();
    TWDialogComponent::ShowErrorLater(this, MessageText::Compose({ kept, where }));
}

void IRPoolComponent::paint(juce::Graphics& g)
{
    PoolTree::PaintPool(g, *this, TRANS("IR Pool"));
}

void IRPoolComponent::resized()
{
    treeView.setBounds(PoolTree::TreeViewBounds(*this));
}

bool IRPoolComponent::keyPressed(const juce::KeyPress& key)
{
    return key == juce::KeyPress::deleteKey;
}

void IRPoolComponent::focusOfChildComponentChanged(FocusChangeType)
{
    sendChangeMessage();
}

void IRPoolComponent::StateChanged()
{
    // The pool works offline; it does not follow the device state.
}

int IRPoolComponent::getNumSelectedItems()
{
    juce::OwnedArray<juce::ValueTree> items;
    IRPoolItem::getUniqueSelectedTreeViewItems(treeView, items);
    return items.size();
}

void IRPoolComponent::getSelectedIRs(std::vector<juce::File>& files, std::vector<juce::String>& names, int maxCount,
                                     juce::StringArray* leftOut)
{
    juce::OwnedArray<juce::ValueTree> items;
    IRPoolItem::getUniqueSelectedTreeViewItems(treeView, items);
    PatchPageComponent::SharedUndoManager()->beginNewTransaction();
    const int count = std::min(std::max(maxCount, 0), items.size());
    for (int i = 0; i < count; ++i)
    {
        const auto& node = *items[i];
        if (!node.hasType(kIRPoolItemType))
            continue;
        // An entry whose file name is no plain name gives an empty file, which the import
        // refuses and reports.
        files.push_back(fileOf(node));
        names.push_back(node.getProperty(kIrPoolName).toString());
    }
    if (leftOut != nullptr)
        for (int i = count; i < items.size(); ++i)
            if (items[i]->hasType(kIRPoolItemType))
                leftOut->add(items[i]->getProperty(kIrPoolName).toString());
}

void IRPoolComponent::save(const juce::StringArray& files, juce::ValueTree parent, int insertIndex,
                           const juce::String& groupName)
{
    auto* undoManager = PatchPageComponent::SharedUndoManager();
    SharedUndo::BeginStep(undoManager, *this);
    auto root = rootItem->getNode();
    if (!parent.isValid() || (parent != root && !parent.isAChildOf(root)))
        parent = root;
    const auto groupCount = root.getProperty(kGroupCount);
    LeftOut notAdded;
    int added = 0;
    const auto add = [&](const juce::String& path, juce::ValueTree into, int index) {
        const auto name = juce::File(path).getFileName();
        FileFailure why;
        switch (addFileToTree(juce::File(path), std::move(into), index, &why))
        {
            case NotCopied::No: ++added; break;
            case NotCopied::Refused: notAdded.refuse(name, why); break;
            case NotCopied::StillBeingWritten: notAdded.stillBeingWritten.add(name); break;
            case NotCopied::NotAWav: notAdded.notAWav.add(name); break;
            case NotCopied::NoSamples: notAdded.noSamples.add(name); break;
            case NotCopied::CutShort: notAdded.cutShort.add(name); break;
            case NotCopied::Empty: notAdded.empty.add(name); break;
            case NotCopied::NoFormat: notAdded.noFormat.add(name); break;
            case NotCopied::ZeroSamples: notAdded.zeroSamples.add(name); break;
        }
    };

    if (files.size() == 1)
    {
        add(files[0], parent, insertIndex);
    }
    else if (files.size() > 1)
    {
        juce::ValueTree group(kIRPoolGroupType);
        auto name = groupName;
        if (name.isEmpty())
        {
            // Not undoable: names stay unique.
            name = "New IR Group " + juce::String(PoolIndex::TakeGroupNumber(root));
        }
        group.setProperty(kIrPoolName, name, nullptr);
        for (const auto& path : files)
            add(path, group, -1);
        // Groups hold no groups: a new group dropped among a group's entries goes into the
        // root just before that group.
        const int groupIndex = parent == root ? insertIndex : root.indexOf(parent);
        // A group none of whose files could be copied would only be an empty shell.
        if (group.getNumChildren() > 0)
            root.addChild(group, groupIndex, undoManager);
    }

    if (added == 0)
    {
        SharedUndo::TakeBackStep(undoManager);
        reportNotAdded(notAdded);
        return;
    }
    FileFailure why;
    if (!SharedUndo::CommitStep(undoManager, *this, &why))
    {
        // What the pool lists must be what a restart finds: the drop was taken back whole,
        // copies and entries. The group number, too, goes back to what the index on disk
        // holds.
        root.setProperty(kGroupCount, groupCount, nullptr);
        lastSaveOk = false;
        TWDialogComponent::ShowErrorLater(
            this, FailureReason::Message(TRANS("The IR pool index could not be saved. The dropped files were not added."), why));
        return;
    }
    lastSaveOk = true;
    reportNotAdded(notAdded);
}

void IRPoolComponent::reportNotAdded(const LeftOut& leftOut)
{
    // A message for each reason, so that the user knows what to do about each file.
    const auto tell = [this](const juce::String& intro, const juce::StringArray& names) {
        if (!names.isEmpty())
            TWDialogComponent::ShowErrorLater(this, PoolTree::ShortList(intro, names));
    };
    // Files the system refused are told with its reason, a message for each reason.
    for (const auto& [why, names] : leftOut.refused)
        TWDialogComponent::ShowErrorLater(this, PoolTree::ShortList(TRANS("These files could not be added to the IR pool:"), names, why));
    // The WAV check's reasons are worded as a slot's import words them.
    tell(WavRefusalReason(WavFileCheck::Verdict::StillBeingWritten), leftOut.stillBeingWritten);
    tell(WavRefusalReason(WavFileCheck::Verdict::Empty), leftOut.empty);
    tell(WavRefusalReason(WavFileCheck::Verdict::NotAWav), leftOut.notAWav);
    tell(WavRefusalReason(WavFileCheck::Verdict::NoFormat), leftOut.noFormat);
    tell(WavRefusalReason(WavFileCheck::Verdict::ZeroSamples), leftOut.zeroSamples);
    tell(WavRefusalReason(WavFileCheck::Verdict::NoSamples), leftOut.noSamples);
    tell(WavRefusalReason(WavFileCheck::Verdict::CutShort), leftOut.cutShort);
}

IRPoolComponent::NotCopied IRPoolComponent::addFileToTree(const juce::File& file, juce::ValueTree parent, int insertIndex,
                                                          FileFailure* failure)
{
    auto why = NotCopied::No;
    const auto copy = writeFile(file, getIRDirectory(), true, {}, &why, failure);
    if (!copy.existsAsFile())
        return why == NotCopied::No ? NotCopied::Refused : why;
    auto* undoManager = PatchPageComponent::SharedUndoManager();
    undoManager->perform(new DummyFileCreateUndoAction(copy));
    juce::ValueTree item(kIRPoolItemType);
    item.setProperty(kIrPoolName, file.getFileNameWithoutExtension(), nullptr);
    item.setProperty(kIrPoolFileName, copy.getFileName(), nullptr);
    parent.addChild(item, insertIndex, undoManager);
    return NotCopied::No;
}

juce::File IRPoolComponent::writeFile(const juce::File& file, const juce::File& folder, bool unique, const juce::String& prefix,
                                      NotCopied* why, FileFailure* failure)
{
    const auto refuse = [why](NotCopied reason) {
        if (why != nullptr)
            *why = reason;
        return juce::File();
    };
    if (!file.hasFileExtension(skIrFileExtension))
        return refuse(NotCopied::Refused);
    // The folder may have been removed while the application runs.
    if (!FileFailures::MakeFolder(folder, failure))
        return refuse(NotCopied::Refused);
    const auto stamp = unique ? "-" + juce::String(juce::Time::currentTimeMillis()) : juce::String();
    const auto target = SafeFileName::FreeChild(folder, prefix + file.getFileNameWithoutExtension(), stamp, skIrFileExtension);
    if (target == juce::File())
        return refuse(NotCopied::Refused);
    // Only a regular file is copied, every write is checked (on a full disk a copy would
    // otherwise end short, or empty), and the copy stops at the cap: a FIFO, a device or a
    // folder named like a WAV file would otherwise hold this thread or fill the disk. What
    // is not copied whole is removed.
    const auto reasonFor = [](WavFileCheck::Verdict verdict) {
        switch (verdict)
        {
            case WavFileCheck::Verdict::Complete: return NotCopied::No;
            case WavFileCheck::Verdict::StillBeingWritten: return NotCopied::StillBeingWritten;
            case WavFileCheck::Verdict::NotAWav: return NotCopied::NotAWav;
            case WavFileCheck::Verdict::NoSamples: return NotCopied::NoSamples;
            case WavFileCheck::Verdict::CutShort: return NotCopied::CutShort;
            case WavFileCheck::Verdict::Empty: return NotCopied::Empty;
            case WavFileCheck::Verdict::NoFormat: return NotCopied::NoFormat;
            case WavFileCheck::Verdict::ZeroSamples: return NotCopied::ZeroSamples;
            case WavFileCheck::Verdict::Gone: break;
        }
        return NotCopied::Refused;
    };
    Platform::UserFileFacts facts;
    const auto copied = Platform::CopyUserFile(file, target, kMaxWavBytes, &facts);
    FileFailures::Note(failure, facts.failure);
    switch (copied)
    {
        case Platform::UserFileResult::Done: break;
        case Platform::UserFileResult::ChangedWhileRead: return refuse(NotCopied::StillBeingWritten);
        case Platform::UserFileResult::Empty:
        {
            // No copy is left to judge: its bytes, none, are judged as a slot's import
            // judges them.
            juce::MemoryInputStream none(nullptr, 0, false);
            return refuse(reasonFor(WavFileCheck::Judge(none, 0, facts.lastWriteMs)));
        }
        case Platform::UserFileResult::NotARegularFile:
        case Platform::UserFileResult::ReadFailed:
        case Platform::UserFileResult::TooLarge:
        case Platform::UserFileResult::WriteFailed:
        case Platform::UserFileResult::SizeMismatch: return refuse(NotCopied::Refused);
    }
    // The copy is judged, not the source: it is what the pool keeps, and a writer may still
    // be at the source. Its age is the source's, as the copy found it.
    auto judged = NotCopied::Refused;
    {
        juce::FileInputStream copy(target);
        if (copy.openedOk())
        {
            judged = reasonFor(WavFileCheck::Judge(copy, copy.getTotalLength(), facts.lastWriteMs));
        }
    }
    if (judged != NotCopied::No)
    {
        target.deleteFile();
        return refuse(judged);
    }
    // The copy keeps the source's time of last write: a slot's import judges the pool's file
    // by its age as well, and a file taken because it had rested must not look just written.
    target.setLastModificationTime(juce::Time(facts.lastWriteMs));
    return target;
}

void IRPoolComponent::deleteSelectedItems()
{
    auto* undoManager = PatchPageComponent::SharedUndoManager();
    juce::OwnedArray<juce::ValueTree> items;
    IRPoolItem::getUniqueSelectedTreeViewItems(treeView, items);
    if (items.isEmpty())
        return;
    SharedUndo::BeginStep(undoManager, *this);
    for (int i = items.size(); --i >= 0;)
    {
        auto node = *items[i];
        auto parent = node.getParent();
        if (parent.isValid())
            parent.removeChild(node, undoManager);
        // The WAV files go to the parking folder with their entries and come back on undo.
        undoManager->perform(new DeletePoolItemUndoAction(node, getIRDirectory()));
    }
    rootItem->deleteEmptySubGroups();
    SharedUndo::CommitStepOrTell(undoManager, *this);
}

void IRPoolComponent::undo()
{
    SharedUndo::UndoAndSave(PatchPageComponent::SharedUndoManager());
}

void IRPoolComponent::showRenameWindow(const juce::ValueTree& node)
{
    juce::DialogWindow::LaunchOptions options;
    auto* content = new IRPropertiesComponent(node);
    content->setSize(352, 128);
    options.content.setOwned(content);
    options.dialogTitle = TRANS("Rename IR");
    options.dialogBackgroundColour = juce::Colour(28, 32, 38);
    options.useNativeTitleBar = false;
    options.resizable = false;
    if (auto* window = options.launchAsync())
    {
        window->setTitleBarHeight(24);
        window->setContentComponentSize(352, 128);
        if (auto* close = window->getCloseButton())
            close->setVisible(false);
        // The window took the keyboard focus itself as it opened, and would take it again
        // whenever it is activated (a window manager activates it only after it has mapped
        // it): what is typed went nowhere. Wanting none of its own, it hands the focus to its
        // first field, the name, now and at every activation.
        window->setWantsKeyboardFocus(false);
        window->grabKeyboardFocus();
        // The window's result arrives here instead of through a nested modal loop.
        juce::ModalComponentManager::getInstance()->attachCallback(
            window, juce::ModalCallbackFunction::create([safe = juce::Component::SafePointer<IRPoolComponent>(this)](int result) {
                if (result != 0 && safe != nullptr)
                    safe->treeView.repaint();
            }));
    }
}

bool IRPoolComponent::filesToDragOut(const juce::DragAndDropTarget::SourceDetails&,
                                     juce::StringArray& paths, bool& canMoveFiles)
{
    juce::OwnedArray<juce::ValueTree> selected;
    juce::OwnedArray<juce::ValueTree> unique;
    IRPoolItem::getSelectedTreeViewItems(treeView, selected);
    IRPoolItem::getUniqueSelectedTreeViewItems(treeView, unique);
    juce::StringArray notExported;
    FileFailure why;
    const auto path = PoolTree::ExportSelection(selected, unique, getDragOutDirectory(), skIrFileExtension,
                                                "New IR Group ", juce::Time::getCurrentTime(), fileOf, notExported, &why);
    if (!notExported.isEmpty())
        TWDialogComponent::ShowErrorLater(this, PoolTree::ShortList(TRANS("These IRs could not be exported:"), notExported, why));
    if (path.isEmpty())
        return false;
    paths.add(path);
    canMoveFiles = true;
    return true;
}
