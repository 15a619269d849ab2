/*
 * Shows the device's effect modules as a sortable table and turns clicks, menu choices and drops
 * into device calls. Notices from the device lead to updateData, which copies the records into
 * rows, sorts them by the header's current column and finds the last clicked module again; the
 * cells are then painted from those copies, not from the records. Changes made on the device
 * appear with the next rebuild, except the favourite mark, which is flipped in the row at once.
 */
#include "EffectLibrary/EffectListComponent.h"

#include "Device/TonewrightDevice.h"
#include "EffectLibrary/EffectPoolComponent.h"
#include "EffectLibrary/EffectPropertiesComponent.h"
#include "EffectLibrary/EffectRecords.h"
#include "Shell/MessageQueue.h"
#include "Server/ServerConnection.h"
#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Text/ReadingOrderLayout.h"
#include "Shell/NoticeRegistration.h"
#include "Utils/MessageThreadPosts.h"

#include <algorithm>

namespace
{
// Painted on rows with an odd zero-based index, that is the second, the fourth and so on.
const juce::Colour kEffectListEvenRowColor(33, 38, 45);
const juce::Colour kEffectListSelectedRowColor(0, 255, 255);
const juce::Colour kEffectListInsertLineColor(0, 255, 255);
const juce::Colour kEffectListTextColor(255, 255, 255);
const juce::Colour kEffectLisCommentTextColor(153, 153, 153);

constexpr int kEffectRowHeight = 56;
constexpr const char* kPoolDrag = "EffectPoolItem";

// juce::String's plain char pointer constructor expects ASCII, so the records' text is decoded as
// UTF-8 explicitly.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

uint32_t id24(const UIEffectInfo& row)
{
    return row.effectId & 0xFFFFFFu;
}

// A click that asks for the context menu: the right button, or the control key held.
bool isPopupClick(const juce::MouseEvent& event)
{
    // JUCE counts Ctrl with a click as a popup click on macOS only; the second test extends that
    // to the other platforms.
    return event.mods.isPopupMenu() || event.mods.isCtrlDown();
}

// Category, then id24: the ties of the Use and Fav columns.
bool categoryThenId(const UIEffectInfo& a, const UIEffectInfo& b)
{
    if (a.category != b.category)
        return a.category < b.category;
    return id24(a) < id24(b);
}
} // namespace

EffectListComponent::EffectListComponent(EffectPoolComponent* effectPool, TW* d)
    : pool(effectPool)
    , device(d != nullptr ? d : TW::Device())
{
    setModel(this);
    setRowHeight(kEffectRowHeight);
    setHeaderHeight(35);
    auto& header = getHeader();
    // Stretching moves widths only between a column's minimum and maximum, so Power, Use and Fav,
    // whose limits are equal, keep theirs, while Comment has the most room to grow.
    header.setStretchToFitActive(true);
    header.setPopupMenuActive(false);
    using Header = juce::TableHeaderComponent;
    // Neither set has the draggable flag, and the header's menu is off, so the column order stays
    // fixed; paintRowBackground counts on that.
    const int sortable = Header::visible | Header::resizable | Header::sortable;
    const int fixed = Header::visible | Header::resizable;
    header.addColumn(TRANS("Category"), kCategoryColumn, 160, 160, 256, sortable);
    header.addColumn(TRANS("Effect"), kEffectColumn, 170, 160, 256, sortable);
    header.addColumn(TRANS("Power"), kPowerColumn, 96, 96, 96, sortable);
    header.addColumn(TRANS("Comment"), kCommentColumn, 180, 180, 1000, fixed);
    header.addColumn(TRANS("Use"), kUseColumn, 80, 80, 80, sortable);
    header.addColumn("Fav", kFavColumn, 64, 64, 64, sortable);
    header.setSortColumnId(kCategoryColumn, true);
    ListenForNotices(*device, this);
}

EffectListComponent::~EffectListComponent()
{
    device->RemoveListener(this);
}

// The top byte decides: 0x1B000001 is left out, 0x1C000001 is listed.
bool EffectListComponent::IsListedId(uint32_t id)
{
    if (id == 0)
        return false;
    const uint32_t category = id >> 24;
    return category != 0x1A && category != 0x1B && category != 0x1E && category != 0x1F;
}

