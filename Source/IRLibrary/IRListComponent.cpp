#include "IRLibrary/IRListComponent.h"

#include "BinaryData.h"
#include "Device/IrNameAsStored.h"
#include "Device/TonewrightDevice.h"
#include "IRLibrary/IRPoolComponent.h"
#include "IRLibrary/WavRefusal.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/MessageQueue.h"
#include "Shell/MessageText.h"
#include "Shell/TWEditableLabelCellComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Server/ServerConnection.h"
#include "Shell/NoticeRegistration.h"
#include "Utils/EffectSnapshot.h"
#include "Utils/MessageThreadPosts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{
const juce::Colour skIRDarkColor(66, 92, 113);
const juce::Colour skIRLightColor(96, 128, 154);
const juce::Colour kIRListTextColor(255, 255, 255);
const juce::Colour kIRListSelectedRowColor(246, 171, 109);
const juce::Colour kIRListInsertLineColor(246, 171, 109);
const char* const kIrListFileExtension = ".wav";

constexpr int kIrNumberColumn = 1;
constexpr int kIrNameColumn = 3;

// The pause after the last item, so the bar is seen full before the dialog goes.
constexpr auto kEndPause = std::chrono::milliseconds(500);

juce::Font listFont()
{
    return TonewrightLookAndFeel::GetAppFont(27.0f, juce::Font::bold);
}

// A slot's number as the list shows it: counted from 1, at least three digits (001, 050, 100).
juce::String slotNumber(int row)
{
    return juce::String(row + 1).paddedLeft('0', 3);
}

#if QUORVA_TEST_HOOKS
// Test builds only, for the end-to-end tests of the real application: with
// QUORVA_TEST_IR_DROP="<row>|<WAV file>", the list drops that file on that row two seconds
// after the pedal first connects, and prints each row's name when an operation ends; set
// but empty, it only prints the names.
const char* testDrop()
{
    return std::getenv("QUORVA_TEST_IR_DROP");
}
// Once per run. Kept out of the class: only this library is built with the hook, so the
// class must look the same to every other target.
bool testDropDone = false;
#endif

// Why the pedal refused a name, in the user's words, where its result code says it.
juce::String refusalReason(const std::optional<int32_t>& code)
{
    if (!code.has_value())
        return {};
    switch (*code)
    {
        case 14: return TRANS("Invalid IR data.");
        case 15: return TRANS("The IR is too large for the pedal.");
        default: return {};
    }
}

bool isPoolDrag(const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto description = details.description.toString();
    return description == IRPoolComponent::smDragSourceItemName || description == IRPoolComponent::smDragSourceGroupName;
}
} // namespace

//==============================================================================
IRProgressUpdater::IRProgressUpdater(std::shared_ptr<TWDialogHandle> d, int64_t count, double ticks)
    : dialog(std::move(d))
    // With no item at all the bar simply goes to its end.
    , step(count > 0 ? 1.0 / (static_cast<double>(count) * ticks) : 1.0)
    , ticksPerItem(ticks)
{
}

void IRProgressUpdater::timerCallback()
{
    if (stopped)
        return;
    double cap = static_cast<double>(currentItem.load() + 1) * (ticksPerItem * step);
    if (cap >= 1.0)
        cap = 0.9999;
    const double sum = dialog->getProgress() + step;
    dialog->setProgress(cap < sum ? cap : (sum < 1.0 ? sum : 0.999999));
}

//==============================================================================
IRListComponent::IRListComponent(TW* d)
    : TWInlineEditableTableListBox({}, nullptr)
    , device(d != nullptr ? d : TW::Device())
{
    setRowHeight(kRowHeight);
    setHeaderHeight(kHeaderHeight);
    setMultipleSelectionEnabled(true);
    setAutoSizeMenuOptionShown(false);
    auto& header = getHeader();
    header.setStretchToFitActive(true);
    header.addColumn(TRANS("IR Number"), kIrNumberColumn, 128, 128, 128, juce::TableHeaderComponent::visible);
    header.addColumn(TRANS("IR Name"), kIrNameColumn, 400, 200, 4000,
                     juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable);
    setModel(this);
    ListenForNotices(*device, this);
}

IRListComponent::~IRListComponent()
{
    device->RemoveListener(this);
    // The worker never waits for this thread, so it ends on its own (a disconnect ends
    // its pedal work at once).
    if (worker.joinable())
        worker.join();
    if (progressUpdater != nullptr)
        progressUpdater->stopTimer();
    rows.clear();
}

