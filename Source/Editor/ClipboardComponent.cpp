/*
 * Shows the user's saved clips as a table and lets them be renamed, deleted, reordered and added
 * by dropping a file. A row is spread over three lists that share one index: a node in indexTree,
 * the clip's data in records and its drawn effect chain in pictures. The index file is saved after
 * a row is added, moved or removed, while a clip's name lives in its own file. Device notices post
 * a rebuild of records and pictures, because the warnings drawn in a chain depend on what the
 * pedal holds. Handlers given a row number check it with isRow before they index the lists.
 */
#include "Editor/ClipboardComponent.h"

#include "BinaryData.h"
#include "Device/ClipFile.h"
#include "Device/TonewrightDevice.h"
#include "Platform/RegularFile.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/TWTextFilters.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/AppUtils.h"
#include "Utils/ClipIndex.h"
#include "Utils/EffectSnapshot.h"
#include "Utils/MessageThreadPosts.h"
#include "Utils/ParsingUtils.h"
#include "Utils/PoolIndex.h"
#include "Utils/SafeFileName.h"
#include "Shell/NoticeRegistration.h"

#include <algorithm>
#include <cmath>

namespace
{
using ClipIndex::kFileName;
using ClipIndex::kItemType;
using ClipIndex::kRootType;
using ClipIndex::kUsage;
const char* const kDragDescription = "ClipboardItem";
// These are column ids, not positions. paintRowBackground walks the ids 1 to 3, so a new or
// renumbered column has to be matched there.
constexpr int kNumberColumn = 1;
constexpr int kNameColumn = 2;
constexpr int kIconsColumn = 3;
const juce::Colour kDrawColour(40, 47, 57);

// Integer division drops an odd pixel: an image of 81 by 88 becomes 40 by 44.
juce::Image Halved(const juce::Image& image)
{
    return image.rescaled(image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::mediumResamplingQuality);
}
} // namespace

const juce::Colour ClipboardComponent::kClipboardRowColor(113, 137, 152);
const juce::Colour ClipboardComponent::kClipboardSelectedRowColor(246, 171, 109);
const juce::Colour ClipboardComponent::kClipboardInsertLineColor(246, 171, 109);
const juce::Colour ClipboardComponent::kClipboardTextColor(0, 0, 0);
const juce::Colour ClipboardComponent::kClipboardProcessorTextColor(51, 64, 75);
// The framework's dark red, spelt out: another file's constant may not be set up yet here.
const juce::Colour ClipboardComponent::kClipboardOverloadTextColor(139, 0, 0);

// --- Header -----------------------------------------------------------------------------

void ClipboardHeaderComponent::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // A header lower than 5 pixels gives its whole height to the band, so h - band cannot go
    // negative. At the height of 35 set by the table, the title gets 30 pixels and the band the
    // last 5.
    const int band = std::min(5, h);
    g.fillAll(juce::Colour(54, 66, 79));
    g.setColour(juce::Colour(40, 47, 57));
    g.fillRect(0, h - band, w, band);
    // One title is drawn over the full width, in place of the separate column titles.
    getLookAndFeel().drawTableHeaderColumn(g, *this, TRANS("Clipboard"), 1, w, h - band, false, false, 0);
}

// --- Rename label -----------------------------------------------------------------------

ClipboardLabelCellComponent::ClipboardLabelCellComponent(ClipboardComponent& o)
    : owner(o)
{
    // A single click does not open the editor, a double click does, and losing the focus keeps the
    // typed text instead of discarding it.
    setEditable(false, true, false);
    setColour(juce::Label::textColourId, juce::Colours::black);
}

void ClipboardLabelCellComponent::setRowAndColumn(int newRow, int newColumn)
{
    row = newRow;
    column = newColumn;
}

// Looked up again for each event, since the list reuses its row components as it scrolls. The
// result is null when the row has no component at the moment, and the mouse handlers then drop the
// event.
juce::Component* ClipboardLabelCellComponent::rowComponent() const
{
    return owner.getComponentForRowNumber(row);
}

// The label lies over the row, so it hands its mouse events on, converted to the row's own
// coordinates. Hovering, clicking and dragging on it then act on the row below.
void ClipboardLabelCellComponent::mouseEnter(const juce::MouseEvent& e)
{
    if (auto* target = rowComponent())
        target->mouseEnter(e.getEventRelativeTo(target));
}