// Modules with the deleted status are kept as rows, since this list is where the user can restore
// them.
void EffectListComponent::updateData()
{
    rows.clear();
    dspCapacity = device->GetFxInfo().dspCapacity;
    for (VfmEffect* effect : device->fxInfo.effects.Effects())
    {
        const auto s = EffectSnapshot::Of(*effect);
        if (!IsListedId(s.id))
            continue;
        UIEffectInfo row;
        row.category = static_cast<int>(s.id >> 24);
        row.categoryName = s.categoryName;
        row.name = s.shownName;
        row.comment = s.text;
        // The load comes from the module file: anything but a finite, non-negative
        // number reads as none, so that percentages and the sort stay defined.
        row.power = std::isfinite(s.power) && s.power > 0.0f ? s.power : 0.0f;
        // A count above 2147483647 could turn negative in an int, so it is held at that value.
        row.useCount = static_cast<int>(std::min<uint32_t>(s.useCount, 0x7FFFFFFF));
        row.favourite = s.favourite;
        row.status = s.status;
        row.effectId = s.id;
        row.colour = juce::Colour(s.colourBytes[0], s.colourBytes[1], s.colourBytes[2]);
        // juce::Image objects share their pixels when assigned, so createCopy gives the row its
        // own. A module that is not parsed gets no icon.
        if (s.parsed)
            if (auto image = effect->icon.GetBitmapImage(); image != nullptr)
                row.icon = image->createCopy();
        rows.push_back(std::move(row));
    }
    auto& header = getHeader();
    // The header holds the user's chosen column, so a rebuild does not lose the order. The clicked
    // row is looked up only afterwards, because sorting moves the rows.
    SortRows(rows, header.getSortColumnId(), header.isSortedForwards());
    followLastClicked();
    updateContent();
    repaint();
}

void EffectListComponent::clearRows()
{
    // With no rows left, followLastClicked also forgets the clicked module, so a later rebuild
    // does not find it again.
    rows.clear();
    followLastClicked();
    updateContent();
    repaint();
}

void EffectListComponent::SortRows(std::vector<UIEffectInfo>& rows, int columnId, bool forwards)
{
    // std::sort needs a strict ordering, in which equal rows compare false both ways. Descending
    // therefore swaps the comparison instead of negating it, as a negated "less" would be true for
    // equal rows.
    std::function<bool(const UIEffectInfo&, const UIEffectInfo&)> less;
    switch (columnId)
    {
    case kCategoryColumn:
        // The direction applies to the category alone: descending puts category 5 before 2, yet
        // the ids within 5 still run upwards.
        less = [forwards](const UIEffectInfo& a, const UIEffectInfo& b) {
            if (a.category != b.category)
                return forwards ? a.category < b.category : a.category > b.category;
            return id24(a) < id24(b);
        };
        break;
    case kEffectColumn:
        less = [forwards](const UIEffectInfo& a, const UIEffectInfo& b) {
            const int order = utf8(a.name).compareIgnoreCase(utf8(b.name));
            return forwards ? order < 0 : order > 0;
        };
        break;
    case kPowerColumn:
        // A NaN would compare false with every number and break the ordering; updateData keeps it
        // out of the rows.
        less = [forwards](const UIEffectInfo& a, const UIEffectInfo& b) {
            return forwards ? a.power < b.power : a.power > b.power;
        };
        break;
    case kUseColumn:
        less = [forwards](const UIEffectInfo& a, const UIEffectInfo& b) {
            if (a.useCount != b.useCount)
                return forwards ? a.useCount < b.useCount : a.useCount > b.useCount;
            // Equal counts fall back to ascending category and id, whichever way the column is
            // sorted.
            return categoryThenId(a, b);
        };
        break;
    case kFavColumn:
        less = [forwards](const UIEffectInfo& a, const UIEffectInfo& b) {
            // Forwards puts the favourites on top: with a marked and b not, this returns true
            // forwards and false backwards.
            if (a.favourite != b.favourite)
                return forwards ? a.favourite : b.favourite;
            return categoryThenId(a, b);
        };
        break;
    default:
        return;
    }
    std::sort(rows.begin(), rows.end(), less);
}

void EffectListComponent::sortOrderChanged(int newSortColumnId, bool isForwards)
{
    SortRows(rows, newSortColumnId, isForwards);
    followLastClicked();
    updateContent();
    repaint();
}

int EffectListComponent::rowOf(uint32_t effectId) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].effectId == effectId)
            return static_cast<int>(i);
    return -1;
}

void EffectListComponent::followLastClicked()
{
    // When the module is gone its id is dropped too, so the row does not come back if the module
    // is listed again later.
    lastClickedRow = lastClickedId.has_value() ? rowOf(*lastClickedId) : -1;
    if (lastClickedRow < 0)
        lastClickedId.reset();
}

