#pragma once

#include "Device/TonewrightDeviceDefines.h"
#include "Device/TonewrightDeviceDelegate.h"
#include "Shell/TableHeaderFit.h"
#include "Shell/TableModelRelease.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class PatchListComponent;
class PatchPoolComponent;
class AutoSavePause;
class TW;

// One row of the device patch list: one patch of the pedal.
struct UIPatchInfo
{
    std::string name;    // decoded, UTF-8
    std::string comment; // decoded, UTF-8; may hold line breaks
    bool hasMissingFx = false;
};

// The in-place editor of the name and comment cells. Single clicks and drags go to the
// table's row (select, menu, row drags); a double click edits. The name cell ends on
// Return; the comment cell is several lines long and Return breaks the line.
class EditableLabelCellComponent : public juce::Label
{
public:
    explicit EditableLabelCellComponent(PatchListComponent& owner);

    // Shows the row's name (column 2) or comment (column 3) without a notification.
    void setRowAndColumn(int row, int columnId);

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void inputAttemptWhenModal() override;

    // 0 until the list sets it: no input filter. Above 10 the cell is a comment cell.
    int characterLimit = 0;

    int getRow() const { return row; }
    int getColumnId() const { return columnId; }

    // The characters a patch name may hold.
    static const char* const kNameCharacters;

protected:
    juce::TextEditor* createEditorComponent() override;
    void textWasEdited() override;
    void editorShown(juce::TextEditor*) override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

private:
    template <typename Forward>
    void forwardToRow(const juce::MouseEvent& event, Forward&& forward);

    PatchListComponent& owner;
    int row = -1;
    int columnId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditableLabelCellComponent)
};

// The table of the pedal's patches, one row per entry of the controller's patch list, in
// slot order: number, name and comment. In page mode (the Patch page) a selection makes
// the patch the pedal's current one, names and comments are written as whole patches, a
// context menu reaches the pool, and rows are reordered, exported and fed by drag and
// drop. In editor mode (the Editor page) a selection selects the patch for editing after
// offering unsaved edits for saving, and there is neither menu nor drag and drop.
//
// The list shows only what the controller holds, read as copies under its short lock.
// Notices arrive on the controller's threads and hop onto the message thread with a
// SafePointer; nothing here waits for the message thread.
class PatchListComponent : public juce::TableListBox,
                           public juce::TableListBoxModel,
                           public juce::DragAndDropTarget,
                           public juce::FileDragAndDropTarget,
                           public TonewrightDeviceDelegate,
                           public juce::ChangeBroadcaster
{
public:
    // Follows `device` (the application's controller by default).
    explicit PatchListComponent(bool editorMode, TW* device = nullptr);
    ~PatchListComponent() override;

    void paintOverChildren(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    juce::ScaledImage createSnapshotOfRows(const juce::SparseSet<int>& rows, int& imageX, int& imageY) override;

    int getNumRows() override;
    void selectedRowsChanged(int lastRowSelected) override;
    void listWasScrolled() override {}
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell(int row, int columnId, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& selectedRows) override;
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
    void EffectsUpdated() override;
    void PatchListUpdated() override;
    void PatchWritesNotMade(const std::vector<std::string>& patches, bool orderRefusedInEditor) override;
    void EditorDataUpdated() override;
    void SaveIfNeeded() override;

    // Rebuilds the rows from the controller's patch list.
    void updateData();
    // Offers the edited patch for saving; true when the user saved.
    bool showSavePatchDialog();
    // Editor mode: the page's pause of auto-save after a paste, which outlives the list.
    void setAutoSavePause(const AutoSavePause* pause) { autoSavePause = pause; }
    // Whether auto-save is on for the user: the pedal's flag, or on during the page's pause
    // after a paste, which turned the flag off for a moment.
    bool autoSaveOn() const;
    // The Patch Properties dialog of the last clicked row.
    void showPatchPropertiesWindow();
    // Applies an edited name (column 2) or comment (column 3).
    void setText(int columnId, int row, const juce::String& text);
    // Editor mode: selects the controller's current patch (again, with `reselect`).
    void SelectCurrentPatch(bool reselect);
    // Editor mode: forgets the clicked row and clears the selection.
    void DeselectCurrentPatch();

    // Page mode: the context menu of a row, and what its items do (ids 1 "Save to Patch
    // Pool", 2 "Read from Patch Pool", 3 "Undo", 4 "Properties...").
    void showContextMenu(int row);
    juce::PopupMenu createContextMenu();
    void patchListMenuSelection(int id, int row);

    // Copies of the controller's patches at the selected rows, in row order; rows that
    // the controller's list no longer holds are left out.
    std::vector<DevicePatch> getSelectedPatchCopies() const;

    // The pool of the Patch page; null in editor mode.
    PatchPoolComponent* pool = nullptr;

    bool isEditorMode() const { return editorMode; }
    bool isImportRunning() const { return isImporting; }
    const std::vector<UIPatchInfo>& getRows() const { return rows; }
    int getInsertIndex() const { return insertIndex; }
    int getDragCount() const { return dragCount; }
    bool isDragActive() const { return isDragging; }
    int getLastClickedRow() const { return lastClickedRow; }
    int getLastSelectedRow() const { return lastSelectedRow; }
    TW* getDevice() const { return device; }

    // The row colour: the bank's entry of the light (even rows) or dark (odd rows) table.
    static juce::Colour RowColour(int row, uint16_t patchesPerBank);

    // The reorder of a drop of `selected` rows at insertion index `insertAt`, as the new
    // order of old row indexes; empty when the drop has no position.
    static std::vector<int> ReorderedRows(int rowCount, const juce::SparseSet<int>& selected, int insertAt);

    static constexpr int kNumberColumn = 1;
    static constexpr int kNameColumn = 2;
    static constexpr int kCommentColumn = 3;
    static constexpr int kRowHeight = 56;
    static constexpr int kHeaderHeight = 35;
    // One accepted key per this many milliseconds in editor mode, until the editor's data of
    // the patch the last key selected arrives: each key selects a patch on the pedal, which
    // takes its time.
    static constexpr double kEditorKeyIntervalMs = 2001;
    static constexpr int kNameLimit = 10;
    static constexpr int kCommentLimit = 200;

private:
    void clearRows();
    void resetDrag();
    int insertionIndexAt(int x, int y);
    void autoScrollAt(int x, int y);
    // Whether `row` lies within the controller's patch list now.
    bool rowInList(int row) const;
    void dropListRows();
    void dropPoolItems();
    // The file import of a drop: ends with the list write's notice, a disconnect or the
    // write's time-outs.
    void endImport(bool failed);

    TW* device;
    const AutoSavePause* autoSavePause = nullptr;
    // When the last key in editor mode was taken, on the clock Timings::NowMs reads.
    static constexpr double kNoKeyYet = -std::numeric_limits<double>::infinity();
    std::atomic<double> lastKeyTime { kNoKeyYet };
    int lastSelectedRow = -1;
    int lastClickedRow = -1;
    std::vector<UIPatchInfo> rows;
    bool isDragging = false;
    int dragCount = 0;
    int insertIndex = -1;
    bool editorMode;
    bool isImporting = false;
    uint16_t patchesPerBank = 0;
    juce::Component::SafePointer<juce::Component> importDialog;
    // Counts imports, so that a time-out of an earlier one ends nothing.
    uint32_t importSerial = 0;
    TableHeaderFit headerFit { *this };
    // Last: the model goes first.
    TableModelRelease modelRelease { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatchListComponent)
};
