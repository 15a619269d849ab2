/*
 * Shows the pedal's patches as a table of number, name and comment, and turns text edits,
 * reordering and file drops into undoable writes to the device. The rows on screen are a copy that
 * updateData takes from the device's patch info, so a change goes to the device first and the copy
 * follows. Device notices are posted to the message thread behind a safe pointer before they touch
 * the rows. In editor mode a selection picks the patch to edit, once unsaved edits are settled;
 * outside it the list offers the context menu, drags and file import. An import stays open until a
 * device notice, a lost connection or a timeout calls endImport.
 */
#include "PatchLibrary/PatchListComponent.h"

#include "PatchLibrary/AutoSavePause.h"

#include "BinaryData.h"
#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PatchPoolComponent.h"
#include "PatchLibrary/PatchPropertiesComponent.h"
#include "PatchLibrary/SavePatchDialog.h"
#include "PatchLibrary/TWUndoableActions.h"
#include "Shell/AppSettings.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/MessageText.h"
#include "Shell/TWTextFilters.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/MessageThreadPosts.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"
#include "Utils/PropertyKeys.h"
#include "Shell/NoticeRegistration.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace
{
// Fills the comment column of rows with an odd index, which are the second, fourth and so on as
// the user counts them.
const juce::Colour kPatchListEvenRowColor(33, 38, 45);
const juce::Colour kPatchListSelectedRowColor(246, 171, 109);
const juce::Colour kPatchListInsertLineColor(246, 171, 109);
const juce::Colour kPatchListTextColor(255, 255, 255);
const juce::Colour kPatchLisCommentTextColor(153, 153, 153);
const juce::Colour kCommentEditingBackground(200, 210, 225);
const juce::Colour kDialogBackground(28, 32, 38);

// One colour per bank, repeating after ten banks. RowColour takes the index modulo 10, so this
// table and the dark one must both keep ten entries.
const juce::Colour skPatchLightColors[10] = {
    { 112, 142, 194 }, { 140, 126, 194 }, { 166, 118, 194 }, { 206, 106, 156 }, { 253, 142, 105 },
    { 253, 186, 105 }, { 208, 233, 115 }, { 121, 193, 115 }, { 105, 178, 179 }, { 104, 165, 179 },
};
const juce::Colour skPatchDarkColors[10] = {
    { 99, 120, 155 },  { 123, 113, 159 }, { 138, 105, 157 }, { 165, 97, 131 },  { 210, 135, 110 },
    { 210, 165, 110 }, { 177, 193, 114 }, { 106, 155, 102 }, { 89, 137, 139 },  { 88, 129, 139 },
};

// hasFileExtension ignores case, so files ending in upper case are accepted too.
const char* const kPatchFileExtension = ".vptc";

bool isPoolDrag(const juce::String& description)
{
    return description == PatchPoolComponent::smDragSourceItemName
           || description == PatchPoolComponent::smDragSourceGroupName;
}

// The pointers lead into the caller's vector: they hold as long as it lives and does not grow or
// shrink.
std::vector<DevicePatch*> pointersTo(std::vector<DevicePatch>& patches)
{
    std::vector<DevicePatch*> pointers;
    pointers.reserve(patches.size());
    for (auto& patch : patches)
        pointers.push_back(&patch);
    return pointers;
}
} // namespace

//==============================================================================
const char* const EditableLabelCellComponent::kNameCharacters =
    " !#$%~&'()+,-0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}.\n";

// The cell lies over its table row, so it hands mouse events on to the row, and it reads and
// writes its text through the owning list.
EditableLabelCellComponent::EditableLabelCellComponent(PatchListComponent& ownerList) : owner(ownerList)
{
    // Double click only: a single click selects the row. A lost focus keeps the edit.
    setEditable(false, true, false);
    setColour(juce::Label::textColourId, juce::Colours::black);
}

void EditableLabelCellComponent::setRowAndColumn(int newRow, int newColumnId)
{
    // The table refreshes its cells whenever its content changes; showing the text again
    // would close an open editor and throw the typing away.
    if (isBeingEdited() && newRow == row && newColumnId == columnId)
        return;
    row = newRow;
    columnId = newColumnId;
    const auto& rows = owner.getRows();
    juce::String text;
    // A row outside the records leaves the text empty, so a reused cell does not keep showing the
    // patch it held before.
    if (row >= 0 && row < static_cast<int>(rows.size()))
    {
        const auto& info = rows[static_cast<size_t>(row)];
        if (columnId == PatchListComponent::kCommentColumn)
            text = juce::String::fromUTF8(info.comment.c_str());
        else if (columnId == PatchListComponent::kNameColumn)
            text = juce::String::fromUTF8(info.name.c_str());
    }
    setText(text, juce::dontSendNotification);
}

// The label covers the row and would swallow its mouse events; passing them on keeps selecting,
// dragging and the context menu working. Double clicks are not passed on, so the label still opens
// its editor with them.
template <typename Forward>
void EditableLabelCellComponent::forwardToRow(const juce::MouseEvent& event, Forward&& forward)
{
    // The table has no component for a row that is scrolled out of view. The event is converted
    // because the row expects positions in its own coordinates.
    if (auto* rowComponent = owner.getComponentForRowNumber(row))
        forward(*rowComponent, event.getEventRelativeTo(rowComponent));
}

void EditableLabelCellComponent::mouseEnter(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseEnter(e); });
}

void EditableLabelCellComponent::mouseExit(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseExit(e); });
}