void EffectListComponent::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    // JUCE may ask for rows past the end of the list, so the index is checked here and in
    // paintCell.
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return;
    const auto& info = rows[static_cast<size_t>(row)];
    const bool odd = (row % 2) != 0;
    const auto toned = odd ? info.colour.withMultipliedSaturation(0.8f).withMultipliedBrightness(0.5f)
                           : info.colour.withMultipliedSaturation(0.85f).withMultipliedBrightness(0.74f);
    auto& header = getHeader();
    // The index counts visible columns from the left, so 0 to 2 are Category, Effect and Power.
    // Their coloured blocks leave a gap of 4 pixels at the right and the bottom; the other columns
    // get a plain stripe over the full height, on odd rows only.
    for (int index = 0; index < header.getNumColumns(true); ++index)
    {
        const auto cell = header.getColumnPosition(index);
        if (index < 3)
        {
            g.setColour(toned);
            g.fillRect(cell.getX(), 0, cell.getWidth() - 4, height - 4);
        }
        else if (odd)
        {
            g.setColour(kEffectListEvenRowColor);
            g.fillRect(cell.getX(), 0, cell.getWidth() - 4, height);
        }
    }
    if (selected)
    {
        g.setColour(kEffectListSelectedRowColor);
        g.drawRect(0, 0, width - 1, height - 4, 2);
    }
}

void EffectListComponent::paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return;
    const auto& info = rows[static_cast<size_t>(row)];
    switch (columnId)
    {
    case kCategoryColumn:
        g.setFont(TonewrightLookAndFeel::GetAppFont(22.0f, juce::Font::bold));
        g.setColour(kEffectListTextColor);
        g.drawText(utf8(info.categoryName), 32, 0, width - 40, kEffectRowHeight, juce::Justification::centredLeft, false);
        g.setColour(info.colour);
        g.fillRect(12, 6, 8, height - 16);
        break;
    case kEffectColumn:
    {
        g.setFont(TonewrightLookAndFeel::GetAppFont(22.0f, juce::Font::bold));
        g.setColour(kEffectListTextColor);
        g.drawText(utf8(info.name), 64, 0, width - 40, kEffectRowHeight, juce::Justification::centredLeft, true);
        if (info.icon.isValid())
        {
            // The icon is centred on x = 32 at 0.375 of its size: 96 by 96 pixels become 36 by 36,
            // drawn from x = 14 and y = 10. One whose scaled height exceeds 56 starts at the top
            // edge.
            const float w = info.icon.getWidth() * 0.375f;
            const float h = info.icon.getHeight() * 0.375f;
            const float top = std::max(0.0f, (kEffectRowHeight - h) / 2.0f);
            g.drawImage(info.icon, juce::Rectangle<float>(32.0f - w / 2.0f, top, w, h));
        }
        // The restore icon only marks the state: cellClicked restores on a plain click anywhere in
        // this cell.
        if (info.status == VfmEffect::kDeleted)
        {
            const auto restoreIcon = TW_IMAGE(Effect_Restore_Icon_png);
            g.drawImage(restoreIcon, juce::Rectangle<float>(16.0f, 12.0f, restoreIcon.getWidth() * 0.5f,
                                                            restoreIcon.getHeight() * 0.5f));
        }
        break;
    }
    case kPowerColumn:
    {
        // Only the bar is capped: at width 96 a ratio of 1.5 still gives a bar of 84 pixels, while
        // the text is made from 1.5.
        const float ratio = PowerRatio(info.power, dspCapacity);
        // A load above the capacity keeps its bar inside the cell.
        const int barWidth = static_cast<int>(std::min(1.0f, ratio) * static_cast<float>(width - 12));
        g.setColour(juce::Colours::white.withAlpha(0.23f));
        g.fillRect(4, 16, std::max(0, barWidth), 20);
        g.setFont(TonewrightLookAndFeel::GetAppFont(17.0f, juce::Font::plain));
        g.setColour(kEffectListTextColor);
        g.drawText(juce::String(PowerPercent(ratio)) + "%", 8, 0, width - 20, kEffectRowHeight,
                   juce::Justification::centredRight, true);
        break;
    }
    case kCommentColumn:
    {
        g.setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain));
        g.setColour(kEffectLisCommentTextColor);
        // Line breaks become spaces so that the comment does not spend the cell's few lines on its
        // own breaks.
        const auto text = utf8(info.comment).replace("\r", " ").replace("\n", " ");
        TextDirection::DrawFittedText(g, text, { 24, 8, width - 32, kEffectRowHeight - 16 }, juce::Justification::centredLeft,
                                      3);
        break;
    }
    case kUseColumn:
        g.setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain));
        g.setColour(kEffectLisCommentTextColor);
        g.drawText(juce::String(info.useCount), 8, 0, width - 16, kEffectRowHeight, juce::Justification::centred, true);
        break;
    case kFavColumn:
    {
        const auto icon = info.favourite ? TW_IMAGE(Favorite_Icon_ON_png) : TW_IMAGE(Favorite_Icon_OFF_png);
        g.drawImage(icon, juce::Rectangle<float>(22.0f, 18.0f, icon.getWidth() * 0.5f, icon.getHeight() * 0.5f));
        break;
    }
    default:
        break;
    }
}