void ClipboardLabelCellComponent::mouseExit(const juce::MouseEvent& e)
{
    if (auto* target = rowComponent())
        target->mouseExit(e.getEventRelativeTo(target));
}

void ClipboardLabelCellComponent::mouseDown(const juce::MouseEvent& e)
{
    if (auto* target = rowComponent())
    {
        target->mouseDown(e.getEventRelativeTo(target));
        juce::Component::mouseDown(e);
    }
}

void ClipboardLabelCellComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (auto* target = rowComponent())
        target->mouseDrag(e.getEventRelativeTo(target));
}

void ClipboardLabelCellComponent::mouseUp(const juce::MouseEvent& e)
{
    if (auto* target = rowComponent())
        target->mouseUp(e.getEventRelativeTo(target));
}

// The row and column stored by setRowAndColumn tell the owner which clip the new text belongs to,
// so they must be set before editing starts.
void ClipboardLabelCellComponent::textWasEdited()
{
    owner.setText(column, row, getText());
}

void ClipboardLabelCellComponent::editorShown(juce::TextEditor* editor)
{
    juce::Label::editorShown(editor);
    // The final true gives the filter to the editor, which deletes it; nothing here may keep or
    // free it. A maxLength of 0 or less leaves the typing unfiltered.
    if (maxLength > 0 && editor != nullptr)
        editor->setInputFilter(new TWCharacterRestrictionFilter(kAllowedCharacters, maxLength, false), true);
}

void ClipboardLabelCellComponent::editorAboutToBeHidden(juce::TextEditor* editor)
{
    juce::Label::editorAboutToBeHidden(editor);
    // The whole label goes away with its editor; otherwise it would stay on top of the name cell.
    setVisible(false);
}

// --- Clipboard --------------------------------------------------------------------------

ClipboardComponent::ClipboardComponent(TW* d)
    : juce::TableListBox({}, nullptr)
    , device(d != nullptr ? d : TW::Device())
{
    renameLabel = std::make_unique<ClipboardLabelCellComponent>(*this);
    renameLabel->setFont(TonewrightLookAndFeel::GetAppFont(20.0f, juce::Font::bold));
    renameLabel->setColour(juce::Label::textColourId, kClipboardTextColor);
    renameLabel->setColour(juce::Label::backgroundColourId, kClipboardRowColor);
    renameLabel->setMaximumLength(10);
    renameLabel->setBorderSize(juce::BorderSize<int>(10, 12, 10, 12));
    // Added as a hidden child; cellDoubleClicked moves it over a name cell and shows it.
    addChildComponent(*renameLabel);

    setRowHeight(67);
    setHeaderHeight(35);
    setMultipleSelectionEnabled(false);

    auto header = std::make_unique<ClipboardHeaderComponent>();
    header->setStretchToFitActive(true);
    const int fixed = juce::TableHeaderComponent::visible;
    header->addColumn(TRANS("Number"), kNumberColumn, 50, 50, 50, fixed);
    header->addColumn(TRANS("Name"), kNameColumn, 124, 124, 124, fixed);
    header->addColumn(TRANS("Icons"), kIconsColumn, 233, 233, 233, fixed | juce::TableHeaderComponent::resizable);
    setHeader(std::move(header));

    // The order matters: the header is in place because getClipImage takes the icon column's width
    // from it, and the lists are sized before notices can arrive and before the table gets its
    // model and asks for rows.
    deserialize();
    ListenForNotices(*device, this);
    setModel(this);
}

ClipboardComponent::~ClipboardComponent()
{
    // Unregistering comes before the members go, so no new notice finds a half-destroyed
    // component. Posts already queued hold a SafePointer, which turns null.
    device->RemoveListener(this);
    renameLabel.reset();
}

juce::File ClipboardComponent::getClipsDirectory()
{
    return AppUtils::getTonewrightRootDirectory().getChildFile("Clipboard");
}

juce::File ClipboardComponent::getIndexFile()
{
    return getClipsDirectory().getChildFile("Clips.db");
}

// Tests all three lists, so a row that passes can index each of them. Negative numbers are
// rejected before the casts, which would turn them into huge sizes.
bool ClipboardComponent::isRow(int row) const
{
    return row >= 0 && row < indexTree.getNumChildren() && static_cast<size_t>(row) < records.size()
           && static_cast<size_t>(row) < pictures.size();
}

