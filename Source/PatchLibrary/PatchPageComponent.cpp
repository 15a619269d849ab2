#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/TWUndoableActions.h"

#include "BinaryData.h"
#include "Device/TonewrightDevice.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/NoticeRegistration.h"
#include "Utils/MessageThreadPosts.h"

#include <vector>

namespace
{
const juce::Colour kPageColour(26, 30, 36);
const juce::Colour kButtonColour(56, 66, 79);
const juce::Colour kButtonTextColour(230, 238, 240);

juce::Image image(const char* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}

void styleButton(juce::TextButton& button, const juce::String& text)
{
    button.setButtonText(text);
    button.setColour(juce::TextButton::buttonColourId, kButtonColour);
    button.setColour(juce::TextButton::textColourOffId, kButtonTextColour);
}
} // namespace

juce::UndoManager* PatchPageComponent::SharedUndoManager()
{
    static juce::UndoManager sUndoManager(SharedUndo::kHistoryUnits, SharedUndo::kHistoryTransactions);
    return &sUndoManager;
}

namespace
{
class NoChange : public juce::UndoableAction
{
public:
    bool perform() override { return true; }
    bool undo() override { return true; }
};
} // namespace

void PatchPageComponent::ForgetSharedUndoHistory()
{
    auto* undo = SharedUndoManager();
    // The framework's clearUndoHistory() keeps the steps it set aside when a new step
    // followed an undo (for undoCurrentTransactionOnly()). Kept, they would go only with the
    // manager at the program's end, after the leak check and the pools' end, and a step's end
    // removes the file it parked. Undoing a step of its own that changes nothing, with
    // undoCurrentTransactionOnly(), hands them back to the history, which is then cleared
    // whole.
    undo->beginNewTransaction();
    if (undo->perform(new NoChange()))
        undo->undoCurrentTransactionOnly();
    undo->clearUndoHistory();
}

PatchPageComponent::PatchPageComponent(TW* d)
    : device(d != nullptr ? d : TW::Device())
    , patchList(false, device)
    , patchPool(device)
{
    addAndMakeVisible(patchList);
    addAndMakeVisible(patchPool);
    patchList.pool = &patchPool;

    layout.setItemLayout(0, -0.5, -0.9, -0.75);
    layout.setItemLayout(1, 4, 4, 4);
    layout.setItemLayout(2, 256, 360, 256);
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar>(&layout, 1, true);
    addAndMakeVisible(*resizerBar);

    styleButton(backupAllButton, TRANS("Backup All"));
    backupAllButton.addListener(this);
    addAndMakeVisible(backupAllButton);
    backupLeftArrow.setImage(image(BinaryData::PatchBackupLeftArrow_png, BinaryData::PatchBackupLeftArrow_pngSize));
    backupRightArrow.setImage(image(BinaryData::PatchBackupRightArrow_png, BinaryData::PatchBackupRightArrow_pngSize));
    addAndMakeVisible(backupLeftArrow);
    addAndMakeVisible(backupRightArrow);

    styleButton(restoreAllButton, TRANS("Restore All"));
    restoreAllButton.setTriggeredOnMouseDown(true);
    restoreAllButton.addListener(this);
    addChildComponent(restoreAllButton);
    backupAllButton.setEnabled(false);
    restoreAllButton.setEnabled(false);
    restoreLeftArrow.setImage(image(BinaryData::PatchRestoreLeftArrow_png, BinaryData::PatchRestoreLeftArrow_pngSize));
    restoreRightArrow.setImage(image(BinaryData::PatchRestoreRightArrow_png, BinaryData::PatchRestoreRightArrow_pngSize));
    addChildComponent(restoreLeftArrow);
    addChildComponent(restoreRightArrow);

    patchPool.addChangeListener(this);
    ListenForNotices(*device, this);
    // A page built while the pedal is already connected starts with usable buttons.
    applyState(device->GetState());
}

PatchPageComponent::~PatchPageComponent()
{
    device->RemoveListener(this);
    patchPool.removeChangeListener(this);
    // The pages end at quit: no step is left for the end of the program.
    ForgetSharedUndoHistory();
}

void PatchPageComponent::paint(juce::Graphics& g)
{
    g.fillAll(kPageColour);
}