void EditableLabelCellComponent::mouseDown(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseDown(e); });
}

void EditableLabelCellComponent::mouseDrag(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseDrag(e); });
}

void EditableLabelCellComponent::mouseUp(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseUp(e); });
}

// A click outside the open editor lands here, because the label's editor is modal. It ends the
// edit and keeps the text.
void EditableLabelCellComponent::inputAttemptWhenModal()
{
    // The base class is named on purpose: the override in this class would insert a line break
    // into a comment instead of closing the editor.
    if (auto* editor = getCurrentTextEditor())
        juce::Label::textEditorReturnKeyPressed(*editor);
}

juce::TextEditor* EditableLabelCellComponent::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    // A limit above kNameLimit is how a cell knows that it holds a comment, here and in the
    // handlers below. kCommentLimit must therefore stay larger than kNameLimit.
    if (characterLimit > PatchListComponent::kNameLimit)
        editor->setMultiLine(true, true);
    return editor;
}

// The label calls this after it has closed its editor, so when the list refuses the text, the
// refresh it starts is not skipped by the check in setRowAndColumn.
void EditableLabelCellComponent::textWasEdited()
{
    owner.setText(columnId, row, getText());
}

void EditableLabelCellComponent::editorShown(juce::TextEditor* editor)
{
    juce::Label::editorShown(editor);
    // A limit below 1 means no limit: the editor then gets no filter.
    if (characterLimit < 1)
        return;
    // A missing language setting counts as English. The English comment shares the name's
    // character set, which includes the line break so that Return works in a comment. The editor
    // owns the filter and deletes it.
    const bool english = AppSettings::ReadString(PropertyKeys::Language, "en") == "en";
    if (!english && characterLimit > PatchListComponent::kNameLimit)
        // The Japanese comment: any character, limited by the pedal's bytes.
        editor->setInputFilter(new TWCharacterRestrictionFilter({}, characterLimit, true), true);
    else
        editor->setInputFilter(new TWCharacterRestrictionFilter(kNameCharacters, characterLimit, false), true);
}

// A multi-line JUCE editor that was not told to start new lines itself reports Return here. With
// text highlighted, Return in a comment does nothing, so it cannot replace the highlighted text.
void EditableLabelCellComponent::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (characterLimit <= PatchListComponent::kNameLimit)
    {
        juce::Label::textEditorReturnKeyPressed(editor);
        return;
    }
    // A comment keeps its line breaks: Return breaks the line instead of ending the edit.
    if (editor.getHighlightedRegion().isEmpty())
        editor.insertTextAtCaret("\n");
}

// Text that changes while the editor has lost the focus ends the edit and is kept. The base
// handler is called by name so that a comment is closed too instead of gaining a line break, which
// would be another text change.
void EditableLabelCellComponent::textEditorTextChanged(juce::TextEditor& editor)
{
    if (getCurrentTextEditor() == nullptr || hasKeyboardFocus(true) || isCurrentlyBlockedByAnotherModalComponent())
        return;
    juce::Label::textEditorReturnKeyPressed(editor);
}

//==============================================================================
PatchListComponent::PatchListComponent(bool editor, TW* d)
    : juce::TableListBox({}, nullptr)
    , device(d != nullptr ? d : TW::Device())
    , editorMode(editor)
{
    // The device is already settled here: a null argument has been replaced by the shared device,
    // and the methods below use the pointer unchecked.
    setRowHeight(kRowHeight);
    setHeaderHeight(kHeaderHeight);
    setMultipleSelectionEnabled(true);
    auto& header = getHeader();
    // Number and name have equal minimum and maximum widths, so the comment column takes up the
    // remaining width.
    header.setStretchToFitActive(true);
    header.addColumn(TRANS("Patch Number"), kNumberColumn, 128, 128, 128, juce::TableHeaderComponent::visible);
    header.addColumn(TRANS("Patch Name"), kNameColumn, 192, 192, 192, juce::TableHeaderComponent::visible);
    header.addColumn(TRANS("Comment"), kCommentColumn, 400, 200, 4000,
                     juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable);
    setModel(this);
    // Paired with RemoveListener in the destructor; without that the device would go on notifying
    // a deleted list.
    ListenForNotices(*device, this);
}

PatchListComponent::~PatchListComponent()
{
    // Handlers already posted may still run later. They hold safe pointers, which are null by
    // then, and return at once.
    device->RemoveListener(this);
    rows.clear();
}

//==============================================================================
juce::Colour PatchListComponent::RowColour(int row, uint16_t perBank)
{
    // A pedal that reported no bank size has one bank.
    const int bank = perBank == 0 ? 0 : row / perBank;
    // With four patches per bank, row 6 is in bank 1 and even, so it gets the light colour at
    // index 1; row 7 gets the dark one at the same index. Row 40 starts bank 10, which wraps to
    // index 0.
    const int index = bank % 10;
    return (row % 2) != 0 ? skPatchDarkColors[index] : skPatchLightColors[index];
}