//==============================================================================
int IRListComponent::getNumRows()
{
    return static_cast<int>(rows.size());
}

juce::String IRListComponent::getText(int columnId, int row) const
{
    if (columnId != kIrNameColumn || row < 0 || row >= static_cast<int>(rows.size()))
        return {};
    return juce::String(rows[static_cast<size_t>(row)].name);
}

void IRListComponent::setText(int columnId, int row, const juce::String& text)
{
    if (columnId != kIrNameColumn || row < 0 || busy)
    {
        // The edit is not taken: the cell shows the stored name again.
        updateContent();
        return;
    }
    // The pedal analyses and stores the name, which takes up to 40 s: not on this thread.
    const auto slot = static_cast<uint16_t>(row);
    const auto name = text.toStdString();
    busy = true;
    auto* controller = device;
    startWorker([controller, slot, name, safe = juce::Component::SafePointer<IRListComponent>(this)] {
        std::optional<int32_t> refusal;
        const bool renamed = controller->SetIRName(slot, name, &refusal);
        MessageThreadPosts::Post([safe, controller, slot, renamed, refusal] {
            if (safe == nullptr)
                return;
            safe->busy = false;
            // The name as the pedal stored it: padded, and with the characters it does
            // not take replaced; the old one when the rename failed.
            const auto table = controller->GetGlobalData().irInfo;
            if (slot < table.size() && slot < safe->rows.size())
                safe->rows[slot].name = table[slot].name;
            safe->updateContent();
            safe->repaint();
            if (!renamed)
                safe->tellRenameFailed(slot, refusalReason(refusal));
        });
    });
}

void IRListComponent::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const auto& info = rows[static_cast<size_t>(row)];
    auto& header = getHeader();
    g.setColour(isPresetRow(row) ? skIRDarkColor : skIRLightColor);
    for (const int column : { kIrNumberColumn, kIrNameColumn })
    {
        const auto area = header.getColumnPosition(header.getIndexOfColumnId(column, true));
        g.fillRect(area.getX(), 0, area.getWidth() - 4, height - 4);
    }
    const auto nameArea = header.getColumnPosition(header.getIndexOfColumnId(kIrNameColumn, true));
    if (info.inUse)
    {
        const auto icon = juce::ImageCache::getFromMemory(BinaryData::IR_IN_USE_ICON_png, BinaryData::IR_IN_USE_ICON_pngSize);
        g.drawImageTransformed(icon, juce::AffineTransform::scale(0.5f).translated(static_cast<float>(nameArea.getX() + 256), 15.0f));
    }
    if (info.name.empty())
    {
        g.setFont(listFont());
        g.setColour(kIRListTextColor);
        g.drawText(TRANS("<EMPTY>"), nameArea.getX() + 32, 0, nameArea.getWidth() - 48, height,
                   juce::Justification::centredLeft, false);
    }
    if (selected)
    {
        g.setColour(kIRListSelectedRowColor);
        g.drawRect(0, 0, width - 1, height - 4, 2);
    }
    if (isDragging && insertIndex > presetCount && row >= insertIndex - 1 && row < insertIndex - 1 + dragCount)
    {
        g.setColour(kIRListInsertLineColor);
        g.drawRect(0, 0, width - 1, height - 4, 2);
    }
}

void IRListComponent::paintCell(juce::Graphics& g, int row, int columnId, int width, int, bool)
{
    if (columnId > kIrNameColumn || row < 0 || row >= static_cast<int>(rows.size()))
        return;
    g.setFont(listFont());
    g.setColour(kIRListTextColor);
    if (columnId == kIrNumberColumn)
        g.drawText(slotNumber(row), 8, 0, width - 16, getRowHeight(), juce::Justification::centred);
}

juce::Component* IRListComponent::refreshComponentForCell(int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != kIrNameColumn)
    {
        delete existing;
        return nullptr;
    }
    auto* label = dynamic_cast<TWEditableLabelCellComponent*>(existing);
    if (label == nullptr)
    {
        delete existing;
        label = new TWEditableLabelCellComponent(*this);
    }
    label->setRowAndColumn(row, columnId);
    label->setFont(listFont());
    label->setColour(juce::Label::textColourId, kIRListTextColor);
    label->setCharacterLimit(TWEditableLabelCellComponent::kPaddedLength);
    const bool editable = row >= 0 && row < static_cast<int>(rows.size()) && !isPresetRow(row)
                       && !rows[static_cast<size_t>(row)].name.empty();
    label->setEditable(false, editable, false);
    label->setBorderSize(juce::BorderSize<int>(10, 32, 10, 32));
    return label;
}