void EffectListComponent::paintOverChildren(juce::Graphics& g)
{
    // The table paints first, so that the drop outline and the device state lie on top of it.
    juce::TableListBox::paintOverChildren(g);
    if (dragOver)
    {
        g.setColour(kEffectListInsertLineColor);
        g.drawRect(getLocalBounds(), 2);
    }
    if (!device->IsConnected())
        TonewrightLookAndFeel::drawDeviceStateInfo(g, getWidth(), getHeight(), device->GetState());
}

void EffectListComponent::cellClicked(int row, int columnId, const juce::MouseEvent& event)
{
    if (row >= 0 && static_cast<size_t>(row) < rows.size())
    {
        const auto& info = rows[static_cast<size_t>(row)];
        if (columnId == kFavColumn)
            toggleFavourite(info.effectId);
        else if (columnId == kEffectColumn && !isPopupClick(event) && info.status == VfmEffect::kDeleted)
            restore(info.effectId);
    }
    // Runs after the column's own action: it records the clicked module and opens the menu on a
    // popup click. That is why a popup click on a deleted module's Effect cell does not restore it
    // above.
    listBoxItemClicked(row, event);
}

void EffectListComponent::cellDoubleClicked(int row, int columnId, const juce::MouseEvent&)
{
    if (columnId == kFavColumn || row < 0 || static_cast<size_t>(row) >= rows.size())
        return;
    showPropertiesFor(rows[static_cast<size_t>(row)].effectId);
}

void EffectListComponent::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    // The old row is remembered so that both it and the new one are repainted. The id is kept
    // beside the row because a rebuild or a sort can move the module to another row.
    const int previous = lastClickedRow;
    lastClickedRow = row;
    if (row >= 0 && static_cast<size_t>(row) < rows.size())
        lastClickedId = rows[static_cast<size_t>(row)].effectId;
    else
        lastClickedId.reset();
    repaintRow(row);
    repaintRow(previous);
    if (isPopupClick(event))
        showContextMenu(row);
}

void EffectListComponent::showContextMenu(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return;
    const auto& info = rows[static_cast<size_t>(row)];
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(kMenuFavorite, TRANS("Favorite"), true, info.favourite);
    if (info.status == VfmEffect::kDeleted)
        menu.addItem(kMenuLoad, TRANS("Load to Device"));
    else
        menu.addItem(kMenuDelete, TRANS("Delete from Device"));
    menu.addItem(kMenuProperties, TRANS("Properties..."));
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [safe = juce::Component::SafePointer<EffectListComponent>(this), id = info.effectId](int result) {
                           // Zero means the menu was dismissed; the pointer is null when the list
                           // was destroyed while the menu was open.
                           if (result != 0 && safe != nullptr)
                               safe->effectListMenuSelection(result, id);
                       });
}

void EffectListComponent::effectListMenuSelection(int result, uint32_t effectId)
{
    switch (result)
    {
    case kMenuFavorite:
        toggleFavourite(effectId);
        break;
    case kMenuLoad:
        restore(effectId);
        break;
    case kMenuDelete:
        confirmDelete(effectId);
        break;
    case kMenuProperties:
        showPropertiesFor(effectId);
        break;
    default:
        break;
    }
}

void EffectListComponent::toggleFavourite(uint32_t effectId)
{
    device->FX_ToggleFavorite(effectId);
    // The mark changes at once; the next rebuild shows the controller's record.
    const int row = rowOf(effectId);
    // The row is not sorted again here: with Fav as the sort column it keeps its place until the
    // next rebuild or sort.
    if (row >= 0)
    {
        rows[static_cast<size_t>(row)].favourite = !rows[static_cast<size_t>(row)].favourite;
        repaintRow(row);
    }
}

void EffectListComponent::restore(uint32_t effectId)
{
    // The record is looked up only now, and when the device has no module of this id nothing
    // happens.
    if (VfmEffect* module = FindDeviceModule(*device, effectId))
        device->FX_Add(module);
}

