#include "PatchLibrary/TWUndoableActions.h"

#include "Device/TonewrightDevice.h"
#include "Utils/AppUtils.h"
#include "Utils/FileReplace.h"
#include "Utils/ParsingUtils.h"
#include "Utils/PoolIndex.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

bool SerializeAction::perform()
{
    SharedUndo::NotePoolChanged(pool);
    return true;
}

bool SerializeAction::undo()
{
    SharedUndo::NotePoolChanged(pool);
    return true;
}

DeletePoolItemUndoAction::DeletePoolItemUndoAction(const juce::ValueTree& item, juce::File folder)
    : item(item)
    , poolFolder(folder == juce::File() ? AppUtils::getTonewrightRootDirectory().getChildFile("Patches") : std::move(folder))
{
}

juce::File DeletePoolItemUndoAction::getParkingFolder()
{
    return AppUtils::getTonewrightRootDirectory().getChildFile("Temp");
}

bool DeletePoolItemUndoAction::perform()
{
    // A redo parks again what is there then.
    movedFileNames.clear();
    const auto parking = getParkingFolder();
    // A folder that cannot be made is the reason its files cannot be moved there.
    FileFailure parkingFailure;
    FileFailures::MakeFolder(parking, &parkingFailure);
    if (item.getNumChildren() == 0)
        park(item, parking, parkingFailure);
    else
        for (const auto& child : item)
            park(child, parking, parkingFailure);
    return true;
}

void DeletePoolItemUndoAction::park(const juce::ValueTree& node, const juce::File& parking, FileFailure why)
{
    const auto name = node.getProperty("filename").toString();
    const auto file = PoolIndex::FileInFolder(poolFolder, name);
    if (!file.existsAsFile())
        return;
    if (FileFailures::Move(file, parking.getChildFile(name), &why))
        movedFileNames.push_back(name);
    else
        SharedUndo::NoteFileNotMoved(why);
}

bool DeletePoolItemUndoAction::undo()
{
    // Never false: the undo manager would then forget every step, and those still undone
    // here would stay half undone.
    const auto parking = getParkingFolder();
    for (const auto& name : movedFileNames)
    {
        FileFailure why;
        if (!FileFailures::Move(parking.getChildFile(name), poolFolder.getChildFile(name), &why))
            SharedUndo::NoteFileNotMoved(why);
    }
    return true;
}

DummyFileCreateUndoAction::~DummyFileCreateUndoAction()
{
    // No step can bring the file back any more.
    if (parkedAt != juce::File())
        parkedAt.deleteFile();
}

bool DummyFileCreateUndoAction::perform()
{
    if (parkedAt == juce::File())
        return true;
    FileFailure why;
    if (FileFailures::Move(parkedAt, file, &why))
        parkedAt = juce::File();
    else
        SharedUndo::NoteFileNotMoved(why);
    return true;
}

bool DummyFileCreateUndoAction::undo()
{
    if (!file.existsAsFile())
        return true;
    const auto parking = DeletePoolItemUndoAction::getParkingFolder();
    const auto target = parking.getChildFile(file.getFileName());
    FileFailure why;
    if (FileFailures::MakeFolder(parking, &why) && FileFailures::Move(file, target, &why))
        parkedAt = target;
    else
        SharedUndo::NoteFileNotMoved(why);
    return true;
}

//==============================================================================
DevicePatchUndoAction::DevicePatchUndoAction(TW* d) : device(d != nullptr ? d : TW::Device()) {}

bool DevicePatchUndoAction::beginOnConnection()
{
    connection = device->GetConnectionSerial();
    return device->GetState() == Connected;
}

bool DevicePatchUndoAction::sameConnection() const
{
    return device->GetState() == Connected && device->GetConnectionSerial() == connection;
}

void DevicePatchUndoAction::post(std::vector<std::string> patches, std::function<bool()> write)
{
    device->PostPatchWrite(connection, std::move(patches), std::move(write));
}

void DevicePatchUndoAction::postInPart(std::vector<std::string> patches,
                                       std::function<bool(std::vector<std::string>& notMade)> write)
{
    device->PostPatchWriteInPart(connection, std::move(patches), std::move(write));
}

namespace
{
// Gives an entry another patch's content; the entry keeps its place on the pedal and in the
// list.
void takeContent(DevicePatch& entry, const DevicePatch& content)
{
    const auto number = entry.number;
    const auto entryId = entry.entryId;
    entry = content;
    entry.number = number;
    entry.entryId = entryId;
}
} // namespace