juce::var IRListComponent::getDragSourceDescription(const juce::SparseSet<int>&)
{
    return {};
}

void IRListComponent::cellClicked(int row, int, const juce::MouseEvent& event)
{
    listBoxItemClicked(row, event);
}

void IRListComponent::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    const int previous = lastClickedRow;
    lastClickedRow = row;
    repaintRow(row);
    repaintRow(previous);
    if (event.mods.isPopupMenu())
        showContextMenu(row);
}

void IRListComponent::paintOverChildren(juce::Graphics& g)
{
    TWInlineEditableTableListBox::paintOverChildren(g);
    if (!device->IsConnected())
        TonewrightLookAndFeel::drawDeviceStateInfo(g, getWidth(), getHeight(), device->GetState());
}

void IRListComponent::showContextMenu(int row)
{
    const bool named = row >= 0 && row < static_cast<int>(rows.size()) && !rows[static_cast<size_t>(row)].name.empty();
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, TRANS("Delete"), named);
    menu.showMenuAsync(juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<IRListComponent>(this)](int result) {
        if (result != 0 && safe != nullptr)
            safe->irListMenuSelection();
    });
}

//==============================================================================
void IRListComponent::StateChanged()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<IRListComponent>(this)] {
        if (safe == nullptr)
            return;
        switch (safe->device->GetState())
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

void IRListComponent::IRDataUpdated()
{
    updateList();
}

void IRListComponent::updateList()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<IRListComponent>(this)] {
        if (safe != nullptr && safe->device->IsConnected())
            safe->updateData();
    });
}

void IRListComponent::updateData()
{
    const auto data = device->GetGlobalData();
    const auto effects = device->fxInfo.effects.Effects();
    rows.clear();
    rows.reserve(data.irInfo.size());
    for (size_t slot = 0; slot < data.irInfo.size(); ++slot)
    {
        UIIrInfo row;
        row.name = data.irInfo[slot].name;
        // Each slot has its own IR module: pairing by id keeps the marks on their slots
        // whatever other slots are free. The controller's threads change the records
        // meanwhile.
        if (!row.name.empty())
            for (const auto* effect : effects)
            {
                if (effect == nullptr)
                    continue;
                const auto record = EffectSnapshot::Of(*effect);
                if (record.id == TW::kIrEffectIdBase + static_cast<uint32_t>(slot))
                {
                    row.inUse = record.useCount != 0;
                    break;
                }
            }
        rows.push_back(std::move(row));
    }
    presetCount = static_cast<int>(data.irSlotCount);
    updateContent();
    repaint();
#if QUORVA_TEST_HOOKS
    if (const char* drop = testDrop(); drop != nullptr && *drop != '\0' && !testDropDone)
    {
        testDropDone = true;
        const juce::String spec(drop);
        const int row = spec.upToFirstOccurrenceOf("|", false, false).getIntValue();
        const juce::String path = spec.fromFirstOccurrenceOf("|", false, false);
        juce::Timer::callAfterDelay(2000, [safe = juce::Component::SafePointer<IRListComponent>(this), row, path] {
            if (safe == nullptr)
                return;
            safe->scrollToEnsureRowIsOnscreen(row);
            const auto at = safe->getRowPosition(row, true).getCentre();
            safe->fileDragEnter({ path }, at.x, at.y);
            safe->filesDropped({ path }, at.x, at.y);
        });
    }
#endif
}

void IRListComponent::clearRows()
{
    rows.clear();
    updateContent();
    repaint();
}

//==============================================================================
int IRListComponent::insertionIndexAt(int x, int y)
{
    // The row under the pointer, counted from 1 (the list box's insertion rule, looked up
    // half a row lower).
    return getInsertionIndexForPosition(x, y + kRowHeight / 2 - 1);
}

void IRListComponent::resetDrag()
{
    isDragging = false;
    dragCount = 0;
    insertIndex = -1;
    repaint();
}

bool IRListComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (!device->IsConnected() || busy)
        return false;
    for (const auto& path : files)
        if (!juce::File(path).hasFileExtension(kIrListFileExtension))
            return false;
    return true;
}

void IRListComponent::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    if (markerGuard.blocked())
        return;
    isDragging = true;
    dragCount = files.size();
    insertIndex = insertionIndexAt(x, y);
    repaint();
}