juce::String EffectListComponent::DeleteQuestion(const juce::String& name, uint32_t useCount, bool english)
{
    const auto question = TRANS("Are you sure you want to delete");
    // English puts the name after the question and adds "?"; otherwise the name comes first and no
    // mark is added. In English, "Echo" with a count of 3 gives "Are you sure you want to delete
    // Echo?" and, on the next line, "Echo Usage: 3 Patches".
    const auto first = english ? question + " " + name + "?" : name + " " + question;
    const auto second = name + " " + TRANS("Usage:") + " " + juce::String(static_cast<juce::uint64>(useCount)) + " "
                        + TRANS("Patches");
    return first + "\n" + second;
}

void EffectListComponent::confirmDelete(uint32_t effectId)
{
    VfmEffect* module = FindDeviceModule(*device, effectId);
    if (module == nullptr)
        return;
    const auto snapshot = EffectSnapshot::Of(*module);
    const auto message = DeleteQuestion(utf8(snapshot.shownName), snapshot.useCount, ServerConnection::Shared().IsEnglish());
    lastQuestion = message;
    // The answer comes back later; it deletes the module named here, whatever the rows
    // show by then.
    MessageQueue::ShowAlert(juce::MessageBoxOptions()
                                .withIconType(juce::MessageBoxIconType::NoIcon)
                                .withTitle(TRANS("VELK Tonewright"))
                                .withMessage(message)
                                .withButton(TRANS("OK"))
                                .withButton(TRANS("Cancel")),
                            [safe = juce::Component::SafePointer<EffectListComponent>(this), effectId](int result) {
                                // A result of 0 leaves the module alone; any other deletes it.
                                if (result != 0 && safe != nullptr)
                                    safe->device->FX_Delete(effectId);
                            });
}

void EffectListComponent::showEffectPropertiesWindow()
{
    if (lastClickedId.has_value())
        showPropertiesFor(*lastClickedId);
}

void EffectListComponent::showPropertiesFor(uint32_t effectId)
{
    // A menu chosen after the module left the controller's list names nothing to show.
    if (FindDeviceModule(*device, effectId) == nullptr)
        return;
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = TRANS("Effect Properties");
    options.dialogBackgroundColour = juce::Colour(28, 32, 38);
    options.resizable = false;
    options.useNativeTitleBar = false;
    options.escapeKeyTriggersCloseButton = true;
    auto content = std::make_unique<EffectPropertiesComponent>(effectId, device);
    content->setSize(535, 337);
    // The options take ownership of the content here, and the launched window deletes itself
    // together with it when it is closed.
    options.content.setOwned(content.release());
    if (auto* window = options.launchAsync())
    {
        window->setTitleBarHeight(24);
        // Sized after the title bar height is set, so that the content gets its 535 by 337, and
        // centred last, once the final size is known.
        window->setContentComponentSize(535, 337);
        window->centreWithSize(window->getWidth(), window->getHeight());
        // Besides Escape, only the dialog's OK button closes it.
        if (auto* close = window->getCloseButton())
            close->setVisible(false);
    }
}

bool EffectListComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString() == kPoolDrag;
}

void EffectListComponent::itemDragEnter(const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void EffectListComponent::itemDragExit(const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void EffectListComponent::itemDropped(const SourceDetails& details)
{
    // The drag's description is only a tag; what gets loaded is the pool's own selection. The rows
    // do not change here, only at a later rebuild.
    if (details.description.toString() == kPoolDrag && pool != nullptr)
        pool->loadSelectedItems();
    deselectAllRows();
    // JUCE need not call itemDragExit after a drop, so the outline is cleared here.
    dragOver = false;
    updateContent();
    repaint();
}

void EffectListComponent::StateChanged()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EffectListComponent>(this)] {
        if (safe == nullptr)
            return;
        // The state is read when the post runs, not when the notice came, so a late post acts on
        // the current state.
        switch (safe->device->GetState())
        {
        case DeviceState::Loading:
            safe->repaint();
            break;
        case DeviceState::Connected:
            safe->updateData();
            break;
        case DeviceState::Disconnected:
        case DeviceState::Unloading:
        case DeviceState::AllInitializing:
            safe->clearRows();
            break;
        default:
            break;
        }
    });
}

// The notice does not say what changed, so the whole list is rebuilt.
void EffectListComponent::EffectsUpdated()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EffectListComponent>(this)] {
        if (safe != nullptr)
            safe->updateData();
    });
}