// Returns, for each new position, the old index of the row that belongs there. insertAt is a
// boundary between rows: 0 is above the first and rowCount below the last. Five rows with 1 and 3
// chosen and insertAt 2 give 0, 1, 3, 2, 4.
std::vector<int> PatchListComponent::ReorderedRows(int rowCount, const juce::SparseSet<int>& selected, int insertAt)
{
    // An empty result tells the caller that there is nothing to do, as when the pointer was beside
    // the list and the index is -1.
    if (insertAt < 0 || insertAt > rowCount)
        return {};
    std::vector<int> order(static_cast<size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i)
        order[static_cast<size_t>(i)] = i;
    // Indices outside the list are dropped here, because the steps below index and erase without
    // checking.
    std::vector<int> chosen;
    for (int k = 0; k < selected.size(); ++k)
        if (selected[k] >= 0 && selected[k] < rowCount)
            chosen.push_back(selected[k]);
    std::sort(chosen.begin(), chosen.end());
    const int m = static_cast<int>(chosen.size());
    // Copies of the chosen rows go in before the insertion line, last first, so they keep
    // their order; then the originals, now shifted, come out.
    std::vector<int> removed;
    for (int k = m - 1; k >= 0; --k)
    {
        const int s = chosen[static_cast<size_t>(k)];
        // Rows from the insertion line on have moved down by the copies made so far, while rows
        // above it have not moved. With 3 and 4 chosen and insertAt 1, row 4 is copied from place
        // 4; row 3 has then moved by one and is also found at place 4.
        const int source = s < insertAt ? s : s + static_cast<int>(removed.size());
        order.insert(order.begin() + insertAt, order[static_cast<size_t>(source)]);
        // This is where the original will be once all m copies are in, not where it is now. In the
        // same example the originals end at 6 and 5.
        removed.push_back(s < insertAt ? s : s + m);
    }
    std::sort(removed.begin(), removed.end());
    // Erasing from the back keeps the lower positions valid. The example goes from 0, 3, 4, 1, 2,
    // 3, 4 to 0, 3, 4, 1, 2.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
    {
        Utils::LogMsg("Remove patch: %d", *it);
        order.erase(order.begin() + *it);
    }
    return order;
}

//==============================================================================
int PatchListComponent::getNumRows()
{
    return static_cast<int>(rows.size());
}

// Asks the device's present list, not the copied rows, since the two can differ until a posted
// update has run.
bool PatchListComponent::rowInList(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < device->GetPatchInfo().patches.size();
}

// Rebuilds the records from a single snapshot, so names, comments and bank size belong together.
// It must run on the message thread, where the rows are painted; the notice handlers post to get
// there.
void PatchListComponent::updateData()
{
    const auto info = device->GetPatchInfo();
    rows.clear();
    rows.reserve(info.patches.size());
    for (const auto& patch : info.patches)
    {
        UIPatchInfo row;
        row.name = patch.name;
        row.comment = patch.memo;
        // The unsupported ids are reduced to one flag, which is all the row needs to decide on the
        // warning icon.
        row.hasMissingFx = !patch.unsupportedIds.empty();
        rows.push_back(std::move(row));
    }
    patchesPerBank = info.patchesPerBank;
    // Refreshes the cell components, which fetch their text again. The repaint after it covers
    // what is painted directly: number, bank colour and icon.
    updateContent();
    repaint();
}

// Empties the table and leaves the device's own list alone; updateData fills the rows again.
void PatchListComponent::clearRows()
{
    rows.clear();
    updateContent();
    repaint();
}

// The layers are painted in order, so the selection frame and the drop marks come last and stay
// visible over the bank colour.
void PatchListComponent::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    // A paint can still ask for a row that the records no longer hold.
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    auto& header = getHeader();
    const auto columnArea = [&header](int columnId) {
        return header.getColumnPosition(header.getIndexOfColumnId(columnId, true));
    };
    g.setColour(RowColour(row, patchesPerBank));
    for (const int column : { kNumberColumn, kNameColumn })
    {
        const auto area = columnArea(column);
        // The four pixels left free to the right and below form the gaps between the coloured
        // fields.
        g.fillRect(area.getX(), 0, area.getWidth() - 4, height - 4);
    }
    if (rows[static_cast<size_t>(row)].hasMissingFx)
    {
        const auto icon = juce::ImageCache::getFromMemory(BinaryData::PatchMissingFxIcon_png,
                                                          BinaryData::PatchMissingFxIcon_pngSize);
        // The image is halved first and then moved, so the offset is in screen units. The name
        // column starts at 128, which puts the icon 16 pixels into it; the name's text begins 32
        // pixels in.
        g.drawImageTransformed(icon, juce::AffineTransform::scale(0.5f).translated(144.0f, 20.0f));
    }
    if ((row % 2) != 0)
    {
        const auto area = columnArea(kCommentColumn);
        g.setColour(kPatchListEvenRowColor);
        g.fillRect(area.getX(), 0, area.getWidth() - 4, height);
    }
    if (selected)
    {
        g.setColour(kPatchListSelectedRowColor);
        g.drawRect(0, 0, width - 1, height - 4, 2);
    }
    if (!isDragging)
        return;
    g.setColour(kPatchListInsertLineColor);
    // A count of zero stands for rows being reordered. For insertIndex 3 the line is drawn at the
    // bottom of row 2, and for 0 at the top of row 0. With pool items or files, insertIndex 3 and
    // two items frame rows 2 and 3.
    if (dragCount == 0)
    {
        // Rows being reordered: a line at the row boundary of the insertion.
        if (insertIndex == 0 && row == 0)
            g.fillRect(0, 0, width, 2);
        else if (insertIndex > 0 && row == insertIndex - 1)
            g.fillRect(0, height - 3, width, 2);
    }
    else if (row >= insertIndex - 1 && row < insertIndex - 1 + dragCount)
    {
        // Pool items or files: the slots the drop would overwrite.
        g.drawRect(0, 0, width - 1, height - 4, 2);
    }
}