void IRListComponent::fileDragMove(const juce::StringArray&, int x, int y)
{
    if (markerGuard.blocked())
        return;
    // The viewport scrolls by where the pointer is within itself; x and y are the list's,
    // whose header sits above the viewport. Taken as the viewport's they would scroll the
    // list while the pointer rests over its lower rows, and move the row under it.
    if (auto* viewport = getViewport())
    {
        const auto inView = viewport->getLocalPoint(this, juce::Point<int>(x, y));
        viewport->autoScroll(inView.x, inView.y, 20, 10);
    }
    const int index = insertionIndexAt(x, y);
    if (index != insertIndex)
    {
        insertIndex = index;
        repaint();
    }
}

void IRListComponent::fileDragExit(const juce::StringArray&)
{
    resetDrag();
}

bool IRListComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return device->IsConnected() && !busy && isPoolDrag(details);
}

void IRListComponent::itemDragEnter(const SourceDetails& details)
{
    if (markerGuard.blocked())
        return;
    isDragging = true;
    if (isPoolDrag(details) && pool != nullptr)
        dragCount = pool->getNumSelectedItems();
    insertIndex = insertionIndexAt(details.localPosition.x, details.localPosition.y);
    repaint();
}

void IRListComponent::itemDragMove(const SourceDetails& details)
{
    fileDragMove({}, details.localPosition.x, details.localPosition.y);
}

void IRListComponent::itemDragExit(const SourceDetails&)
{
    resetDrag();
}

bool IRListComponent::dropTarget(int& firstSlot, int& capacity) const
{
    if (insertIndex <= presetCount)
        return false;
    firstSlot = insertIndex - 1;
    // Never negative: rows may have gone (a disconnect) since the highlight was drawn.
    capacity = std::max(0, static_cast<int>(rows.size()) - firstSlot);
    return capacity > 0;
}

void IRListComponent::filesDropped(const juce::StringArray& files, int x, int y)
{
    insertIndex = insertionIndexAt(x, y);
    int firstSlot = 0;
    int capacity = 0;
    if (busy || !device->IsConnected() || !dropTarget(firstSlot, capacity))
    {
        resetDrag();
        return;
    }
    std::vector<juce::File> wavs;
    std::vector<std::string> names;
    juce::StringArray shown;
    for (int i = 0; i < std::min(capacity, files.size()); ++i)
    {
        const juce::File file(files[i]);
        if (!file.hasFileExtension(kIrListFileExtension))
            continue;
        wavs.push_back(file);
        names.push_back(file.getFileNameWithoutExtension().toStdString());
        shown.add(file.getFileName());
    }
    juce::StringArray noSlot;
    for (int i = capacity; i < files.size(); ++i)
        noSlot.add(juce::File(files[i]).getFileName());
    startImport(std::move(wavs), std::move(names), shown, firstSlot, noSlot);
    deselectAllRows();
    resetDrag();
}

void IRListComponent::itemDropped(const SourceDetails& details)
{
    insertIndex = insertionIndexAt(details.localPosition.x, details.localPosition.y);
    int firstSlot = 0;
    int capacity = 0;
    if (busy || !device->IsConnected() || !isPoolDrag(details) || pool == nullptr || !dropTarget(firstSlot, capacity))
    {
        resetDrag();
        return;
    }
    std::vector<juce::File> files;
    std::vector<juce::String> poolNames;
    juce::StringArray noSlot;
    pool->getSelectedIRs(files, poolNames, capacity, &noSlot);
    std::vector<std::string> names;
    juce::StringArray shown;
    for (const auto& name : poolNames)
    {
        names.push_back(name.toStdString());
        shown.add(name);
    }
    if (files.size() == names.size())
        startImport(std::move(files), std::move(names), shown, firstSlot, noSlot);
    deselectAllRows();
    resetDrag();
}