WritePatchToDeviceUndoAction::WritePatchToDeviceUndoAction(juce::File f, int r, TW* d)
    : DevicePatchUndoAction(d), file(std::move(f)), row(std::max(r, 0))
{
}

bool WritePatchToDeviceUndoAction::perform()
{
    if (!beginOnConnection())
        return true;
    // The entry shown at the row now; the write finds it wherever it is when its turn
    // comes, and takes what it replaces then: a write posted before this one may still
    // change it.
    const auto entryId = device->PatchEntryId(static_cast<size_t>(row));
    if (entryId == 0)
        return true;
    auto into = std::make_shared<Replaced>();
    replaced = into;
    into->entryId = entryId;
    post({ file.getFileName().toStdString() }, [device = device, file = file, into] {
        DevicePatch patch;
        if (!ParsingUtils::ParsePatchFile(file, patch))
        {
            device->reportError("ERROR reading patch file : " + file.getFullPathName().toStdString());
            return false;
        }
        DevicePatch before;
        if (!device->WritePatchEntry(
                into->entryId, [&patch](DevicePatch& entry) { takeContent(entry, patch); }, nullptr, &before))
            return false;
        into->patch = std::move(before);
        into->written = true;
        return true;
    });
    return true;
}

bool WritePatchToDeviceUndoAction::undo()
{
    if (replaced == nullptr || !sameConnection())
        return true;
    post({ file.getFileName().toStdString() }, [device = device, from = replaced] {
        if (!from->written)
            return true;
        const auto content = from->patch;
        return device->WritePatchEntry(from->entryId,
                                       [&content](DevicePatch& entry) { takeContent(entry, content); });
    });
    return true;
}

WritePatchesToDeviceUndoAction::WritePatchesToDeviceUndoAction(const std::vector<juce::File>& f, int first, TW* d)
    : DevicePatchUndoAction(d), files(f), startRow(std::max(first, 0))
{
}

bool WritePatchesToDeviceUndoAction::perform()
{
    if (!beginOnConnection())
        return true;
    const auto list = device->GetPatchInfo().patches;
    std::vector<juce::File> toWrite;
    std::vector<uint64_t> entryIds;
    std::vector<std::string> names;
    for (size_t k = 0; k < files.size(); ++k)
    {
        const size_t row = static_cast<size_t>(startRow) + k;
        if (row >= list.size())
            break;
        // A file that cannot be read would stop the controller's whole list write.
        DevicePatch readable;
        if (!ParsingUtils::ParsePatchFile(files[k], readable))
            continue;
        toWrite.push_back(files[k]);
        entryIds.push_back(list[row].entryId);
        names.push_back(files[k].getFileName().toStdString());
    }
    if (toWrite.empty())
        return true;
    // What each write replaces is taken when the write runs, after every write posted
    // before it.
    auto into = std::make_shared<std::vector<DevicePatch>>();
    saved = into;
    savedNames = names;
    postInPart(names, [device = device, toWrite, entryIds, into, names](std::vector<std::string>& notMade) {
        if (device->WritePatchFilesNow(toWrite, entryIds, into.get()))
            return true;
        // A file that was written has what it replaced; the user hears only of the others.
        notMade.clear();
        for (size_t k = 0; k < names.size(); ++k)
            if (k >= into->size() || (*into)[k].block == nullptr)
                notMade.push_back(names[k]);
        return false;
    });
    return true;
}

bool WritePatchesToDeviceUndoAction::undo()
{
    if (saved == nullptr || !sameConnection())
        return true;
    post(savedNames, [device = device, from = saved] {
        std::vector<DevicePatch> contents;
        for (const auto& patch : *from)
            if (patch.block != nullptr)
                contents.push_back(patch);
        return contents.empty() || device->WritePatchContentsNow(contents);
    });
    return true;
}

WritePatchToFileUndoAction::WritePatchToFileUndoAction(juce::File f, DevicePatch p)
    : file(std::move(f)), patch(std::move(p))
{
}

bool WritePatchToFileUndoAction::perform()
{
    if (patch.block == nullptr || patch.block->getSize() == 0)
        return true;
    DevicePatch previous;
    const bool hadPatch = ParsingUtils::ParsePatchFile(file, previous);
    const auto& block = *patch.block;
    const bool replaced = FileReplace::Write(file, [&block](juce::FileOutputStream& out) {
        return out.write(block.getData(), block.getSize());
    });
    if (!replaced)
        return true;
    // With nothing readable to bring back, the next swap leaves the file alone.
    patch = hadPatch ? std::move(previous) : DevicePatch();
    return true;
}