void PatchListComponent::paintCell(juce::Graphics& g, int row, int columnId, int width, int, bool)
{
    // Name and comment are drawn by their label components, so nothing is painted for them here.
    if (columnId != kNumberColumn || row < 0 || row >= static_cast<int>(rows.size()))
        return;
    g.setFont(TonewrightLookAndFeel::GetAppFont(27.0f, juce::Font::bold));
    g.setColour(kPatchListTextColor);
    const auto number = device->GetPatchNumber(static_cast<unsigned>(row), nullptr, nullptr, nullptr);
    g.drawText(juce::String::fromUTF8(number.c_str()), 8, 0, width - 16, getRowHeight(), juce::Justification::centred,
               false);
}

// The table hands over the cell's old component, and this method must return it, or delete it and
// return another one or null. The table owns what is returned.
juce::Component* PatchListComponent::refreshComponentForCell(int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != kNameColumn && columnId != kCommentColumn)
    {
        delete existing;
        return nullptr;
    }
    // The cast gives null both for an empty cell and for a component of another type. Deleting is
    // right in either case, as deleting null does nothing.
    auto* label = dynamic_cast<EditableLabelCellComponent*>(existing);
    if (label == nullptr)
    {
        delete existing;
        label = new EditableLabelCellComponent(*this);
    }
    const bool name = columnId == kNameColumn;
    // The limit also decides whether the cell behaves as a name or as a comment, so it has to be
    // set before an editor can open.
    label->characterLimit = name ? kNameLimit : kCommentLimit;
    label->setRowAndColumn(row, columnId);
    label->setFont(name ? TonewrightLookAndFeel::GetAppFont(27.0f, juce::Font::bold)
                        : TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain));
    label->setColour(juce::Label::textColourId, name ? kPatchListTextColor : kPatchLisCommentTextColor);
    if (!name)
        label->setColour(juce::Label::backgroundWhenEditingColourId, kCommentEditingBackground);
    label->setBorderSize(name ? juce::BorderSize<int>(10, 32, 10, 32) : juce::BorderSize<int>(10, 16, 10, 16));
    if (!name)
        label->setJustificationType(juce::Justification::centredLeft);
    return label;
}

juce::var PatchListComponent::getDragSourceDescription(const juce::SparseSet<int>&)
{
    // An empty description makes the table start no drag, so rows cannot be moved in editor mode.
    if (editorMode)
        return {};
    return PatchPoolComponent::smDragSourceListRowsName;
}

// Builds the drag image from the selected rows on screen in two passes: the first finds the area
// they cover, the second draws them into it. imageX and imageY return where that area lies in the
// list.
juce::ScaledImage PatchListComponent::createSnapshotOfRows(const juce::SparseSet<int>& selectedRows, int& imageX, int& imageY)
{
    juce::Rectangle<int> area;
    // The viewport begins below the header, so its top edge gives the first visible row.
    const int first = getRowContainingPosition(0, getViewport()->getY());
    // The two extra rows allow for rows that are partly visible at the top and the bottom.
    const int onScreen = getNumRowsOnScreen() + 2;
    for (int i = 0; i < onScreen; ++i)
    {
        const int row = first + i;
        if (!selectedRows.contains(row))
            continue;
        if (auto* rowComponent = getComponentForRowNumber(row))
            area = area.getUnion(getLocalArea(rowComponent, rowComponent->getLocalBounds()));
    }
    area = area.getIntersection(getLocalBounds());
    imageX = area.getX();
    imageY = area.getY();
    // With no selected row on screen the area is empty; the image still gets one pixel, since an
    // image needs a size above zero.
    juce::Image snapshot(juce::Image::ARGB, std::max(1, area.getWidth()), std::max(1, area.getHeight()), true);
    for (int i = 0; i < onScreen; ++i)
    {
        const int row = first + i;
        if (!selectedRows.contains(row))
            continue;
        if (auto* rowComponent = getComponentForRowNumber(row))
        {
            juce::Graphics g(snapshot);
            // Places the row where it lies within the area: a row at 100 in the list and an area
            // starting at 40 give an origin of 60.
            g.setOrigin(getLocalPoint(rowComponent, juce::Point<int>()) - area.getPosition());
            // False means that nothing of the row falls inside the image, so painting it would be
            // wasted.
            if (g.reduceClipRegion(rowComponent->getLocalBounds()))
            {
                g.beginTransparencyLayer(0.3f);
                rowComponent->paintEntireComponent(g, false);
                g.endTransparencyLayer();
            }
        }
    }
    return juce::ScaledImage(snapshot, 1.0);
}

void PatchListComponent::cellClicked(int row, int, const juce::MouseEvent& event)
{
    listBoxItemClicked(row, event);
}

void PatchListComponent::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    // Both rows are repainted. The clicked row is kept because the properties window, SaveIfNeeded
    // and SelectCurrentPatch refer to it later.
    const int previous = lastClickedRow;
    lastClickedRow = row;
    repaintRow(previous);
    repaintRow(row);
    if (event.mods.isPopupMenu() && !editorMode)
        showContextMenu(row);
}