// currentClip can outlive its row: if the last of five clips, row 4, is deleted while current,
// isRow(4) fails and the getters below answer with empty text, 0 or false.
bool ClipboardComponent::hasCurrentClip() const
{
    return isRow(currentClip);
}

juce::File ClipboardComponent::fileOfRow(int row) const
{
    if (!isRow(row))
        return {};
    return ClipIndex::FileOf(getClipsDirectory(), indexTree.getChild(row));
}

// The file must already lie in the clips directory, because the index keeps just its name and
// FileOf looks that name up in the folder.
void ClipboardComponent::add(juce::File file)
{
    ClipboardData record;
    device->ReadClipboardFile(file, record);
    juce::ValueTree node(kItemType);
    node.setProperty(kFileName, file.getFileName(), nullptr);
    node.setProperty(kUsage, static_cast<int>(record.effectIds.size()), nullptr);
    indexTree.appendChild(node, nullptr);
    // The picture is made first, since the move on the next line leaves the record without its
    // contents.
    pictures.push_back(getClipImage(record));
    records.push_back(std::move(record));
    serialize();
    updateContent();
    scrollToEnsureRowIsOnscreen(getNumRows() - 1);
}

int ClipboardComponent::getNumRows()
{
    return indexTree.getNumChildren();
}

juce::String ClipboardComponent::getFileForSelectedItem()
{
    if (!hasCurrentClip() || fileOfRow(currentClip) == juce::File())
        return {};
    return indexTree.getChild(currentClip)[kFileName].toString();
}

juce::String ClipboardComponent::getNameForSelectedItem()
{
    return hasCurrentClip() ? juce::String(records[static_cast<size_t>(currentClip)].name) : juce::String();
}

int ClipboardComponent::getUsageCountForSelectedItem()
{
    if (!hasCurrentClip())
        return 0;
    return ClipIndex::UsageOf(indexTree.getChild(currentClip));
}

bool ClipboardComponent::isSelectedItemValid()
{
    return hasCurrentClip() && device->IsClipboardValid(records[static_cast<size_t>(currentClip)]);
}

float ClipboardComponent::getTotalPowerUseForSelectedItem()
{
    if (!hasCurrentClip())
        return 0.0f;
    // The device gives the load in percent, while patchPowerUse is a fraction: a clip load of 30
    // on a patch at 0.5 gives 80.
    return device->GetProcessingLoad(records[static_cast<size_t>(currentClip)]) + 100.0f * patchPowerUse;
}

void ClipboardComponent::setPatchPowerUse(float fraction)
{
    patchPowerUse = fraction;
}

void ClipboardComponent::serialize()
{
    // With saving turned off, changes to the list last for this session and the file on disk stays
    // as it is.
    if (!indexWritable)
        return;
    if (!PoolIndex::Save(getIndexFile(), indexTree))
        juce::Logger::writeToLog("The clipboard index could not be written: " + getIndexFile().getFullPathName());
}

void ClipboardComponent::deserialize()
{
    auto loaded = PoolIndex::Load(getIndexFile(), kRootType, ClipIndex::kMaxIndexSize);
    if (loaded.tree.isValid())
    {
        indexTree = loaded.tree;
    }
    else
    {
        indexTree = juce::ValueTree(kRootType);
        if (loaded.unreadable)
        {
            // Once the bad index has been moved aside, a new one may take its place. If it could
            // not be moved, saving is turned off, or the next serialize would overwrite the user's
            // only copy.
            indexWritable = loaded.setAside.existsAsFile();
            reportUnreadableIndex(loaded.setAside);
        }
        else
        {
            // No tree, but no read error either: there is nothing to preserve, so an empty index
            // is written at once.
            serialize();
        }
    }
    // Each row gets an empty record and a null picture, so isRow holds from the start;
    // updateImages fills them in later.
    const auto rows = static_cast<size_t>(indexTree.getNumChildren());
    records.clear();
    records.resize(rows);
    pictures.assign(rows, juce::Image());
}

void ClipboardComponent::reportUnreadableIndex(const juce::File& setAside)
{
    const auto message = setAside.existsAsFile()
                           ? TRANS("The clipboard index could not be read. It was kept as:") + "\n" + setAside.getFileName()
                           : TRANS("The clipboard index could not be read. It is left unchanged and the clipboard is not saved.");
    juce::Logger::writeToLog(message);
    TWDialogComponent::ShowErrorLater(this, message);
}