//==============================================================================
std::shared_ptr<TWDialogHandle> IRListComponent::showProgress(const juce::String& text)
{
    auto* dialog = new TWDialogProgressbar(text);
    auto handle = dialog->getHandle();
    dialog->show(TRANS("Quorva for PX-70QR+"), TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
    progressDialog = handle;
    return handle;
}

void IRListComponent::startWorker(std::function<void()> work)
{
    // The previous operation has ended (busy was cleared on this thread after its last
    // step), so this join returns at once.
    if (worker.joinable())
        worker.join();
    worker = std::thread(std::move(work));
}

void IRListComponent::startImport(std::vector<juce::File> files, std::vector<std::string> names,
                                  const juce::StringArray& shown, int firstSlot, const juce::StringArray& noSlot)
{
    // With one file dropped the user knows which one the pedal refused; with more, the
    // message names it. A file the WAV check refused is always named, with the reason.
    const bool nameEveryFailure = files.size() + static_cast<size_t>(noSlot.size()) > 1;
    const auto dialog = showProgress(TRANS("Importing IRs..."));
    busy = true;
    progressUpdater = std::make_shared<IRProgressUpdater>(dialog, static_cast<int64_t>(files.size()), 7.0);
    progressUpdater->startTimer(1000);
    auto* controller = device;
    startWorker([controller, dialog, updater = progressUpdater, files = std::move(files), names = std::move(names),
                 shown, nameEveryFailure, firstSlot, noSlot, safe = juce::Component::SafePointer<IRListComponent>(this)] {
        bool failed = false;
        auto refusal = WavFileCheck::Verdict::Complete;
        juce::String refusedFile;
        // The files after a failure: the import stops there, and the user is told which
        // ones it left out.
        juce::StringArray notTried;
        std::vector<NameNotShown> notShown;
        for (size_t i = 0; i < files.size(); ++i)
        {
            updater->currentItem = static_cast<int64_t>(i);
            if (failed)
            {
                notTried.add(shown[static_cast<int>(i)]);
                continue;
            }
            const int slot = firstSlot + static_cast<int>(i);
            failed = !controller->ImportIR(static_cast<uint16_t>(slot), files[i], names[i], &refusal);
            if (failed && (refusal != WavFileCheck::Verdict::Complete || nameEveryFailure))
                refusedFile = shown[static_cast<int>(i)];
            // A name longer than a slot is only cut, as every slot's name is; a character
            // the pedal does not take leaves a blank the user would not understand.
            auto cut = names[i].substr(0, TW::kIrNameLength);
            cut.resize(TW::kIrNameLength, ' ');
            if (auto stored = IrNameAsStored(names[i]); !failed && stored != cut)
                notShown.push_back({ shown[static_cast<int>(i)], slot, std::move(stored) });
        }
        updater->stopped = true;
        dialog->setProgress(0.999999);
        std::this_thread::sleep_for(kEndPause);
        MessageThreadPosts::Post([safe, failed, refusal, refusedFile, notTried, noSlot, notShown] {
            if (safe != nullptr)
                safe->operationEnded(failed, refusal, refusedFile, notTried, noSlot, notShown);
        });
    });
}

std::pair<std::vector<uint32_t>, juce::String> IRListComponent::getDeletion() const
{
    std::vector<uint32_t> slots;
    juce::String names;
    const auto selected = getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
    {
        const int row = selected[i];
        if (row < 0 || row >= static_cast<int>(rows.size()) || rows[static_cast<size_t>(row)].name.empty())
            continue;
        slots.push_back(static_cast<uint32_t>(row));
        if (names.isNotEmpty())
            names << ", ";
        // A name the pedal made blank (it stores characters it does not take as spaces)
        // would leave the slot out of the question that deletes it: it goes by its number.
        const auto name = juce::String(rows[static_cast<size_t>(row)].name).trimEnd();
        names << (name.isNotEmpty() ? name : slotNumber(row));
    }
    const auto question = TRANS("Are you sure you want to delete");
    return { slots, ServerConnection::Shared().IsEnglish() ? question + " " + names + "?" : names + " " + question };
}

void IRListComponent::irListMenuSelection()
{
    if (busy)
        return;
    const auto deletion = getDeletion();
    const auto& message = deletion.second;
    auto options = juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::NoIcon)
                       .withTitle(TRANS("Quorva for PX-70QR+"))
                       .withMessage(message)
                       .withButton(TRANS("OK"))
                       .withButton(TRANS("Cancel"))
                       .withAssociatedComponent(this);
    // The slots are those of the pedal connected now; after a reconnect (another pedal, or
    // the same one with other IRs) the answer no longer applies to what is there.
    const auto connection = device->GetConnectionSerial();
    MessageQueue::ShowAlert(options, [safe = juce::Component::SafePointer<IRListComponent>(this), slots = deletion.first,
                                           connection](int result) {
        if (result == 1 && safe != nullptr && !safe->busy && safe->device->IsConnected()
            && safe->device->GetConnectionSerial() == connection)
            safe->startDelete(slots, connection);
    });
}