// Deselecting arrives here with a row of -1 and changes nothing. The patch is a copy, so it stays
// valid when the device's list changes meanwhile.
void PatchListComponent::selectedRowsChanged(int row)
{
    DevicePatch patch;
    if (row < 0 || !device->GetPatchCopy(static_cast<size_t>(row), patch))
        return;
    if (editorMode)
    {
        // Pending edits are settled before another patch is selected. When the pedal itself
        // auto-saves, nothing more is needed. When auto-save is paused there, Save stores them.
        // Otherwise, or when Save fails, the dialog asks, and a false answer drops the edits.
        if (device->IsPatchEdited())
        {
            // Auto-save on for the user but paused on the pedal, which would drop the edits
            // at the change of patch: they are stored as auto-save would, and offered as
            // without auto-save when that fails.
            const bool stored = autoSaveOn()
                                && (device->GetGlobalData().autoSave || device->Save(TW::kSaveStore, -1));
            if (!stored && !showSavePatchDialog())
                device->ResetCurrentPatchToUnedited();
        }
        // Tells the device whether the row is the patch that is already selected there, as when
        // SelectCurrentPatch follows the pedal.
        const bool current = row == device->GetPatchInfo().selected;
        device->SelectEditingPatch(&patch, false, current);
        repaint();
    }
    else
    {
        device->SelectPatch(&patch);
        sendChangeMessage();
    }
    // Set after the dialog, which is given lastSelectedRow and must still see the row being left,
    // not the new one.
    lastSelectedRow = row;
    if (pool != nullptr)
        pool->deviceRow = row;
}

// In editor mode each accepted key can load another patch, so keys that come too soon are consumed
// without effect. EditorDataUpdated resets the time, which lets the next key through as soon as
// the data has arrived.
bool PatchListComponent::keyPressed(const juce::KeyPress& key)
{
    if (!editorMode)
        return juce::TableListBox::keyPressed(key);
    const double now = Timings::NowMs();
    // The time is read with an atomic load, because EditorDataUpdated resets it directly and not
    // in its posted handler.
    if (now - lastKeyTime.load() < kEditorKeyIntervalMs)
        return true;
    lastKeyTime = now;
    return juce::TableListBox::keyPressed(key);
}

void PatchListComponent::paintOverChildren(juce::Graphics& g)
{
    juce::TableListBox::paintOverChildren(g);
    // Drawn over the cells, so the state of the device stays readable on top of the rows.
    if (!device->IsConnected())
        TonewrightLookAndFeel::drawDeviceStateInfo(g, getWidth(), getHeight(), device->GetState());
}

//==============================================================================
juce::PopupMenu PatchListComponent::createContextMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    // The ids are those handled in patchListMenuSelection. 0 is left out because the menu returns
    // it when it is dismissed.
    menu.addItem(1, TRANS("Save to Patch Pool"), true);
    menu.addItem(2, TRANS("Read from Patch Pool"), pool != nullptr && pool->getNumSelectedItems() > 0);
    menu.addItem(3, TRANS("Undo"), PatchPageComponent::SharedUndoManager()->canUndo());
    menu.addItem(4, TRANS("Properties..."), true);
    return menu;
}

// The menu runs asynchronously: the list may be deleted or changed before the answer, so the row
// is checked again when an entry is carried out.
void PatchListComponent::showContextMenu(int row)
{
    createContextMenu().showMenuAsync(juce::PopupMenu::Options(),
                                      [safe = juce::Component::SafePointer<PatchListComponent>(this), row](int result) {
                                          if (result != 0 && safe != nullptr)
                                              safe->patchListMenuSelection(result, row);
                                      });
}

void PatchListComponent::patchListMenuSelection(int id, int row)
{
    switch (id)
    {
        case 1:
        {
            if (pool == nullptr)
                return;
            // Copies: a disconnect may empty the controller's list while the pool writes.
            auto copies = getSelectedPatchCopies();
            // The pointers lead into the local copies, which last until this case ends.
            if (!copies.empty())
                pool->save(pointersTo(copies), -1, false, {});
            break;
        }
        case 2:
            if (pool == nullptr || !rowInList(row))
                return;
            pool->loadSelected(row);
            updateData();
            break;
        case 3:
            // The undone step may be any pool's: the index of the pool whose step it was is
            // written.
            SharedUndo::UndoAndSave(PatchPageComponent::SharedUndoManager());
            // The undone step may have changed the device's patches, so the rows are read again.
            updateData();
            break;
        case 4:
            showPatchPropertiesWindow();
            break;
        default:
            break;
    }
}

// Copies come in row order from one snapshot. Selected rows that the device no longer has are
// skipped, so the result can be shorter than the selection or empty.
std::vector<DevicePatch> PatchListComponent::getSelectedPatchCopies() const
{
    auto info = device->GetPatchInfo();
    std::vector<DevicePatch> copies;
    const auto selected = getSelectedRows();
    for (int k = 0; k < selected.size(); ++k)
    {
        const int row = selected[k];
        if (row >= 0 && static_cast<size_t>(row) < info.patches.size())
            copies.push_back(info.patches[static_cast<size_t>(row)]);
    }
    return copies;
}