// Rebuilds both lists from the clip files. A row whose file is missing still gets an empty record
// and a null picture: if the file of row 1 is gone, row 2 must still find its clip at records[2].
void ClipboardComponent::updateImages()
{
    pictures.clear();
    records.clear();
    for (int row = 0; row < indexTree.getNumChildren(); ++row)
    {
        ClipboardData record;
        juce::Image picture;
        const auto file = ClipIndex::FileOf(getClipsDirectory(), indexTree.getChild(row));
        if (file != juce::File() && file.existsAsFile())
        {
            device->ReadClipboardFile(file, record);
            picture = getClipImage(record);
        }
        pictures.push_back(picture);
        records.push_back(std::move(record));
    }
    updateContent();
    repaint();
}

void ClipboardComponent::setRecordForTesting(int row, ClipboardData record)
{
    if (!isRow(row))
        return;
    pictures[static_cast<size_t>(row)] = getClipImage(record);
    records[static_cast<size_t>(row)] = std::move(record);
    repaint();
}

juce::String ClipboardComponent::NumberText(int row)
{
    // Rows count from 0 and labels from 1: row 0 gives "001" and row 11 gives "012". Longer
    // numbers are not cut.
    return juce::String(row + 1).paddedLeft('0', 3);
}

juce::String ClipboardComponent::LoadText(float load)
{
    // Rounding infinity or NaN to an integer has no defined result, so these show dashes. A load
    // of 41.6 shows "42%".
    if (!std::isfinite(load))
        return "--%";
    return juce::String(static_cast<long long>(std::llround(load))) + "%";
}

bool ClipboardComponent::IsOverload(float patchPowerUse, float load)
{
    // Written as a negated test so that NaN, which fails each comparison, counts as an overload. A
    // patch at 0.5 with a load of 50 makes exactly 100 and still fits; a load of 51 does not.
    return !(100.0f * patchPowerUse + load <= 100.0f);
}

// --- Painting ---------------------------------------------------------------------------

void ClipboardComponent::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    auto& header = getHeader();
    g.setColour(kClipboardRowColor);
    for (int column = 1; column <= 3; ++column)
    {
        const auto span = header.getColumnPosition(header.getIndexOfColumnId(column, true));
        // The pixel left free at the right and bottom forms the grid lines between cells.
        g.fillRect(span.getX(), 0, span.getWidth() - 1, height - 1);
    }
    if (selected)
    {
        g.setColour(kClipboardSelectedRowColor);
        g.drawRect(0, 0, width - 1, height - 1, 2);
    }
    // insertIndex counts the gaps between rows: 3 marks the gap under row 2. The internalDrag test
    // keeps this line away while an outside file is dragged, since such a file joins at the end of
    // the list.
    if (internalDrag && insertIndex == row + 1)
    {
        g.setColour(kClipboardInsertLineColor);
        g.fillRect(0, height - 3, width, 2);
    }
}

void ClipboardComponent::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (!isRow(row))
        return;
    auto& record = records[static_cast<size_t>(row)];
    const bool dimmed = device->HasIncompatibleEffects(record);
    const auto textColour = kClipboardTextColor.withAlpha(dimmed ? 0.3f : 1.0f);
    switch (column)
    {
    case kNumberColumn:
        g.setFont(TonewrightLookAndFeel::GetAppFont(20.0f, juce::Font::bold));
        g.setColour(textColour);
        g.drawText(NumberText(row), 8, 0, width - 16, height, juce::Justification::centred, false);
        break;
    case kNameColumn:
    {
        g.setFont(TonewrightLookAndFeel::GetAppFont(20.0f, juce::Font::bold));
        g.setColour(textColour);
        g.drawFittedText(juce::String(record.name), 12, 0, width - 24, height, juce::Justification::centredLeft, 1,
                         0.7f);
        // The number shown is the clip's own load, but the colour is judged together with the
        // patch. With patchPowerUse at 0.7, a clip of 40 reads "40%" in the overload colour,
        // because the sum is 110.
        const float load = device->GetProcessingLoad(record);
        g.setFont(TonewrightLookAndFeel::GetAppFont(13.0f, juce::Font::bold));
        g.setColour(IsOverload(patchPowerUse, load) ? kClipboardOverloadTextColor : kClipboardProcessorTextColor);
        g.drawText(LoadText(load), 12, 42, 80, 16, juce::Justification::centredLeft, true);
        break;
    }
    case kIconsColumn:
    {
        const auto& picture = pictures[static_cast<size_t>(row)];
        if (picture.isValid())
        {
            g.setOpacity(dimmed ? 0.3f : 1.0f);
            g.drawImageAt(picture, 0, 0);
        }
        break;
    }
    default:
        break;
    }
}

