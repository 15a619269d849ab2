#pragma once

#include "Device/TonewrightDeviceDefines.h"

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

protected:
    ~Serializable() = default;
};

// Rewrites a pool's index when its transaction is undone. A pool performs it first in a
// deletion, so that on undo it runs last, after the nodes are back in the tree.
class SerializeAction : public juce::UndoableAction
{
public:
    explicit SerializeAction(Serializable* target) : target(target) {}

    bool perform() override { return true; }
    bool undo() override;

private:
    Serializable* target;
};

// Parks the files of a deleted pool node (an entry, or each entry of a group) in the
// parking folder (root / "Temp"), and brings them back on undo. The node itself leaves
// its tree through the tree's own undoable removal just before this action runs.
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
    void park(const juce::ValueTree& node, const juce::File& parking);

    // Shares the node's data (a copy cannot dangle when the caller's handle goes).
    juce::ValueTree item;
    juce::File poolFolder;
    std::vector<juce::String> movedFileNames;
};

// Forgets a file that a pool has just created: undo deletes it.
class DummyFileCreateUndoAction : public juce::UndoableAction
{
public:
    explicit DummyFileCreateUndoAction(juce::File file) : file(std::move(file)) {}

    bool perform() override { return true; }
    bool undo() override;

private:
    juce::File file;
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

// The pools that keep an index file. An "Undo" may revert another pool's transaction than
// the one whose menu chose it, so every undo of the shared manager goes through
// UndoAndSave, which rewrites every registered pool's index afterwards. Message thread only.
namespace SharedUndo
{
void AddPool(Serializable* pool);
void RemovePool(Serializable* pool);
void UndoAndSave(juce::UndoManager* undoManager);
} // namespace SharedUndo
