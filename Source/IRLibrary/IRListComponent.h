#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "Shell/DropMarkerGuard.h"
#include "Shell/TWInlineEditableTableListBox.h"
#include "Shell/TableModelRelease.h"
#include "Utils/WavFileCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class IRPoolComponent;
class TW;
class TWDialogHandle;

// One row of the device IR list: one IR slot of the pedal.
struct UIIrInfo
{
    std::string name; // as the pedal stores it (20 characters, space-padded); empty: free slot
    bool inUse = false;
};

// Advances the estimated progress of an IR import or deletion while the pedal works: one
// step per tick, never beyond the share of the items begun so far, never to the end.
// Lives on the message thread (its timer); the worker only writes currentItem and, at the
// end, stopped.
class IRProgressUpdater : public juce::Timer
{
public:
    IRProgressUpdater(std::shared_ptr<TWDialogHandle> dialog, int64_t itemCount, double ticksPerItem);

    void timerCallback() override;

    // The item the worker is on; written by the worker, read by the timer.
    std::atomic<int64_t> currentItem { 0 };
    // Set by the worker before it writes the final value: no tick changes it after that.
    std::atomic<bool> stopped { false };

private:
    std::shared_ptr<TWDialogHandle> dialog;
    double step;
    double ticksPerItem;
};

// The left column of the IR page: one row per IR slot of the pedal, in slot order. Rows of
// user slots can be renamed in place; IRs are imported by dropping WAV files or IR pool
// entries on the rows and deleted through the context menu. The rows are rebuilt from the
// controller's IR table on Connected and on every IR-data notice.
//
// Threads. Everything runs on the message thread except the pedal work of an operation
// (import, deletion, rename), which runs on the list's one worker thread. Only one
// operation runs at a time: two imports would both write the pedal's "SOURCE.WAV". The
// worker touches neither the rows nor any window; it reports through the progress handle
// and hands its end over to the message thread, where the list (if it still exists)
// closes its progress dialog and rebuilds. The destructor waits for the worker.
class IRListComponent : public TWInlineEditableTableListBox,
                        public juce::TableListBoxModel,
                        public juce::DragAndDropTarget,
                        public juce::FileDragAndDropTarget,
                        public TonewrightDeviceDelegate,
                        public juce::ChangeBroadcaster
{
public:
    // Follows `device` (the application's controller by default).
    explicit IRListComponent(TW* device = nullptr);
    ~IRListComponent() override;

    void paintOverChildren(juce::Graphics&) override;
    int getNumRows() override;
    juce::String getText(int columnId, int row) const override;
    void setText(int columnId, int row, const juce::String& text) override;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell(int row, int columnId, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>&) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent&) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;

    void filesDropped(const juce::StringArray& files, int x, int y) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource(const SourceDetails&) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails&) override;

    void StateChanged() override;
    void IRDataUpdated() override;

    // Rebuilds the rows from the controller when it is connected.
    void updateList();
    // Asks for confirmation and deletes the IRs of the selected rows.
    void irListMenuSelection();
    // The slots of the selected named rows and the question that asks before they go.
    std::pair<std::vector<uint32_t>, juce::String> getDeletion() const;
    void showContextMenu(int row);

    // True while an import, deletion or rename is with the pedal.
    bool isBusy() const { return busy; }

    // The IR pool of the same page (for pool drops and their highlight).
    IRPoolComponent* pool = nullptr;

    static constexpr int kRowHeight = 56;
    static constexpr int kHeaderHeight = 35;

    const std::vector<UIIrInfo>& getRows() const { return rows; }
    int getPresetCount() const { return presetCount; }
    int getInsertIndex() const { return insertIndex; }
    int getDragCount() const { return dragCount; }

private:
    enum class Operation
    {
        Import,
        Delete
    };

    void updateData();
    void clearRows();
    int insertionIndexAt(int x, int y);
    void resetDrag();
    bool isPresetRow(int row) const { return row < presetCount; }
    // The first slot of a drop at the current insertion index and the slots left from it;
    // false when the drop is not taken.
    bool dropTarget(int& firstSlot, int& capacity) const;
    // Starts an import of the files into the slots from firstSlot on, under the names;
    // its end names the files of the drop that found no slot (`noSlot`). The message calls
    // each file by its `shown` name: the file's name, or the pool entry's.
    void startImport(std::vector<juce::File> files, std::vector<std::string> names, const juce::StringArray& shown,
                     int firstSlot, const juce::StringArray& noSlot);
    // A file imported under a name of which its slot shows less than the name's own
    // characters (the pedal takes only some): what the file is called, and its slot.
    struct NameNotShown
    {
        juce::String file;
        int slot = 0;
        std::string stored; // as the slot stores it
    };
    // Deletes the slots unless the connection is no longer `connection`
    // (TW::GetConnectionSerial).
    void startDelete(std::vector<uint32_t> slots, uint32_t connection);
    // Shows the progress dialog; the handle of it.
    std::shared_ptr<TWDialogHandle> showProgress(const juce::String& text);
    // Runs `work` on the worker thread; the previous worker has ended.
    void startWorker(std::function<void()> work);
    // The end of an operation, on the message thread. One message tells a failure, the
    // files after it that the stopped import left out (`notTried`) and the files that
    // found no slot: a failed import says why (the WAV check's reason, or, for any other
    // failure, that the pedal could not take the data) and names the file (`refusedFile`;
    // empty when the drop held that file alone and the reason needs no name). Last, it
    // names the imported files whose slots show other names than theirs (`notShown`), and
    // what each shows.
    void operationEnded(bool failed, WavFileCheck::Verdict refusal, const juce::String& refusedFile,
                        const juce::StringArray& notTried, const juce::StringArray& noSlot,
                        const std::vector<NameNotShown>& notShown);
    // Tells the user that the slot kept its old name, and why where the pedal said it.
    void tellRenameFailed(int slot, const juce::String& reason);

    TW* device;
    int lastClickedRow = -1;
    std::vector<UIIrInfo> rows;
    bool isDragging = false;
    int dragCount = 0;
    int insertIndex = -1;
    int presetCount = 50;

    bool busy = false; // message thread only
    std::shared_ptr<IRProgressUpdater> progressUpdater; // message thread only
    // The operation's own progress dialog, the one window its end closes; message thread only.
    std::shared_ptr<TWDialogHandle> progressDialog;
    std::thread worker;
    // The drop frame goes with the ends of a drag that no exit or drop tells.
    DropMarkerGuard markerGuard { *this, [this] {
        if (isDragging)
            resetDrag();
    } };
    // Last: the model goes first.
    TableModelRelease modelRelease { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IRListComponent)
};