void IRListComponent::startDelete(std::vector<uint32_t> slots, uint32_t connection)
{
    const auto dialog = showProgress(TRANS("Deleting IRs..."));
    busy = true;
    progressUpdater = std::make_shared<IRProgressUpdater>(dialog, static_cast<int64_t>(slots.size()), 1.5);
    progressUpdater->startTimer(300);
    auto* controller = device;
    startWorker([controller, dialog, updater = progressUpdater, slots = std::move(slots), connection,
                 safe = juce::Component::SafePointer<IRListComponent>(this)] {
        for (size_t i = 0; i < slots.size(); ++i)
        {
            updater->currentItem = static_cast<int64_t>(i);
            // A reconnect while the slots go ends the deletion: the rest are another
            // connection's slots.
            if (controller->GetConnectionSerial() != connection)
                break;
            controller->DeleteIR(slots[i]);
        }
        updater->stopped = true;
        dialog->setProgress(0.999999);
        std::this_thread::sleep_for(kEndPause);
        MessageThreadPosts::Post([safe] {
            if (safe != nullptr)
                safe->operationEnded(false, WavFileCheck::Verdict::Complete, {}, {}, {}, {});
        });
    });
    deselectAllRows();
}

void IRListComponent::tellRenameFailed(int slot, const juce::String& reason)
{
    auto message = TRANS("The IR slot could not be renamed:") + "\n" + slotNumber(slot) + " "
                   + juce::String(slot < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(slot)].name : std::string()).trimEnd();
    if (reason.isNotEmpty())
        message << "\n" << reason;
    TWDialogComponent::ShowMessage(this, message, TRANS("Error"));
}

void IRListComponent::operationEnded(bool failed, WavFileCheck::Verdict refusal, const juce::String& refusedFile,
                                     const juce::StringArray& notTried, const juce::StringArray& noSlot,
                                     const std::vector<NameNotShown>& notShown)
{
    if (progressUpdater != nullptr)
    {
        progressUpdater->stopTimer();
        progressUpdater.reset();
    }
    busy = false;
    // Only the progress dialog: the user may have closed it with Escape and met a rename
    // window, a question or an error box since.
    if (progressDialog != nullptr)
    {
        progressDialog->close();
        progressDialog.reset();
    }
    if (device->IsConnected())
        updateData();
#if QUORVA_TEST_HOOKS
    if (testDrop() != nullptr)
    {
        for (size_t row = 0; row < rows.size(); ++row)
            std::printf("IR slot %03d: %s\n", static_cast<int>(row) + 1, juce::String(rows[row].name).trimEnd().toRawUTF8());
        std::fflush(stdout);
    }
#endif
    // One message for the whole drop: the failure, the files after it, the files that found
    // no slot, then the slots that show other names than their files'. The lists share the
    // window's room: each shows all of its names that the window holds (see
    // MessageText::Compose).
    std::vector<MessageText::NameList> parts;
    if (failed)
    {
        MessageText::NameList failure;
        failure.text = refusal == WavFileCheck::Verdict::Complete ? TRANS("Invalid IR data.") : WavRefusalReason(refusal);
        if (refusedFile.isNotEmpty())
            failure.names.add(refusedFile);
        parts.push_back(failure);
    }
    if (!notTried.isEmpty())
        parts.push_back({ TRANS("The import stopped there, so these files were not imported:"), notTried, {},
                          notTried.size(), true });
    if (!noSlot.isEmpty())
        parts.push_back({ TRANS("No slot was left for these files, which were not imported:"), noSlot, {},
                          noSlot.size(), true });
    if (!notShown.empty())
    {
        MessageText::NameList renamed;
        renamed.text = TRANS("IR names on the pedal hold only these characters:") + "\nA-Z a-z 0-9 ! % & ' + , - . = _ "
                       + TRANS("and spaces") + "\n" + TRANS("The other characters of these names became spaces:");
        renamed.most = (int) notShown.size();
        for (const auto& file : notShown)
        {
            const auto name = juce::String(file.stored).trimEnd();
            renamed.names.add(file.file);
            renamed.notes.add(" " + juce::String::charToString(0x2192) + " " + slotNumber(file.slot) + " "
                              + (name.isEmpty() ? TRANS("(no name)") : "\"" + name + "\""));
        }
        parts.push_back(renamed);
    }
    if (!parts.empty())
        TWDialogComponent::ShowMessage(this, MessageText::Compose(parts),
                                       failed ? TRANS("Error") : TRANS("Quorva for PX-70QR+"));
}
