#pragma once

#include "Device/TonewrightDeviceDefines.h"
#include "Platform/FileFailure.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TW;

// A pool whose index file can be written and read back.
class Serializable
{
public:
    virtual void serialize() = 0;
    virtual void deserialize() = 0;
    // Writes the index without a word; false when it is not on disk as the tree is now
    // (the index on disk is then the one before, as the write replaces it whole or not at
    // all), with the system's reason in `why` when it gave one.
    virtual bool writeIndex(FileFailure* why) = 0;
    // Tells the user that a step of this pool was taken back because its index or its files
    // could not be saved, and why.
    virtual void reportIndexNotSaved(const FileFailure& why) = 0;
    // The tree the index holds.
    virtual juce::ValueTree getIndexTree() const = 0;

protected:
    ~Serializable() = default;
};

// Marks its transaction as a step of `pool` (see SharedUndo): a pool performs it first in
// each of its steps, so that an undo or a redo of the step knows whose index to write.
class SerializeAction : public juce::UndoableAction
{
public:
    explicit SerializeAction(Serializable* pool) : pool(pool) {}

    bool perform() override;
    bool undo() override;

private:
    Serializable* pool;
};

// Parks the files of a deleted pool node (an entry, or each entry of a group) in the
// parking folder (root / "Temp"), and brings them back on undo. The node itself leaves
// its tree through the tree's own undoable removal just before this action runs. A file
// that is there and cannot be moved is noted (SharedUndo::NoteFileNotMoved): the step is
// then taken back.
class DeletePoolItemUndoAction : public juce::UndoableAction
{
public:
    // The files are looked for in `poolFolder`: the patch pool's folder (root /
    // "Patches") when none is given, the IR pool passes its own.
    explicit DeletePoolItemUndoAction(const juce::ValueTree& item, juce::File poolFolder = {});

    bool perform() override;
    bool undo() override;

    static juce::File getParkingFolder();

private:
    // `why` holds the reason the parking folder could not be made, if it could not.
    void park(const juce::ValueTree& node, const juce::File& parking, FileFailure why);

    // Shares the node's data (a copy cannot dangle when the caller's handle goes).
    juce::ValueTree item;
    juce::File poolFolder;
    std::vector<juce::String> movedFileNames;
};

// A file that a pool has just created: undo parks it in the parking folder, so that a redo
// (or an undo that is taken back) brings it back; it is deleted once no step can bring it
// back any more, when the undo history lets go of this action.
class DummyFileCreateUndoAction : public juce::UndoableAction
{
public:
    explicit DummyFileCreateUndoAction(juce::File file) : file(std::move(file)) {}
    ~DummyFileCreateUndoAction() override;

    bool perform() override;
    bool undo() override;

private:
    juce::File file;
    // Where the file waits while its step is undone; empty while it is in its pool.
    juce::File parkedAt;
};

// The steps that write into the pedal's patch slots. Each copies what it replaces from the
// controller's list when it runs and writes it back on undo. A step remembers the
// connection it ran on: after a disconnect its undo writes nothing, so one pedal's patches
// never land on another. Rows the list does not hold (a disconnect empties it) are
// skipped. They talk to `device`, the application's controller when none is given.
//
// Steps run on the message thread, and the controller's patch writes wait for the pedal
// and for list writes that hold the patch list for their whole run: the writes go to the
// controller's patch writer (TW::PostPatchWrite), in the order the steps make them.
class DevicePatchUndoAction : public juce::UndoableAction
{
protected:
    explicit DevicePatchUndoAction(TW* device);
    // Whether the pedal is connected; remembers this connection.
    bool beginOnConnection();
    // Whether the pedal is connected and still on the connection of the perform.
    bool sameConnection() const;
    // Hands `write` to the patch writer; it runs only while the pedal of the perform's
    // connection is still there when its turn comes. `patches` names what it writes, for
    // the user's notice when it is not made.
    void post(std::vector<std::string> patches, std::function<bool()> write);
    // The same for a write that can be made in part (TW::PostPatchWriteInPart).
    void postInPart(std::vector<std::string> patches, std::function<bool(std::vector<std::string>& notMade)> write);

    TW* device;

private:
    uint32_t connection = 0;
};

// One patch file into one slot (row below 0 is row 0).
class WritePatchToDeviceUndoAction : public DevicePatchUndoAction
{
public:
    WritePatchToDeviceUndoAction(juce::File file, int row, TW* device = nullptr);

    bool perform() override;
    bool undo() override;

private:
    // What the writer replaced, filled on the writer's thread when the write went out;
    // the undo's write reads it there too, after it.
    struct Replaced
    {
        uint64_t entryId = 0;
        DevicePatch patch;
        bool written = false;
    };

    juce::File file;
    int row;
    std::shared_ptr<Replaced> replaced;
};