void PatchListComponent::showPatchPropertiesWindow()
{
    const int row = lastClickedRow;
    // Shared between the window's content, which gets the plain pointer, and the callback below,
    // whose captured share keeps the patch alive while the window is open.
    auto patch = std::make_shared<DevicePatch>();
    // The list may have changed while the menu was open: a row it no longer holds has no
    // properties to show.
    if (row < 0 || !device->GetPatchCopy(static_cast<size_t>(row), *patch))
        return;
    auto* content = new PatchPropertiesComponent(patch.get(), device);
    content->setSize(352, 347);
    juce::DialogWindow::LaunchOptions options;
    // The window deletes the content, so it must not be deleted here.
    options.content.setOwned(content);
    options.dialogTitle = TRANS("Patch Properties");
    options.dialogBackgroundColour = kDialogBackground;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    window->setTitleBarHeight(24);
    // Set again after the title bar height, because a changed title bar would otherwise alter the
    // space left for the content.
    window->setContentComponentSize(352, 347);
    // The button is hidden, but Escape still closes the window and counts as a cancel.
    if (auto* close = window->getCloseButton())
        close->setVisible(false);
    juce::ModalComponentManager::getInstance()->attachCallback(
        window, juce::ModalCallbackFunction::create(
                    [safe = juce::Component::SafePointer<PatchListComponent>(this), row, patch](int result) {
                        // The row is checked again: the device may have lost its patches while the
                        // window was open.
                        if (result == 0 || safe == nullptr || !safe->rowInList(row))
                            return;
                        // Its own transaction: joining the previous one would make "Undo"
                        // revert that operation too.
                        auto* undo = PatchPageComponent::SharedUndoManager();
                        undo->beginNewTransaction();
                        undo->perform(new ChangeDevicePatchNameComment(row, juce::String::fromUTF8(patch->name.c_str()),
                                                                       juce::String::fromUTF8(patch->memo.c_str()),
                                                                       false, safe->device));
                        safe->updateData();
                    }));
}

bool PatchListComponent::autoSaveOn() const
{
    // The pause object is asked first, since the pedal's own flag can be off while the user's
    // setting is still on.
    return autoSavePause != nullptr ? autoSavePause->autoSaveOn() : device->GetGlobalData().autoSave;
}

bool PatchListComponent::showSavePatchDialog()
{
    // Other modal windows are closed first, so none of them blocks the dialog. Callers read the
    // result as whether they may go on; false makes them discard or give up their change.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    return SavePatchDialog::Run(lastSelectedRow);
}

void PatchListComponent::setText(int columnId, int row, const juce::String& text)
{
    // The row must exist in the copied records and in the device's list, which can differ around a
    // disconnect.
    if ((columnId != kNameColumn && columnId != kCommentColumn) || row < 0 || row >= static_cast<int>(rows.size())
        || !rowInList(row))
    {
        // Not taken: the cell shows the stored text again.
        updateContent();
        return;
    }
    auto& record = rows[static_cast<size_t>(row)];
    auto* undo = PatchPageComponent::SharedUndoManager();
    if (columnId == kNameColumn)
    {
        // Each text edit is an undo step of its own. The action takes name and comment together,
        // so the unchanged one is supplied from the record.
        undo->beginNewTransaction();
        undo->perform(new ChangeDevicePatchNameComment(row, text, juce::String::fromUTF8(record.comment.c_str()),
                                                       editorMode, device));
        // The record follows the write, so that a comment edit before the next rebuild
        // does not send the old name back.
        record.name = text.toStdString();
        return;
    }
    // Unsaved edits are dealt with before the comment is written. When the user declines, the rows
    // are rebuilt, which brings the old comment back into the cell.
    if (editorMode && device->IsPatchEdited())
    {
        if (autoSaveOn())
            device->Save(TW::kSaveStore, -1);
        else if (!showSavePatchDialog())
        {
            updateData();
            return;
        }
    }
    undo->beginNewTransaction();
    undo->perform(
        new ChangeDevicePatchNameComment(row, juce::String::fromUTF8(record.name.c_str()), text, false, device));
    record.comment = text.toStdString();
}

// May be called from another thread: it then posts itself to the message thread and returns before
// anything is selected.
void PatchListComponent::SelectCurrentPatch(bool reselect)
{
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchListComponent>(this), reselect] {
            if (safe != nullptr)
                safe->SelectCurrentPatch(reselect);
        });
        return;
    }
    if (!editorMode)
        return;
    const int current = device->GetPatchInfo().selected;
    if (current < 0 || current >= static_cast<int>(rows.size()))
        return;
    // Selecting a row that is already selected raises no selection event in JUCE, so the handler
    // is called directly to load the patch again.
    if (reselect && lastClickedRow >= 0 && getSelectedRow(0) == lastClickedRow)
    {
        selectedRowsChanged(current);
        return;
    }
    // Recorded before selectRow, which runs selectedRowsChanged and loads the patch.
    lastClickedRow = current;
    selectRow(current, false, true);
}

void PatchListComponent::DeselectCurrentPatch()
{
    if (!editorMode)
        return;
    // With -1, SaveIfNeeded has no patch to ask about, and the next SelectCurrentPatch goes
    // through a normal selection.
    lastClickedRow = -1;
    deselectAllRows();
}

//==============================================================================
void PatchListComponent::StateChanged()
{
    // Read now and carried along, so the posted handler acts on the state that was announced, not
    // on a later one.
    const auto state = device->GetState();
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchListComponent>(this), state] {
        if (safe == nullptr)
            return;
        // A failed list write announces nothing; with the pedal gone it has failed.
        if (state != Connected)
            safe->endImport(true);
        switch (state)
        {
            case Loading:
                safe->repaint();
                break;
            case Connected:
                safe->updateData();
                break;
            case Disconnected:
            case Unloading:
            case AllInitializing:
                safe->clearRows();
                break;
            default:
                break;
        }
    });
}

void PatchListComponent::EffectsUpdated()
{
    // The rebuild reads the unsupported ids again, so the missing-effect icons match the new set
    // of effects.
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchListComponent>(this)] {
        if (safe != nullptr)
            safe->updateData();
    });
}

