#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "Shell/TableHeaderFit.h"
#include "Shell/TableModelRelease.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class EffectPoolComponent;
class TW;

// One row of the device effect list: a copy of one module record, taken at a rebuild.
struct UIEffectInfo
{
    int category = 0;
    std::string categoryName;
    std::string name;
    std::string comment;
    float power = 0.0f; // finite and not negative
    int useCount = 0;
    bool favourite = false;
    int status = 0;
    uint32_t effectId = 0;
    juce::Colour colour;
    juce::Image icon;
};

// The left column of the Effect page: the effect modules stored on the pedal, one row per
// module of the controller's device effect list. The user sorts, marks favourites, removes
// and restores modules, opens their properties and drops pool items to load them.
//
// Threads. Notices from the controller hop to the message thread (MessageThreadPosts::Post
// with a SafePointer); rows are read and written there only, and built from snapshots of the
// records (EffectSnapshot), which take the records' lock. Actions that outlive a click (the
// context menu, the delete confirmation) carry the module id captured at the click, never a
// row index: the rows may be rebuilt or re-sorted meanwhile.
class EffectListComponent : public juce::TableListBox,
                            public juce::TableListBoxModel,
                            public juce::DragAndDropTarget,
                            public TonewrightDeviceDelegate
{
public:
    enum ColumnId
    {
        kCategoryColumn = 1,
        kEffectColumn = 2,
        kPowerColumn = 3,
        kCommentColumn = 4,
        kUseColumn = 5,
        kFavColumn = 6,
    };

    enum MenuItem
    {
        kMenuFavorite = 1,
        kMenuLoad = 2,
        kMenuDelete = 3,
        kMenuProperties = 4,
    };

    // Follows `device` (the application's controller by default).
    explicit EffectListComponent(EffectPoolComponent* pool, TW* device = nullptr);
    ~EffectListComponent() override;

    void paintOverChildren(juce::Graphics&) override;
    int getNumRows() override { return static_cast<int>(rows.size()); }
    void selectedRowsChanged(int) override {}
    void listWasScrolled() override {}
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent&) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;

    bool isInterestedInDragSource(const SourceDetails&) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override {}
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails&) override;

    void StateChanged() override;
    void EffectsUpdated() override;

    // Rebuilds the rows from the controller's device effect list.
    void updateData();
    void showContextMenu(int row);
    // Acts on the menu's choice for the module the menu was opened on.
    void effectListMenuSelection(int result, uint32_t effectId);
    // Opens the Effect Properties dialog for the module of the last clicked row.
    void showEffectPropertiesWindow();

    // Sorts rows by a column as the header does (an unstable sort; Comment never sorts).
    static void SortRows(std::vector<UIEffectInfo>& rows, int columnId, bool forwards);
    // Whether a module of this id is listed at all.
    static bool IsListedId(uint32_t id);
    // The delete confirmation's text for a module name and its use count.
    static juce::String DeleteQuestion(const juce::String& name, uint32_t useCount, bool english);

    const std::vector<UIEffectInfo>& getRows() const { return rows; }
    int getLastClickedRow() const { return lastClickedRow; }
    bool isDragOver() const { return dragOver; }
    uint16_t getDspCapacity() const { return dspCapacity; }
    // The text of the last delete confirmation shown.
    const juce::String& getLastQuestion() const { return lastQuestion; }

private:
    int rowOf(uint32_t effectId) const;
    void clearRows();
    void toggleFavourite(uint32_t effectId);
    void restore(uint32_t effectId);
    void confirmDelete(uint32_t effectId);
    void showPropertiesFor(uint32_t effectId);
    // Keeps lastClickedRow on the module it named, after a rebuild or a re-sort.
    void followLastClicked();

    EffectPoolComponent* pool;
    TW* device;
    int lastClickedRow = -1;
    std::optional<uint32_t> lastClickedId;
    std::vector<UIEffectInfo> rows;
    bool dragOver = false;
    uint16_t dspCapacity = 0;
    juce::String lastQuestion;
    TableHeaderFit headerFit { *this };
    // Last: the model goes first.
    TableModelRelease modelRelease { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectListComponent)
};
