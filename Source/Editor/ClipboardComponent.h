#pragma once

#include "Device/TonewrightDeviceDefines.h"
#include "Device/TonewrightDeviceDelegate.h"
#include "Shell/TableHeaderFit.h"
#include "Shell/TableModelRelease.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class ClipboardComponent;
class TW;

// The clipboard's title bar: one header cell over the whole width, no column titles.
class ClipboardHeaderComponent : public juce::TableHeaderComponent
{
public:
    void paint(juce::Graphics& g) override;
};

// The in-place editor of a clip's name. Mouse events go on to the edited row, so a press
// on the label still selects and drags the row under it.
class ClipboardLabelCellComponent : public juce::Label
{
public:
    explicit ClipboardLabelCellComponent(ClipboardComponent& owner);

    void setRowAndColumn(int newRow, int newColumn);
    int getRow() const { return row; }
    void setMaximumLength(int length) { maxLength = length; }

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void textWasEdited() override;
    void editorShown(juce::TextEditor* editor) override;
    void editorAboutToBeHidden(juce::TextEditor* editor) override;

    // The characters a clip name may hold.
    static constexpr const char* kAllowedCharacters
        = " !#$%~&'()+,-0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}.";

private:
    juce::Component* rowComponent() const;

    ClipboardComponent& owner;
    int row = -1;
    int column = 0;
    int maxLength = 0;
};

// The list of saved patch clips. Each row is a clip file in the "Clipboard" folder; the
// order and each clip's unit count live in the index file "Clips.db" beside them.
//
// The three per-row collections (index children, records, pictures) always have the same
// length and order. The current clip index is the row of the last cell click and is left
// alone by deletions and moves, so it may name no row at all: every use checks it against
// the rows first.
class ClipboardComponent : public juce::TableListBox,
                           public juce::TableListBoxModel,
                           public juce::DragAndDropTarget,
                           public juce::FileDragAndDropTarget,
                           public TonewrightDeviceDelegate
{
public:
    explicit ClipboardComponent(TW* device = nullptr);
    ~ClipboardComponent() override;

    static juce::File getClipsDirectory();
    static juce::File getIndexFile();

    // Takes in a clip file that lies in the clips folder: appended as the last row.
    void add(juce::File file);

    int getNumRows() override;
    juce::String getFileForSelectedItem();
    juce::String getNameForSelectedItem();
    int getUsageCountForSelectedItem();
    bool isSelectedItemValid();
    float getTotalPowerUseForSelectedItem();
    void setPatchPowerUse(float fraction);

    void serialize();
    void deserialize();
    // Reads every clip file of the index again and redraws the pictures.
    void updateImages();

    // Table model
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void cellClicked(int row, int column, const juce::MouseEvent& e) override;
    void cellDoubleClicked(int row, int column, const juce::MouseEvent& e) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void listWasScrolled() override;
    // The rename label's result; only the name column is editable.
    void setText(int column, int row, const juce::String& text);

    // Clipboard rows dragged inside the list
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    // Clip files dropped from outside
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    void paintOverChildren(juce::Graphics& g) override;

    // TonewrightDeviceDelegate
    void StateChanged() override;
    void EffectsUpdated() override;

    // The picture of a clip's chain, as wide as the "Icons" column.
    juce::Image getClipImage(ClipboardData& clip);

    // The menu's answer for a row; 1 deletes it.
    void effectListMenuSelection(int result, int row);

    // The number column's text for a row index and the load text of a clip.
    static juce::String NumberText(int row);
    static juce::String LoadText(float load);
    // Whether the patch's use (a fraction) and the clip's load (a percentage) together
    // exceed the pedal; a load that is not a number counts as too much.
    static bool IsOverload(float patchPowerUse, float load);

    int getCurrentClipIndex() const { return currentClip; }
    const juce::ValueTree& getIndexTree() const { return indexTree; }
    const std::vector<ClipboardData>& getRecords() const { return records; }
    const std::vector<juce::Image>& getPictures() const { return pictures; }
    int getInsertIndex() const { return insertIndex; }
    ClipboardLabelCellComponent& getRenameLabel() { return *renameLabel; }
    // Tests build records with resolved effects themselves (the model list is empty here).
    void setRecordForTesting(int row, ClipboardData record);

    static const juce::Colour kClipboardRowColor;
    static const juce::Colour kClipboardSelectedRowColor;
    static const juce::Colour kClipboardInsertLineColor;
    static const juce::Colour kClipboardTextColor;
    static const juce::Colour kClipboardProcessorTextColor;
    static const juce::Colour kClipboardOverloadTextColor;

private:
    // The row's clip file, or a default juce::File when its name would leave the folder.
    juce::File fileOfRow(int row) const;
    bool isRow(int row) const;
    bool hasCurrentClip() const;
    void showContextMenu(int row);
    void reportUnreadableIndex(const juce::File& setAside);
    void resetDragState();

    TW* device;
    std::vector<juce::Image> pictures;
    std::vector<ClipboardData> records;
    int currentClip = -1;
    juce::ValueTree indexTree { "root" };
    bool internalDrag = false;
    bool fileDrag = false;
    int insertIndex = -1;
    float patchPowerUse = 0.0f;
    // False while an unreadable index could not be moved aside: it must not be replaced.
    bool indexWritable = true;
    std::unique_ptr<ClipboardLabelCellComponent> renameLabel;
    TableHeaderFit headerFit { *this };
    // Last: the model goes first.
    TableModelRelease modelRelease { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ClipboardComponent)
};