void PatchListComponent::EditorDataUpdated()
{
    // The next key press in editor mode is taken at once.
    lastKeyTime = kNoKeyYet;
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchListComponent>(this)] {
        if (safe != nullptr)
            safe->updateData();
    });
}

// This is also how an import learns that its write went through: with the pedal still connected,
// the progress dialog closes without an error.
void PatchListComponent::PatchListUpdated()
{
    // Arrives under the delegate list's lock: hop, never wait.
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchListComponent>(this)] {
        if (safe == nullptr)
            return;
        // The list a disconnect empties is announced too: without the pedal the write failed.
        safe->endImport(safe->device->GetState() != Connected);
        safe->updateData();
        if (safe->editorMode)
            safe->device->editorPatchReloadPending = true;
    });
}

void PatchListComponent::PatchWritesNotMade(const std::vector<std::string>& patches, bool orderRefusedInEditor)
{
    // The editor's list is the same list: one of the two tells the user.
    if (editorMode)
        return;
    // The names are copied before posting, because the reference belongs to the caller and may be
    // gone when the handler runs.
    juce::StringArray names;
    for (const auto& name : patches)
        names.add(juce::String::fromUTF8(name.c_str()).trim());
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchListComponent>(this), names,
                                     orderRefusedInEditor] {
        if (safe == nullptr)
            return;
        // Puts back the device's contents before the message says that the list shows them.
        safe->updateData();
        std::vector<MessageText::NameList> parts;
        if (orderRefusedInEditor)
            parts.push_back({ TRANS("The new order of the patches was not written to the pedal while the editor is open. "
                                    "The list shows the order the pedal holds."),
                              {}, {}, 0, true });
        if (!names.isEmpty())
        {
            parts.push_back({ TRANS("These patches were not written to the pedal:"), names, {}, 10, false });
            parts.push_back({ TRANS("The list shows what the pedal holds."), {}, {}, 0, true });
        }
        if (!parts.empty())
            TWDialogComponent::ShowErrorLater(safe.getComponent(), MessageText::Compose(parts));
    });
}

void PatchListComponent::SaveIfNeeded()
{
    if (!editorMode)
        return;
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchListComponent>(this)] {
        if (safe == nullptr)
            return;
        auto* controller = safe->device;
        DevicePatch patch;
        const int row = safe->lastClickedRow;
        if (row < 0 || !controller->GetPatchCopy(static_cast<size_t>(row), patch))
            return;
        // With nothing edited, or with auto-save on, there is nothing to ask.
        if (!controller->IsPatchEdited() || safe->autoSaveOn())
            return;
        safe->showSavePatchDialog();
        controller->SelectEditingPatch(&patch, false, false);
    });
}

//==============================================================================
int PatchListComponent::insertionIndexAt(int x, int y)
{
    // Gives the nearest boundary between rows, from 0 to the number of rows, or -1 when x lies
    // outside the list.
    return getInsertionIndexForPosition(x, y);
}

void PatchListComponent::autoScrollAt(int x, int y)
{
    if (auto* viewport = getViewport())
    {
        // The list's header lies above the viewport, so the position is converted first. Scrolling
        // starts within 20 pixels of an edge, with a speed of at most 10.
        const auto at = viewport->getLocalPoint(this, juce::Point<int>(x, y));
        viewport->autoScroll(at.x, at.y, 20, 10);
    }
}

void PatchListComponent::resetDrag()
{
    isDragging = false;
    dragCount = 0;
    // -1 stands for no position, so no mark is painted and a drop is refused.
    insertIndex = -1;
    repaint();
}

bool PatchListComponent::isInterestedInDragSource(const SourceDetails& details)
{
    if (editorMode || device->GetState() != Connected)
        return false;
    const auto description = details.description.toString();
    if (description == PatchPoolComponent::smDragSourceListRowsName)
        // Rows are reordered only within the list they come from.
        return details.sourceComponent.get() == this;
    return isPoolDrag(description);
}

void PatchListComponent::itemDragEnter(const SourceDetails& details)
{
    isDragging = true;
    // Zero for rows of this list makes the painting show an insertion line; a pool drag shows as
    // many frames as there are selected items.
    dragCount = isPoolDrag(details.description.toString()) && pool != nullptr ? pool->getNumSelectedItems() : 0;
    insertIndex = insertionIndexAt(details.localPosition.x, details.localPosition.y);
    repaint();
}

void PatchListComponent::itemDragMove(const SourceDetails& details)
{
    // Scrolling comes first, as it changes which rows lie under the pointer and so the index.
    autoScrollAt(details.localPosition.x, details.localPosition.y);
    const int index = insertionIndexAt(details.localPosition.x, details.localPosition.y);
    if (index != insertIndex)
    {
        insertIndex = index;
        repaint();
    }
}

void PatchListComponent::itemDragExit(const SourceDetails&)
{
    resetDrag();
}

void PatchListComponent::itemDropped(const SourceDetails& details)
{
    // The pedal may have gone during the drag: the rows and the index then mean nothing.
    if (!editorMode && device->GetState() == Connected)
    {
        const auto description = details.description.toString();
        if (description == PatchPoolComponent::smDragSourceListRowsName && details.sourceComponent.get() == this)
            dropListRows();
        else if (isPoolDrag(description))
            dropPoolItems();
    }
    // The drop handlers above need the selection and the insertion index, so both are cleared
    // after them.
    deselectAllRows();
    resetDrag();
    updateData();
}