void PatchPageComponent::resized()
{
    juce::Component* items[] = { &patchList, resizerBar.get(), &patchPool };
    layout.layOutComponents(items, 3, 0, 0, getWidth(), getHeight() - 40, false, true);

    const int x = resizerBar->getX();
    const int b = resizerBar->getBottom();
    backupAllButton.setBounds(x - 57, b + 8, 114, 23);
    restoreAllButton.setBounds(x - 57, b + 8, 114, 23);
    const auto arrow = backupLeftArrow.getImage();
    const int w = arrow.getWidth() / 2;
    const int h = arrow.getHeight() / 2;
    backupLeftArrow.setBounds(x - w - 64, b + 9, w, h);
    backupRightArrow.setBounds(x + 64, b + 7, w, h);
    restoreLeftArrow.setBounds(x - w - 64, b + 7, w, h);
    restoreRightArrow.setBounds(x + 64, b + 9, w, h);
}

void PatchPageComponent::buttonClicked(juce::Button* button)
{
    if (button == &backupAllButton)
        backupAll();
    else if (button == &restoreAllButton)
        patchPool.restoreAll();
}

void PatchPageComponent::backupAll()
{
    auto* dialog = new TWDialogComponent(TRANS("Creating Backup"), false, false);
    juce::Component::SafePointer<juce::Component> shown(dialog);
    dialog->show(TRANS("VELK Tonewright"), TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);

    // A copy taken under the controller's lock: a disconnect may empty its list meanwhile.
    auto info = device->GetPatchInfo();
    std::vector<DevicePatch*> patches;
    patches.reserve(info.patches.size());
    for (auto& patch : info.patches)
        patches.push_back(&patch);
    patchPool.save(patches, -1, true, {});

    if (shown != nullptr)
        if (auto* window = shown->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
}

void PatchPageComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &patchPool)
        return;
    const bool restoreWanted = patchPool.isBackupGroupSelected() && patchPool.hasKeyboardFocus(true);
    if (restoreAllButton.isVisible() == restoreWanted)
        return;
    restoreAllButton.setVisible(restoreWanted);
    restoreLeftArrow.setVisible(restoreWanted);
    restoreRightArrow.setVisible(restoreWanted);
    backupAllButton.setVisible(!restoreWanted);
    backupLeftArrow.setVisible(!restoreWanted);
    backupRightArrow.setVisible(!restoreWanted);
}

void PatchPageComponent::StateChanged()
{
    // Read now, so that quick changes reach the buttons in their order.
    const int state = device->GetState();
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<PatchPageComponent>(this), state] {
        if (safe != nullptr)
            safe->applyState(state);
    });
}

void PatchPageComponent::applyState(int state)
{
    if (state == Connected)
    {
        backupAllButton.setEnabled(true);
        restoreAllButton.setEnabled(true);
    }
    else if (state == Disconnected || state == Unloading || state == AllInitializing)
    {
        backupAllButton.setEnabled(false);
        restoreAllButton.setEnabled(false);
    }
}

bool PatchPageComponent::filesToDragOut(const juce::DragAndDropTarget::SourceDetails& details,
                                        juce::StringArray& paths, bool& canMoveFiles)
{
    if (details.description.toString() != PatchPoolComponent::smDragSourceListRowsName
        || details.sourceComponent.get() != &patchList)
        return false;
    const auto exported = exportSelectedRows();
    if (exported == juce::File())
        return false;
    paths.add(exported.getFullPathName());
    canMoveFiles = true;
    return true;
}

juce::File PatchPageComponent::exportSelectedRows()
{
    // Copies taken under the controller's lock: a disconnect may empty its list meanwhile.
    auto patches = patchList.getSelectedPatchCopies();
    if (patches.empty())
        return {};
    const auto folder = PatchPoolComponent::getExportDirectory();
    if (!folder.isDirectory() && !folder.createDirectory())
        return {};
    // The pool's writer makes the pedal's names plain file names inside the folder.
    if (patches.size() == 1)
        return PatchPoolComponent::writePatch(patches.front(), folder, false, {});

    auto group = folder.getChildFile("New Patch Group " + PatchPoolComponent::Now().formatted("%Y%m%d %H-%M-%S"));
    if (group.exists())
        group = group.getNonexistentSibling(true);
    if (!group.createDirectory())
        return {};
    int index = 1;
    for (auto& patch : patches)
        if (PatchPoolComponent::writePatch(patch, group, false, juce::String(index++) + " - ") == juce::File())
            return {};
    return group;
}