// Draws the clip's chain once, so that paintCell merely copies a finished picture. The first pass
// collects the slots and their total width, the second draws them centred. With no column width or
// row height the result is a null image, which paintCell skips.
juce::Image ClipboardComponent::getClipImage(ClipboardData& clip)
{
    auto& header = getHeader();
    const auto span = header.getColumnPosition(header.getIndexOfColumnId(kIconsColumn, true));
    const int width = span.getWidth();
    const int height = getRowHeight();
    if (width <= 0 || height <= 0)
        return {};
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.setColour(kDrawColour);
    const int generation = ParsingUtils::GetFirstBitPosition(device->VfmSupportFlags());

    struct Slot
    {
        uint32_t id = 0;
        juce::Image icon;
        bool warning = false;
    };
    std::vector<Slot> slots;
    // The controller's threads change the records meanwhile.
    std::vector<EffectSnapshot> onPedal;
    for (const auto* known : device->fxInfo.effects.Effects())
        if (known != nullptr)
            onPedal.push_back(EffectSnapshot::Of(*known));
    int total = 0;
    for (auto* effect : clip.effectRecords)
    {
        if (effect == nullptr)
            continue;
        Slot slot;
        slot.id = EffectSnapshot::Of(*effect).id;
        if (auto bitmap = effect->icon.GetBitmapImage(); bitmap != nullptr && bitmap->isValid())
            slot.icon = Halved(*bitmap);
        bool present = false;
        for (const auto& known : onPedal)
            present = present || (known.id == slot.id && known.status == VfmEffect::kOnDevice);
        // An id of 0xFFFFFFFF always warns and an id of 0 never does. Another id warns unless the
        // pedal's list has it with the status kOnDevice; being listed with a different status is
        // not enough.
        slot.warning = slot.id == 0xFFFFFFFF || (slot.id != 0 && !present);
        if (slot.icon.isValid())
            total += slot.icon.getWidth() + 12;
        else if (slot.id == 0xFFFFFFFF)
            total += 99;
        else if (slot.id == 0)
            total += 12;
        slots.push_back(std::move(slot));
    }

    const int lineY = (height - 6) / 2;
    const auto warningIcon = Halved(juce::ImageCache::getFromMemory(BinaryData::Pedal_Warning_Icon_png,
                                                                    BinaryData::Pedal_Warning_Icon_pngSize));
    // Two slots with icons 40 wide and no warnings total 104, so in a picture 233 wide they start
    // at 64. A total of 333 starts at -50, which cuts the chain at both ends.
    int x = (width - total) / 2;
    for (const auto& slot : slots)
    {
        const int slotWidth = slot.warning ? 46 : slot.icon.isValid() ? slot.icon.getWidth() + 12 : 12;
        // setOrigin adds to the current origin, so each slot must restore the state or the offsets
        // would pile up. The clip region keeps a slot from drawing over its neighbours.
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(x, 0);
        g.reduceClipRegion(0, 0, slotWidth, height);
        if (slot.warning)
        {
            g.drawImageAt(warningIcon, 2, (height - 44) / 2, true);
            g.fillRect(0, lineY, 12, 6);
            g.fillRect(slotWidth - 12, lineY, 12, 6);
        }
        else if (slot.icon.isValid())
        {
            // When generation is below 2 the icon serves as a mask filled with kDrawColour;
            // otherwise it is drawn in its own colours.
            g.drawImageAt(slot.icon, 6, (height - slot.icon.getHeight()) / 2, generation < 2);
            g.fillRect(0, lineY, 6, 6);
            g.fillRect(slotWidth - 6, lineY, 6, 6);
        }
        else
        {
            g.fillRect(0, lineY, 12, 6);
        }
        x += slotWidth;
        // Slots from here on would lie beyond the right edge.
        if (x >= width)
            break;
    }
    return image;
}

// --- Clicks, menu and rename ------------------------------------------------------------