ChangeDevicePatchNameComment::ChangeDevicePatchNameComment(int r, juce::String n, juce::String c, bool only, TW* d)
    : DevicePatchUndoAction(d), row(r), name(std::move(n)), comment(std::move(c)), nameOnly(only)
{
}

bool ChangeDevicePatchNameComment::perform()
{
    if (!beginOnConnection())
        return true;
    if (entryId == 0 && row >= 0)
        entryId = device->PatchEntryId(static_cast<size_t>(row));
    exchange();
    return true;
}

bool ChangeDevicePatchNameComment::undo()
{
    if (sameConnection())
        exchange();
    return true;
}

bool ChangeDevicePatchNameComment::exchange()
{
    DevicePatch current;
    if (!device->GetPatchEntry(entryId, current))
    {
        // The entry has gone (the pedal went, or its list is being read again): the user
        // hears that the step was not made.
        device->TellPatchWritesNotMade({ name.toStdString() }, false);
        return false;
    }
    const auto oldName = current.name;
    const auto oldMemo = current.memo;
    const auto newName = name.toStdString();
    const auto newMemo = comment.toStdString();
    // The entry takes the texts now, and only them, so that the list and the next step see
    // them while the write waits for its turn.
    device->ChangePatchEntry(entryId, [&newName, &newMemo](DevicePatch& entry) {
        entry.name = newName;
        entry.memo = newMemo;
        entry.UpdateBlock();
    });
    if (nameOnly)
    {
        // Only the ten name characters, into the edit buffer.
        post({ newName }, [device = device, newName] {
            DevicePatch named;
            named.name = newName;
            return device->WritePatch(&named, true, true, 0, true);
        });
    }
    else
    {
        // When its turn comes the write takes the entry as it is then (a notice from the
        // pedal or a move may have changed it) with these texts; refused, the entry gets
        // back the texts the pedal holds, unless a later step has changed them again.
        post({ newName }, [device = device, id = entryId, newName, newMemo, oldName, oldMemo] {
            return device->WritePatchEntry(
                id,
                [&](DevicePatch& entry) {
                    entry.name = newName;
                    entry.memo = newMemo;
                },
                [&](DevicePatch& entry) {
                    if (entry.name == newName)
                        entry.name = oldName;
                    if (entry.memo == newMemo)
                        entry.memo = oldMemo;
                });
        });
    }
    name = juce::String::fromUTF8(oldName.c_str());
    comment = juce::String::fromUTF8(oldMemo.c_str());
    return true;
}

ReplaceAllDevicePatchesUndoAction::ReplaceAllDevicePatchesUndoAction(const std::vector<DevicePatch>& patches, TW* d)
    : DevicePatchUndoAction(d)
{
    for (const auto& patch : patches)
        newOrder.push_back(patch.entryId);
}

bool ReplaceAllDevicePatchesUndoAction::perform()
{
    if (!beginOnConnection())
        return true;
    const auto current = device->GetPatchInfo().patches;
    std::vector<uint64_t> order;
    for (const auto& patch : current)
        order.push_back(patch.entryId);
    // Refused (and the user told) while the editor is open: no step is kept then.
    uint32_t listReads = 0;
    if (!device->ReorderPatchList(newOrder, &listReads))
        return false;
    oldOrder = std::move(order);
    postListWrite(current, newOrder, listReads);
    return true;
}

bool ReplaceAllDevicePatchesUndoAction::undo()
{
    if (oldOrder.empty() || !sameConnection())
        return true;
    const auto current = device->GetPatchInfo().patches;
    uint32_t listReads = 0;
    if (!device->ReorderPatchList(oldOrder, &listReads))
        return true;
    postListWrite(current, oldOrder, listReads);
    return true;
}

void ReplaceAllDevicePatchesUndoAction::postListWrite(const std::vector<DevicePatch>& before,
                                                      const std::vector<uint64_t>& order, uint32_t listReads)
{
    std::vector<std::string> moved;
    for (size_t i = 0; i < before.size() && i < order.size(); ++i)
        if (before[i].entryId != order[i])
            moved.push_back(before[i].name);
    // A read of the list before the write's turn drops the new order: the write is then
    // not made, and the user told.
    post(std::move(moved), [device = device, listReads] {
        bool refusedInEditor = false;
        // A refusal in the editor has been told already, with the list put back.
        return device->WritePatchListNow(&refusedInEditor, listReads) || refusedInEditor;
    });
}