// Moves rows by replacing the device's whole list in a single undo step, built from a fresh copy
// in the new order.
void PatchListComponent::dropListRows()
{
    auto patches = device->GetPatchInfo().patches;
    const int count = static_cast<int>(patches.size());
    // Rows built from another list than the controller's now would move other patches.
    if (count != static_cast<int>(rows.size()))
        return;
    const auto selected = getSelectedRows();
    // The selection is sorted, so checking its last entry covers the others.
    if (selected.isEmpty() || selected[selected.size() - 1] >= count)
        return;
    const auto order = ReorderedRows(count, selected, insertIndex);
    if (order.empty())
        return;
    std::vector<DevicePatch> reordered;
    reordered.reserve(order.size());
    for (const int from : order)
        reordered.push_back(patches[static_cast<size_t>(from)]);
    auto* undo = PatchPageComponent::SharedUndoManager();
    undo->beginNewTransaction();
    undo->perform(new ReplaceAllDevicePatchesUndoAction(reordered, device));
}

void PatchListComponent::dropPoolItems()
{
    // Pool items overwrite starting at the row above the boundary: index 3 writes from row 2, the
    // first framed row. The top boundary, 0, has no such row and is refused.
    if (pool == nullptr || insertIndex <= 0 || insertIndex > static_cast<int>(rows.size()))
        return;
    pool->loadSelected(insertIndex - 1);
}

bool PatchListComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (editorMode || device->GetState() != Connected)
        return false;
    // A single file of another type refuses the whole drag.
    for (const auto& path : files)
        if (!juce::File(path).hasFileExtension(kPatchFileExtension))
            return false;
    return true;
}

void PatchListComponent::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    isDragging = true;
    dragCount = files.size();
    insertIndex = insertionIndexAt(x, y);
    repaint();
}

void PatchListComponent::fileDragMove(const juce::StringArray&, int x, int y)
{
    autoScrollAt(x, y);
    const int index = insertionIndexAt(x, y);
    if (index != insertIndex)
    {
        insertIndex = index;
        repaint();
    }
}

void PatchListComponent::fileDragExit(const juce::StringArray&)
{
    resetDrag();
}

void PatchListComponent::filesDropped(const juce::StringArray& files, int x, int y)
{
    const int index = insertionIndexAt(x, y);
    const int slots = static_cast<int>(device->GetPatchInfo().patches.size());
    std::vector<juce::File> list;
    int start = 0;
    // Nothing without a connected pedal, during another import, or without a position.
    if (!editorMode && !isImporting && device->GetState() == Connected && index >= 0 && index <= slots)
    {
        // Boundaries 0 and 1 both mean the first patch; boundary 3 means row 2.
        start = index < 2 ? 0 : index - 1;
        // Files beyond the last slot are left out: with 50 slots and boundary 49, writing starts
        // at row 48 and takes the first two of five files.
        const int count = std::min(slots - start, files.size());
        for (int k = 0; k < count; ++k)
        {
            const juce::File file(files[k]);
            // Skipped files leave no gap: the ones kept are written to consecutive slots.
            if (file.hasFileExtension(kPatchFileExtension))
                list.push_back(file);
        }
    }
    deselectAllRows();
    resetDrag();
    if (list.empty())
    {
        updateData();
        return;
    }
    // A list write of nothing readable sends nothing and announces nothing.
    const bool anyReadable = std::any_of(list.begin(), list.end(), [](const juce::File& file) {
        DevicePatch patch;
        return ParsingUtils::ParsePatchFile(file, patch);
    });
    if (!anyReadable)
    {
        updateData();
        TWDialogComponent::ShowErrorLater(this, TRANS("The dropped files could not be read as patches."));
        return;
    }

    // Set before the write, because endImport ignores its call when no import is marked as
    // running.
    isImporting = true;
    // Ties the timeout below to this import: when an old timer fires during a later import, the
    // numbers differ and it does nothing.
    const uint32_t serial = ++importSerial;
    auto* dialog = new TWDialogComponent(TRANS("Importing patches..."), false, false);
    importDialog = dialog;
    dialog->show(TRANS("VELK Tonewright"), TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);

    auto* undo = PatchPageComponent::SharedUndoManager();
    undo->beginNewTransaction();
    undo->perform(new WritePatchesToDeviceUndoAction(list, start, device));
    updateData();

    // A failed list write announces nothing: give up once every request of it would have
    // timed out (audio off, each patch, audio on; a write waits twice the standard time).
    const auto timeoutMs = static_cast<int>(std::min<int64_t>(
        (static_cast<int64_t>(list.size()) + 2) * 2 * Timings::Get().commandTimeoutMs + 1000, 3600000));
    // With three files and a command timeout of 500 ms, the wait is (3 + 2) * 2 * 500 + 1000 =
    // 6000 ms. It is computed in 64 bits and capped at one hour, so it fits the timer's int.
    juce::Timer::callAfterDelay(timeoutMs, [safe = juce::Component::SafePointer<PatchListComponent>(this), serial] {
        if (safe != nullptr && safe->importSerial == serial)
            safe->endImport(true);
    });
}

// Reached from list notices, state changes and the timer. The first call ends the import and the
// later ones return at once, so the user sees at most one error for it.
void PatchListComponent::endImport(bool failed)
{
    if (!isImporting)
        return;
    isImporting = false;
    // The dialog may already be gone. It sits inside a dialog window, and it is that window's
    // modal state that has to end.
    if (importDialog != nullptr)
        if (auto* window = importDialog->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    if (failed)
        (new TWDialogComponent(TRANS("The patches could not be written to the pedal."), true, false))
            ->show(TRANS("Error"), TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
}