void ClipboardComponent::cellClicked(int row, int, const juce::MouseEvent& e)
{
    // currentClip is kept apart from the table's own selection, which resetDragState clears. Both
    // the old and the new row are repainted.
    const int previous = currentClip;
    currentClip = row;
    repaintRow(row);
    repaintRow(previous);
    if (e.mods.isPopupMenu())
        showContextMenu(row);
}

void ClipboardComponent::showContextMenu(int row)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, TRANS("Delete"));
    // The menu answers after this method has returned, by which time the component may be gone;
    // the SafePointer covers that.
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [safe = juce::Component::SafePointer<ClipboardComponent>(this), row](int result) {
                           if (safe != nullptr)
                               safe->effectListMenuSelection(result, row);
                       });
}

void ClipboardComponent::effectListMenuSelection(int result, int row)
{
    // Closing the menu without a choice gives 0. The row is checked again because the list may
    // have changed while the menu was open.
    if (result != 1 || !isRow(row))
        return;
    const auto file = fileOfRow(row);
    // A file that is already gone does not stop the row itself from being removed.
    if (file != juce::File() && file.existsAsFile())
        file.deleteFile();
    indexTree.removeChild(row, nullptr);
    records.erase(records.begin() + row);
    pictures.erase(pictures.begin() + row);
    serialize();
    updateContent();
}

void ClipboardComponent::cellDoubleClicked(int row, int column, const juce::MouseEvent&)
{
    if (column != kNameColumn || !isRow(row))
        return;
    // Where the cell is drawn now, with the list's scrolling.
    const auto cell = getCellPosition(kNameColumn, row, true);
    // Set before the editor opens, so that textWasEdited reports the right clip.
    renameLabel->setRowAndColumn(row, kNameColumn);
    renameLabel->setText(juce::String(records[static_cast<size_t>(row)].name), juce::dontSendNotification);
    renameLabel->setBounds(cell.getX(), cell.getY(), cell.getWidth() - 1, cell.getHeight() - 1);
    renameLabel->showEditor();
    renameLabel->setVisible(true);
}

void ClipboardComponent::setText(int column, int row, const juce::String& text)
{
    if (column != kNameColumn || !isRow(row))
        return;
    auto& record = records[static_cast<size_t>(row)];
    const auto file = fileOfRow(row);
    // With no file to rewrite, the new name lives in memory alone, and the next updateImages
    // replaces the record with an empty one.
    if (file == juce::File() || !file.existsAsFile())
    {
        record.name = text.toStdString();
        repaintRow(row);
        return;
    }
    // The file is rewritten from what it holds now, with the new name. A clip that does not
    // read keeps an empty record, and writing that would replace the user's file with an
    // empty clip; the rename is refused instead.
    ClipboardData onDisk;
    if (!device->ReadClipboardFile(file, onDisk))
    {
        TWDialogComponent::ShowErrorLater(this, TRANS("This clip could not be read, so it cannot be renamed."));
        repaintRow(row);
        return;
    }
    onDisk.name = text.toStdString();
    device->SaveClipboardFile(file, onDisk);
    // The picture is drawn before onDisk is moved away. The index needs no saving here, as it
    // holds no clip names.
    pictures[static_cast<size_t>(row)] = getClipImage(onDisk);
    record = std::move(onDisk);
    repaintRow(row);
}

juce::var ClipboardComponent::getDragSourceDescription(const juce::SparseSet<int>&)
{
    return kDragDescription;
}

void ClipboardComponent::selectedRowsChanged(int) {}

void ClipboardComponent::listWasScrolled() {}

// --- Reordering -------------------------------------------------------------------------

bool ClipboardComponent::isInterestedInDragSource(const SourceDetails& details)
{
    // The description text marks the list's own drags, so drags from other components are refused.
    return details.description == kDragDescription;
}

void ClipboardComponent::itemDragEnter(const SourceDetails& details)
{
    internalDrag = true;
    insertIndex = getInsertionIndexForPosition(details.localPosition.x, details.localPosition.y);
    repaint();
}

void ClipboardComponent::itemDragMove(const SourceDetails& details)
{
    const int index = getInsertionIndexForPosition(details.localPosition.x, details.localPosition.y);
    // Moves arrive in quick succession, so the list is repainted just when the pointer reaches
    // another gap.
    if (index != insertIndex)
    {
        insertIndex = index;
        repaint();
    }
}

void ClipboardComponent::itemDragExit(const SourceDetails&)
{
    internalDrag = false;
    insertIndex = -1;
    repaint();
}