// Patch files into consecutive slots from `startRow`: file k goes to slot startRow + k.
// Files that do not read as patches are left out and their slots keep their patches, as
// do files beyond the end of the list.
class WritePatchesToDeviceUndoAction : public DevicePatchUndoAction
{
public:
    WritePatchesToDeviceUndoAction(const std::vector<juce::File>& files, int startRow, TW* device = nullptr);

    bool perform() override;
    bool undo() override;

private:
    std::vector<juce::File> files;
    int startRow;
    // What the writes replaced, filled on the writer's thread when they run; the undo's
    // write reads it there too, after them.
    std::shared_ptr<std::vector<DevicePatch>> saved;
    std::vector<std::string> savedNames;
};

// Swaps the content of a patch file with `patch` (its raw block); a second perform brings
// the first content back. The file is replaced whole or not at all, and never by an empty
// block; a file that did not read as a patch is not written back.
class WritePatchToFileUndoAction : public juce::UndoableAction
{
public:
    WritePatchToFileUndoAction(juce::File file, DevicePatch patch);

    bool perform() override;
    bool undo() override { return perform(); }

private:
    juce::File file;
    DevicePatch patch;
};

// Gives the device patch at `row` a new name and comment; undo gives back the old ones.
// With `nameOnly` only the ten name characters go to the pedal's edit buffer.
class ChangeDevicePatchNameComment : public DevicePatchUndoAction
{
public:
    ChangeDevicePatchNameComment(int row, juce::String name, juce::String comment, bool nameOnly, TW* device = nullptr);

    bool perform() override;
    bool undo() override;

private:
    bool exchange();

    int row;
    // The entry the first perform found at the row; every later exchange follows it.
    uint64_t entryId = 0;
    juce::String name;
    juce::String comment;
    bool nameOnly;
};

// Puts the controller's patch list into the order of `newPatches` (the entries as they are
// then, not these copies) and writes the slots whose patch moved; undo puts the old order
// back the same way. Refused, with the user told, while the editor is open.
class ReplaceAllDevicePatchesUndoAction : public DevicePatchUndoAction
{
public:
    explicit ReplaceAllDevicePatchesUndoAction(const std::vector<DevicePatch>& newPatches, TW* device = nullptr);

    bool perform() override;
    bool undo() override;

private:
    // `listReads` is what ReorderPatchList gave when it put the list into `order`.
    void postListWrite(const std::vector<DevicePatch>& before, const std::vector<uint64_t>& order, uint32_t listReads);

    std::vector<uint64_t> newOrder;
    std::vector<uint64_t> oldOrder;
};

// The steps of the pools that keep an index file, in step with that file: what a pool
// shows is what a restart finds. A step (a drop, delete, move or rename) is one transaction
// of the shared undo manager that begins with the pool's SerializeAction; when its files
// cannot be moved or the index cannot be written afterwards, it is taken back whole (the
// tree and the files as before it, and no step of it left to undo) and the pool tells the
// user once.
// An "Undo" may revert another pool's step than the one whose menu chose it: it writes the
// index of the pool whose step it undid, and only that pool speaks when it cannot.
// Message thread only.
namespace SharedUndo
{
void AddPool(Serializable* pool);
void RemovePool(Serializable* pool);
// The registered pool whose tree holds `node`, or null.
Serializable* PoolOf(const juce::ValueTree& node);

// What the shared manager keeps: 10 units, at least 1 transaction. Every action counts 10
// units, so the history holds the last step alone.
constexpr int kHistoryUnits = 10;
constexpr int kHistoryTransactions = 1;

// Opens `pool`'s step: a new transaction that begins with its SerializeAction. While the
// step is open, the steps before it stay in the history, so that taking it back leaves the
// history as it was; the step's end lets them go.
void BeginStep(juce::UndoManager*, Serializable& pool);
// Ends the step: writes the pool's index. When a file of the step could not be moved or
// the index cannot be written, the step is taken back whole and false is returned, with the
// system's reason in `why`; the caller tells the user.
bool CommitStep(juce::UndoManager*, Serializable& pool, FileFailure* why = nullptr);
// CommitStep, and when the step is taken back the pool tells the user why.
bool CommitStepOrTell(juce::UndoManager*, Serializable& pool);
// Takes the open step back whole: a step that changed nothing worth keeping. The history
// is then what it was before BeginStep, the step before it still there to undo.
void TakeBackStep(juce::UndoManager*);
// Ends the open step and keeps it, without writing an index (the caller writes it).
void EndStep(juce::UndoManager*);

// Undoes the latest transaction and writes the index of every pool whose step it was. When
// one cannot be written (or a file could not be moved back), the undo is itself taken back
// by a redo, so the step is still there to undo later, and that pool tells the user. False
// then.
bool UndoAndSave(juce::UndoManager*);

// Called by a step's actions when a file could not be moved: the step is taken back.
void NoteFileNotMoved(const FileFailure& why);
// Called by SerializeAction when its step is undone or redone.
void NotePoolChanged(Serializable* pool);
} // namespace SharedUndo