namespace SharedUndo
{
namespace
{
std::vector<Serializable*>& pools()
{
    static std::vector<Serializable*> registered;
    return registered;
}
} // namespace

void AddPool(Serializable* pool)
{
    pools().push_back(pool);
}

void RemovePool(Serializable* pool)
{
    auto& list = pools();
    list.erase(std::remove(list.begin(), list.end(), pool), list.end());
}

Serializable* PoolOf(const juce::ValueTree& node)
{
    for (auto* pool : pools())
    {
        const auto tree = pool->getIndexTree();
        if (tree.isValid() && (node == tree || node.isAChildOf(tree)))
            return pool;
    }
    return nullptr;
}

namespace
{
// What the actions of the undo, redo or step that runs now have noted.
struct Notes
{
    std::vector<Serializable*> pools;
    bool fileNotMoved = false;
    // Why the first file could not be moved.
    FileFailure failure;
};

Notes& notes()
{
    static Notes current;
    return current;
}

// The noted pools that are still registered, each once: a step may outlive its pool.
std::vector<Serializable*> notedPools()
{
    std::vector<Serializable*> found;
    for (auto* pool : notes().pools)
        if (std::find(pools().begin(), pools().end(), pool) != pools().end()
            && std::find(found.begin(), found.end(), pool) == found.end())
            found.push_back(pool);
    return found;
}
} // namespace

void NoteFileNotMoved(const FileFailure& why)
{
    notes().fileNotMoved = true;
    FileFailures::Note(&notes().failure, why);
}

void NotePoolChanged(Serializable* pool)
{
    notes().pools.push_back(pool);
}

namespace
{
// Weighs nothing and changes nothing: performed into a step, it lets the framework drop the
// steps before it that no longer fit, which it does only when an action is performed.
class KeepStepAction : public juce::UndoableAction
{
public:
    bool perform() override { return true; }
    bool undo() override { return true; }
    int getSizeInUnits() override { return 0; }
};
} // namespace

void BeginStep(juce::UndoManager* undoManager, Serializable& pool)
{
    undoManager->beginNewTransaction();
    notes() = {};
    // The framework drops the steps that no longer fit as soon as this step's first action
    // is performed; a step taken back afterwards could not bring them back. Until the step
    // ends, nothing is dropped.
    undoManager->setMaxNumberOfStoredUnits(std::numeric_limits<int>::max(), kHistoryTransactions);
    undoManager->perform(new SerializeAction(&pool));
}

void EndStep(juce::UndoManager* undoManager)
{
    undoManager->setMaxNumberOfStoredUnits(kHistoryUnits, kHistoryTransactions);
    if (undoManager->getNumActionsInCurrentTransaction() > 0)
        undoManager->perform(new KeepStepAction());
}

bool CommitStep(juce::UndoManager* undoManager, Serializable& pool, FileFailure* why)
{
    const bool filesMoved = !notes().fileNotMoved;
    FileFailures::Note(why, notes().failure);
    notes() = {};
    if (filesMoved && pool.writeIndex(why))
    {
        EndStep(undoManager);
        return true;
    }
    // The index on disk was not replaced: taking the step back makes the tree that index.
    TakeBackStep(undoManager);
    return false;
}

bool CommitStepOrTell(juce::UndoManager* undoManager, Serializable& pool)
{
    FileFailure why;
    if (CommitStep(undoManager, pool, &why))
        return true;
    pool.reportIndexNotSaved(why);
    return false;
}

void TakeBackStep(juce::UndoManager* undoManager)
{
    // Undoes this transaction alone and forgets it; the steps undone before it can be
    // redone again, as if it had never been.
    undoManager->undoCurrentTransactionOnly();
    // Nothing was dropped while the step was open: what is left fits as it did before.
    undoManager->setMaxNumberOfStoredUnits(kHistoryUnits, kHistoryTransactions);
    notes() = {};
}

bool UndoAndSave(juce::UndoManager* undoManager)
{
    notes() = {};
    if (!undoManager->undo())
        return true;
    const auto changed = notedPools();
    bool ok = !notes().fileNotMoved;
    FileFailure why = notes().failure;
    Serializable* unsaved = nullptr;
    for (auto* pool : changed)
        if (ok && !pool->writeIndex(&why))
        {
            ok = false;
            unsaved = pool;
        }
    notes() = {};
    if (ok)
        return true;
    // The undo is taken back: its step is done again and stays there to undo later, and an
    // index already written goes back to that step too.
    undoManager->redo();
    for (auto* pool : changed)
        if (pool != unsaved)
            pool->writeIndex(nullptr);
    notes() = {};
    if (auto* teller = unsaved != nullptr ? unsaved : (changed.empty() ? nullptr : changed.front()))
        teller->reportIndexNotSaved(why);
    return false;
}
} // namespace SharedUndo