// Ends both kinds of drag and also clears the table's selection, so a caller that needs the
// selected row or insertIndex must read them first.
void ClipboardComponent::resetDragState()
{
    deselectAllRows();
    internalDrag = false;
    fileDrag = false;
    insertIndex = -1;
    repaint();
}

void ClipboardComponent::itemDropped(const SourceDetails&)
{
    const int source = getSelectedRow(0);
    const int target = insertIndex;
    // The list's own drags always come with both; anything else is not a move.
    if (!isRow(source) || target < 0 || target > getNumRows())
    {
        resetDragState();
        return;
    }
    // moveChild wants the position after the node has been taken out, so a move down shifts the
    // target by one: row 1 dropped at gap 3 goes to index 2.
    indexTree.moveChild(source, source < target ? target - 1 : target, nullptr);
    const auto at = static_cast<size_t>(target);
    // The vectors insert a copy before erasing the old entry, so a move up shifts the old entry by
    // one. Row 3 dropped at gap 1 is inserted at 1 and erased at 4; row 1 dropped at gap 3 is
    // inserted at 3 and erased at 1. This has to give the same order as moveChild.
    const auto from = static_cast<size_t>(source >= target ? source + 1 : source);
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), records[static_cast<size_t>(source)]);
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(from));
    pictures.insert(pictures.begin() + static_cast<std::ptrdiff_t>(at), pictures[static_cast<size_t>(source)]);
    pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(from));
    serialize();
    resetDragState();
    updateContent();
}

// --- Files from outside -----------------------------------------------------------------

bool ClipboardComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    // A drag of several files is refused as a whole, even if each is a clip.
    return files.size() == 1 && juce::File(files[0]).hasFileExtension(".vpcd");
}

void ClipboardComponent::fileDragEnter(const juce::StringArray&, int x, int y)
{
    fileDrag = true;
    insertIndex = getInsertionIndexForPosition(x, y);
    repaint();
}

void ClipboardComponent::fileDragMove(const juce::StringArray&, int x, int y)
{
    const int index = getInsertionIndexForPosition(x, y);
    if (index != insertIndex)
    {
        insertIndex = index;
        repaint();
    }
}

void ClipboardComponent::fileDragExit(const juce::StringArray&)
{
    fileDrag = false;
    insertIndex = -1;
    repaint();
}

void ClipboardComponent::filesDropped(const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag(files))
    {
        const juce::File source(files[0]);
        const auto folder = getClipsDirectory();
        // The clip is copied into the clips directory under a name built from its own, with the
        // time in milliseconds as a suffix. The list then works on the copy, so a later rename or
        // delete leaves the dropped file alone.
        const auto copy = SafeFileName::FreeChild(folder, source.getFileNameWithoutExtension(),
                                                  "_" + juce::String(juce::Time::currentTimeMillis()), ".vpcd");
        // Only a regular file, and no more than a clip can hold: a FIFO or a device dropped
        // as a clip would stall the window or fill the disk.
        if (folder.createDirectory()
            && Platform::CopyUserFile(source, copy, static_cast<juce::int64>(ClipFile::kMaxFileSize)) == Platform::UserFileResult::Done)
            add(copy);
    }
    // Runs whether or not the copy succeeded, so the drag frame goes away after a failed drop too.
    resetDragState();
}

void ClipboardComponent::paintOverChildren(juce::Graphics& g)
{
    juce::TableListBox::paintOverChildren(g);
    // Drawn after the children, as the rows would otherwise cover the frame.
    if (fileDrag)
    {
        g.setColour(kClipboardInsertLineColor);
        g.drawRect(getViewport()->getBounds(), 2);
    }
}

// --- Device notices ---------------------------------------------------------------------

void ClipboardComponent::StateChanged()
{
    // Other states leave the pictures as they were; reaching Connected redraws them, since the
    // pedal's effects and support flags decide how a chain looks.
    if (device->GetState() != Connected)
        return;
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<ClipboardComponent>(this)] {
        if (safe != nullptr)
            safe->updateImages();
    });
}

void ClipboardComponent::EffectsUpdated()
{
    // Posted like the rebuild in StateChanged, but in any state, because a change in the pedal's
    // effects can add or remove warnings.
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<ClipboardComponent>(this)] {
        if (safe != nullptr)
            safe->updateImages();
    });
}
