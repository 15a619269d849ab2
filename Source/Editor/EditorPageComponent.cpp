/*
 * Shows the connected pedal's selected patch for editing: a strip with the chain, level, tempo and
 * processor load, a row of pedals, and below them the patch list beside the clipboard. User
 * actions mostly become calls on the device, and its notices come back through posts to the
 * message thread, where the page rebuilds or refreshes itself from copies of the patch. Posted
 * work holds a SafePointer, so it ends quietly once the page is gone. The Add, Delete and Clip
 * modes exclude each other and must agree between the buttons and the overview. Pedals live only
 * until the next rebuild, so whatever outlasts one refers to a pedal by index.
 */
#include "Editor/EditorPageComponent.h"

#include "BinaryData.h"
#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"
#include "Editor/EffectPickerComponent.h"
#include "PatchLibrary/SavePatchDialogComponent.h"
#include "Shell/NoticeRegistration.h"
#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/MessageThreadPosts.h"
#include "Utils/SafeFileName.h"
#include "Utils/VfmHelper.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
const juce::Colour kPageColour(26, 30, 36);
const juce::Colour kLabelTextColour(225, 248, 254);
const juce::Colour kButtonLabelColour(223, 248, 254);
const juce::Colour kButtonLabelOverColour(255, 255, 255);
const juce::Colour kButtonLabelOnColour(247, 170, 103);
const juce::Colour kButtonLabelDisabledColour(42, 46, 54);
const juce::Colour kBarUsedColour(33, 145, 175);
const juce::Colour kBarFreeColour(30, 97, 134);
const juce::Colour kTriangleColour(40, 47, 57);
const juce::Colour kPickerBackground(41, 47, 57);

constexpr int kPickerWidth = 409;
constexpr int kPickerHeight = 233;
// A slot includes the 16 pixels between pedals that resized() takes off again, so the widest pedal
// is 260 - 16 = 244 pixels.
constexpr int kMaxSlotWidth = 260;
// With the max button on, each pedal gets at least this slot width, even when the row then grows
// wider than the page and has to scroll.
constexpr int kMaxModeSlotWidth = 244;
constexpr int kBarWidth = 82;

// The text is translated at each call. setBpmText() appends it and editorShown() strips it, so
// both must take it from here or the suffix would stay in the edited number.
juce::String Bpm()
{
    return TRANS("BPM");
}

juce::String Processor()
{
    return TRANS("Processor");
}

// The effect generation: the position of the highest set bit of the support flags.
int Generation(uint32_t flags)
{
    // Counts the shifts until nothing is left: flags 5 (binary 101) give 3, flags 1 give 1, and no
    // flags give 0.
    int generation = 0;
    while (flags != 0)
    {
        ++generation;
        flags >>= 1;
    }
    return generation;
}
} // namespace

//==============================================================================
EditorPageComponent::EditorPageComponent(TW* d)
    : device(d != nullptr ? d : TW::Device())
    , autoSavePause(*device)
    , patchList(true, device)
    , clipboard(device)
    , overview(device)
{
    // The page and the list share one pause object, so a pause begun by a paste here is also the
    // one the list sees.
    patchList.setAutoSavePause(&autoSavePause);
    levelSlider.setRange(0.0, 120.0, 1.0);
    levelSlider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    levelSlider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 30, 13);
    levelSlider.addListener(this);
    addChildComponent(levelSlider);

    addChildComponent(patchList);
    addChildComponent(clipboard);
    // Negative sizes are shares of the total width, positive ones are pixels: the list takes
    // between 50% and 90% and prefers 75%, the bar is fixed at 4 pixels and the clipboard at 430.
    layoutManager.setItemLayout(0, -0.5, -0.9, -0.75);
    layoutManager.setItemLayout(1, 4, 4, 4);
    layoutManager.setItemLayout(2, 430, 430, 430);
    // The 1 is the bar's own place in the layout, so it must match its position in the items array
    // in resized().
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar>(&layoutManager, 1, true);
    addChildComponent(*resizerBar);

    // The false leaves the container in the page's ownership; the viewport must not delete it.
    pedalViewport.setViewedComponent(&pedalContainer, false);
    pedalViewport.setScrollBarsShown(false, true);
    addChildComponent(pedalViewport);

    overview.addListener(this);
    addChildComponent(overview);

    maxButton.setImages(TW_IMAGE(Editor_Max_BTN_OFF_png), TW_IMAGE(Editor_Max_BTN_MO_png),
                        TW_IMAGE(Editor_Max_BTN_ON_png), TW_IMAGE(Editor_Max_BTN_DIS_png));
    // This button toggles itself before buttonClicked() runs, so resized() already reads the new
    // state. The mode buttons are toggled by hand in buttonClicked() instead.
    maxButton.setClickingTogglesState(true);
    maxButton.addListener(this);
    addChildComponent(maxButton);

#define EDITOR_BUTTON_IMAGES(name)                                                                                     \
    { TW_IMAGE(Editor_##name##_BTN_OFF_png), TW_IMAGE(Editor_##name##_BTN_MO_png), TW_IMAGE(Editor_##name##_BTN_ON_png), \
      TW_IMAGE(Editor_##name##_BTN_DIS_png) }
    styleButton(addButton, TRANS("ADD"), EDITOR_BUTTON_IMAGES(Add));
    styleButton(deleteButton, TRANS("DELETE"), EDITOR_BUTTON_IMAGES(Delete));
    styleButton(clipButton, TRANS("CLIP"), EDITOR_BUTTON_IMAGES(Clip));
    styleButton(saveButton, TRANS("SAVE"), EDITOR_BUTTON_IMAGES(Save));
    styleButton(tapButton, TRANS("TAP"), EDITOR_BUTTON_IMAGES(Tap));
    styleButton(tunerButton, TRANS("TUNER"), EDITOR_BUTTON_IMAGES(Tune));
#undef EDITOR_BUTTON_IMAGES
    tapButton.showLabel = false;
    // Tempo is measured between presses; triggering on release would add the time the button is
    // held down.
    tapButton.setTriggeredOnMouseDown(true);

    for (auto* label : { &bpmLabel, &patchNumberLabel, &patchNameLabel, &processorLabel })
    {
        label->setJustificationType(juce::Justification::topLeft);
        label->setBorderSize({});
        label->setEditable(false);
        label->setColour(juce::Label::textColourId, kLabelTextColour);
        label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
        addChildComponent(*label);
    }
    bpmLabel.setJustificationType(juce::Justification::centredTop);
    patchNumberLabel.setText(juce::String(20).paddedLeft('0', 3), juce::dontSendNotification);
    patchNumberLabel.setFont(TonewrightLookAndFeel::GetAppFont(24.0f, juce::Font::bold));
    patchNameLabel.setText("---", juce::dontSendNotification);
    patchNameLabel.setFont(TonewrightLookAndFeel::GetAppFont(24.0f, juce::Font::bold));
    // A double click starts editing, a single click does not. The last false means that losing the
    // focus keeps the typed text rather than discarding it.
    patchNameLabel.setEditable(false, true, false);
    patchNameLabel.addListener(this);
    processorLabel.setText(Processor() + " 0%", juce::dontSendNotification);
    processorLabel.setFont(TonewrightLookAndFeel::GetAppFont(14.0f, juce::Font::plain));
    bpmLabel.setText("120 " + Bpm(), juce::dontSendNotification);
    bpmLabel.setFont(TonewrightLookAndFeel::GetAppFont(12.0f, juce::Font::plain));
    bpmLabel.setEditable(false, true, false);
    bpmLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
    bpmLabel.setColour(juce::TextEditor::textColourId, juce::Colour(39, 45, 47));
    bpmLabel.setColour(juce::TextEditor::outlineColourId, juce::Colour(52, 59, 61));
    bpmLabel.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(52, 59, 61));
    bpmLabel.setColour(juce::Label::backgroundWhenEditingColourId, juce::Colours::white);
    bpmLabel.setColour(juce::Label::textWhenEditingColourId, juce::Colour(39, 45, 47));
    bpmLabel.setColour(juce::Label::outlineWhenEditingColourId, juce::Colour(52, 59, 61));
    bpmLabel.addListener(this);

    patchList.addChangeListener(this);
    // Registration comes after the children are set up, because a notice makes use of them. The
    // children were added hidden, and the applyState() call that follows shows them if the pedal
    // is already connected.
    ListenForNotices(*device, this);
    applyState(device->GetState());
}

EditorPageComponent::~EditorPageComponent()
{
    // The sources of callbacks are cut off first, then the windows and components go. An open
    // picker is deleted here because it is a window of its own, not a child of the page; its modal
    // callback finds a null SafePointer and does nothing.
    stopTimer();
    device->RemoveListener(this);
    patchList.removeChangeListener(this);
    if (pickerWindow != nullptr)
        delete pickerWindow.getComponent();
    removeAllPedals();
    tunerOverlay.reset();
}

void EditorPageComponent::styleButton(QsImageButton& button, const juce::String& text, const ButtonImages& images)
{
    button.setButtonText(text);
    button.showLabel = true;
    button.setImages(images.normal, images.over, images.down, images.disabled);
    button.setColour(QsImageButton::labelColourId, kButtonLabelColour);
    button.setColour(QsImageButton::labelOverColourId, kButtonLabelOverColour);
    button.setColour(QsImageButton::labelDownColourId, kButtonLabelOnColour);
    button.setColour(QsImageButton::labelDisabledColourId, kButtonLabelDisabledColour);
    // Added hidden, like the other children: applyState() decides what shows.
    addChildComponent(button);
    button.addListener(this);
}

//==============================================================================
void EditorPageComponent::SelectCurrentPatch(bool reselect)
{
    patchList.SelectCurrentPatch(reselect);
}

void EditorPageComponent::DeselectCurrentPatch()
{
    patchList.DeselectCurrentPatch();
}

std::vector<EffectPedalComponent*> EditorPageComponent::getPedals() const
{
    // The pointers stay owned by the page and are good only until the next updateData(), which
    // replaces the pedals.
    std::vector<EffectPedalComponent*> result;
    for (const auto& pedal : pedals)
        result.push_back(pedal.get());
    return result;
}

//==============================================================================
void EditorPageComponent::paint(juce::Graphics& g)
{
    g.fillAll(kPageColour);
    // Without a connection applyState() has hidden the children, so the state message has the page
    // to itself.
    if (!device->IsConnected())
    {
        TonewrightLookAndFeel::drawDeviceStateInfo(g, getWidth(), getHeight(), device->GetState());
        return;
    }
    // The strip is placed from the middle of the page, here and in resized(), so it stays centred
    // at any width. Moving an item means changing both methods where they both refer to it.
    const int m = getWidth() / 2;
    const bool dark = Generation(device->VfmSupportFlags()) >= 2;
    const auto background = dark ? TW_IMAGE(Editor_Overview_BG_Dark_png) : TW_IMAGE(Editor_Overview_BG_png);
    if (background.isValid())
        g.drawImageTransformed(background, juce::AffineTransform::scale(0.5f).translated(static_cast<float>(m - 430), 20.0f));

    g.setFont(TonewrightLookAndFeel::GetAppFont(12.0f, juce::Font::bold));
    g.setColour(kButtonLabelColour);
    g.drawText(TRANS("LEVEL"), m + 352, 26, 54, 14, juce::Justification::centred, false);

    // A load that is not a number fills nothing.
    const float f = std::isfinite(processorLoad) ? std::clamp(processorLoad, 0.0f, 1.0f) : 0.0f;
    // The bar follows the label's right edge. A fraction of 0.5 gives 41 used and 41 free pixels;
    // 1.2 is held at 1 and fills all 82, while the label still reads 120%.
    const int x = processorLabel.getRight() + 8;
    const int used = static_cast<int>(kBarWidth * f);
    g.setColour(kBarUsedColour);
    g.fillRect(x, 75, used, 7);
    g.setColour(kBarFreeColour);
    g.fillRect(x + used, 75, static_cast<int>((1.0f - f) * kBarWidth), 7);

    // The triangles flank the overview, which spans m - 176 to m + 319: one starts at m - 188, the
    // other 512 pixels further at m + 324. They go away with it while the tuner is shown.
    if (overview.isVisible())
    {
        g.setColour(kTriangleColour);
        for (const int shift : { 0, 512 })
        {
            juce::Path triangle;
            triangle.addTriangle(static_cast<float>(m - 188 + shift), 56.0f, static_cast<float>(m - 180 + shift), 62.0f,
                                 static_cast<float>(m - 188 + shift), 70.0f);
            g.fillPath(triangle);
        }
    }
}

void EditorPageComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int m = w / 2;
    juce::Component* items[] = { &patchList, resizerBar.get(), &clipboard };
    // Laid out side by side, each as high as the space left under the first 400 pixels, which hold
    // the strip (up to 120) and the pedals (120 to 400). The max keeps the height from going
    // negative on a low window.
    layoutManager.layOutComponents(items, 3, 0, 400, w, std::max(0, h - 400), false, true);

    // Placed from the bar's top edge, so this has to come after the layout call.
    maxButton.setBounds(w - 32, resizerBar->getY() - 36, 18, 18);
    addButton.setBounds(m - 573, 36, 41, 54);
    deleteButton.setBounds(m - 524, 36, 34, 54);
    clipButton.setBounds(m - 477, 36, 34, 54);
    saveButton.setBounds(m + 446, 36, 34, 54);
    tapButton.setBounds(m + 492, 56, 34, 34);
    tunerButton.setBounds(m + 536, 36, 34, 54);
    bpmLabel.setBounds(m + 487, 38, 44, 14);
    overview.setBounds(m - 176, 34, 495, 56);
    if (tunerOverlay != nullptr)
        tunerOverlay->setBounds(overview.getBounds().reduced(9, 2));
    patchNumberLabel.setBounds(m - 406, 32, 64, 24);
    patchNameLabel.setBounds(m - 336, 32, 128, 24);
    processorLabel.setBounds(m - 406, 72, 76, 20);
    levelSlider.setBounds(m + 352, 36, 54, 64);

    const int n = static_cast<int>(pedals.size());
    // With 8 pedals on a page 1200 wide, the max button makes the row max(8 * 244 + 16, 1200) =
    // 1968 pixels and the viewport scrolls. With the button off, the row is exactly as wide as the
    // page.
    const int p = maxButton.getToggleState() ? std::max(n * kMaxModeSlotWidth + 16, w) : w;
    // Taken before the sizes change and put back after, since resizing the viewport or its content
    // can move the view. Without it a rebuild, which ends in resized(), could lose the user's
    // scroll position.
    const auto position = pedalViewport.getViewPosition();
    pedalViewport.setBounds(0, 120, w, 280);
    // The container lives inside the viewport, which places it; only its size is ours.
    pedalContainer.setSize(p, 280);
    pedalViewport.setViewPosition(position);
    // An empty chain must skip this: the slot width divides by n.
    if (n > 0)
    {
        // Three pedals on 1200 pixels: the slot is min(400, 260) = 260, the pedal 244 by 268, and
        // the first starts at (1200 - 780) / 2 + 8 = 218, so the row is centred with half a gap on
        // each side. Eight pedals in a row of 1968 get slots of 246 and start at 8.
        const int slot = std::min(p / n, kMaxSlotWidth);
        const int pedalWidth = slot - 16;
        const int pedalHeight = static_cast<int>(pedalWidth * 1.1);
        int x = static_cast<int>((p - n * slot) * 0.5 + 8);
        for (auto& pedal : pedals)
        {
            pedal->setBounds(x, 0, pedalWidth, pedalHeight);
            x += slot;
        }
    }
}

void EditorPageComponent::mouseDown(const juce::MouseEvent&)
{
    // A click on the bare page ends the mode that is on.
    resetEditMode();
}

//==============================================================================
void EditorPageComponent::applyState(int state)
{
    // Only the exact state Connected shows the children; any other state leaves the page to the
    // message drawn by paint().
    const bool connected = state == Connected;
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &patchList, &clipboard, resizerBar.get(), &overview, &maxButton, &addButton, &deleteButton, &clipButton,
             &saveButton, &tapButton, &tunerButton, &pedalViewport, &pedalContainer, &bpmLabel, &patchNumberLabel,
             &patchNameLabel, &processorLabel, &levelSlider })
        child->setVisible(connected);
    // The tuner takes the overview's place for as long as it is shown.
    if (connected && tunerOverlay != nullptr)
        overview.setVisible(false);
}

void EditorPageComponent::removeTuner()
{
    // Works without an overlay too, so StateChanged() can call it on every disconnection. The
    // overview comes back only if the device is connected at this moment.
    if (tunerOverlay != nullptr)
    {
        removeChildComponent(tunerOverlay.get());
        tunerOverlay.reset();
    }
    overview.setVisible(device->GetState() == Connected);
    tunerButton.setToggleState(false, juce::dontSendNotification);
    repaint();
}

void EditorPageComponent::StateChanged()
{
    // Read now, so that quick changes reach the page in their order.
    const int state = device->GetState();
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EditorPageComponent>(this), state] {
        if (safe == nullptr)
            return;
        if (state == Disconnected)
        {
            // The tuner goes first and applyState() runs last: removeTuner() looks at the device's
            // present state, which may have moved on, and applyState() then settles the visibility
            // by the state this notice was about.
            safe->removeTuner();
            safe->updateData();
        }
        else if (state == Loading)
            safe->repaint();
        else if (state == Connected)
            safe->updateData();
        safe->applyState(state);
    });
}

void EditorPageComponent::EditorDataUpdated()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EditorPageComponent>(this)] {
        if (safe == nullptr)
            return;
        // An open picker whose unit is no longer a unit of the patch ends.
        int marked = -1;
        // The marked pedal is the one the picker was opened for; no marked pedal leaves -1 and
        // skips the check.
        for (size_t k = 0; k < safe->pedals.size(); ++k)
            if (safe->pedals[k]->selected.load() != 0)
                marked = static_cast<int>(k);
        if (marked >= 0 && safe->pickerWindow != nullptr)
        {
            const auto info = safe->device->GetPatchInfo();
            bool gone = true;
            if (info.selected >= 0 && static_cast<size_t>(info.selected) < info.patches.size())
            {
                const auto& slots = info.patches[static_cast<size_t>(info.selected)].effectIds;
                // An index past the end of the patch's ids counts as gone, and so does an id of 1.
                gone = static_cast<size_t>(marked) >= slots.size() || slots[static_cast<size_t>(marked)] == 1;
            }
            // This only starts the closing. The modal callback runs later, after updateData()
            // below has built new pedals and carried the mark over, and then clears the mark by
            // index.
            if (gone)
                safe->pickerWindow->exitModalState(0);
        }
        // The clip selection belongs to the chain that is about to be replaced. Leaving the mode
        // directly also spares the simulated click that resetEditMode() would post for a button
        // still on.
        if (safe->overview.getEditMode() == EffectOverviewComponent::Clip)
            safe->leaveModes();
        safe->updateData();
    });
}

void EditorPageComponent::EditorParamsUpdated(DevicePatch*)
{
    // The patch pointer is not carried over: the pedals read the controller afresh.
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EditorPageComponent>(this)] {
        if (safe != nullptr)
            safe->updateParams();
    });
}

void EditorPageComponent::updateParams()
{
    // Two passes, so that all pedals have read their values before the first one redraws its
    // controls.
    for (auto& pedal : pedals)
        pedal->UpdateParams(nullptr);
    for (auto& pedal : pedals)
        pedal->UpdateUI();
}

void EditorPageComponent::HwParamsReceived(HwChangeType change)
{
    // Handed to the list directly, on the calling thread and without a post; the page's own
    // controls are not touched.
    if (change == kHwChangeStoredPatch)
    {
        patchList.PatchListUpdated();
        return;
    }
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EditorPageComponent>(this), change] {
        if (safe == nullptr)
            return;
        if (safe->overview.getEditMode() == EffectOverviewComponent::Clip)
            safe->leaveModes();
        const bool selected = safe->device->GetSelectedPatch() != nullptr;
        switch (change)
        {
            case kHwChangeEffectParam:
                // The pedals' edits are cancelled before the new values are read, and this happens
                // even when no patch is selected.
                for (auto& pedal : safe->pedals)
                    pedal->CancelParamEdits();
                if (selected)
                    safe->updateParams();
                break;
            case kHwChangeUnitOnOff:
                if (selected)
                    safe->updateParams();
                break;
            case kHwChangePatchLevel:
            {
                DevicePatch patch;
                const int current = safe->device->GetPatchInfo().selected;
                // Set without notification: otherwise sliderValueChanged() would send the value
                // straight back to the pedal it came from.
                if (current >= 0 && safe->device->GetPatchCopy(static_cast<size_t>(current), patch))
                    safe->levelSlider.setValue(patch.values[DevicePatch::kPatchLevel], juce::dontSendNotification);
                break;
            }
            case kHwChangeTempo:
                if (selected)
                    safe->updateParams();
                safe->setBpmText(safe->device->GetGlobalData().tempo);
                break;
            case kHwChangePedalResources:
            case kHwChangeEditBuffer:
                // Open windows were made for the previous contents, so they close before the
                // rebuild. That rebuild goes through EditorDataUpdated(), which posts it
                // separately.
                safe->closeOwnWindows();
                safe->EditorDataUpdated();
                break;
            case kHwChangePatchSelected:
                safe->closeOwnWindows();
                safe->patchList.SelectCurrentPatch(false);
                break;
            case kHwChangeNameCharacter:
            {
                DevicePatch patch;
                const int current = safe->device->GetPatchInfo().selected;
                if (current >= 0 && safe->device->GetPatchCopy(static_cast<size_t>(current), patch))
                    safe->patchNameLabel.setText(juce::String::fromUTF8(patch.name.c_str()), juce::dontSendNotification);
                break;
            }
            default:
                // Type 3, which has no name of its own, refreshes the parameters too.
                if (static_cast<int32_t>(change) == 3 && selected)
                    safe->updateParams();
                break;
        }
    });
}

void EditorPageComponent::TunerUpdated(TunerCmd command)
{
    // Only on and off change what is shown; other tuner commands are dropped before anything is
    // posted.
    if (command != kTunerOn && command != kTunerOff)
        return;
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EditorPageComponent>(this), command] {
        if (safe == nullptr)
            return;
        if (command == kTunerOn)
            safe->showTuner(true);
        else
            safe->removeTuner();
    });
}

void EditorPageComponent::PatchListUpdated()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EditorPageComponent>(this)] {
        if (safe == nullptr)
            return;
        // Refreshes the name alone, so a change in the list does not rebuild the pedals. Without a
        // readable selected row the old text stays.
        int row = -1;
        DevicePatch patch;
        if (safe->selectedRowPatch(row, patch))
            safe->patchNameLabel.setText(juce::String::fromUTF8(patch.name.c_str()), juce::dontSendNotification);
    });
}

void EditorPageComponent::closeOwnWindows()
{
    if (pickerWindow != nullptr)
        pickerWindow->exitModalState(0);
    // The list's Save Changes: a dialog window whose content is the save dialog.
    auto* modal = juce::ModalComponentManager::getInstance();
    // Counted downwards because a window told to close drops out of the modal list at once, which
    // shifts the indices above it but not those still to be visited.
    for (int i = modal->getNumModalComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(modal->getModalComponent(i)))
            if (dynamic_cast<SavePatchDialogComponent*>(window->getContentComponent()) != nullptr)
                window->exitModalState(0);
}

//==============================================================================
bool EditorPageComponent::selectedRowPatch(int& row, DevicePatch& patch)
{
    // The row number serves as the patch index. The patch is handed out as a copy, so the caller
    // can read it while the device changes its own. The row is set even when the result is false,
    // and is -1 without a selection.
    row = patchList.getSelectedRow(0);
    return row >= 0 && device->GetPatchCopy(static_cast<size_t>(row), patch);
}

float EditorPageComponent::LoadFraction(float sum, uint16_t capacity)
{
    // Zero stands for "no share known" and keeps the division defined. The result is not capped: a
    // sum of 96 on a capacity of 80 gives 1.2, which the label shows as 120%.
    if (capacity == 0 || !std::isfinite(sum))
        return 0.0f;
    return sum / static_cast<float>(capacity);
}

juce::String EditorPageComponent::ProcessorText(float load)
{
    // Adding 0.5 and then cutting off the fraction rounds to the nearest percent: 0.756 becomes
    // 76.1 and shows 76%. Negative loads and loads that are not numbers show 0%.
    const double percent = std::isfinite(load) ? std::max(0.0, load * 100.0 + 0.5) : 0.0;
    // Far beyond any pedal; held so that the conversion stays defined.
    return Processor() + " " + juce::String(static_cast<juce::int64>(std::min(percent, 1.0e9))) + "%";
}

void EditorPageComponent::setBpmText(int tempo)
{
    // Sent without notification, because labelTextChanged() calls this itself and would otherwise
    // be triggered again.
    bpmLabel.setText(juce::String(tempo) + " " + Bpm(), juce::dontSendNotification);
}

void EditorPageComponent::updateData()
{
    // A mode still on is ended by a posted click, which arrives after this rebuild rather than in
    // the middle of it.
    resetEditMode();
    // The mark is remembered by index before the old pedals are destroyed, so the pedal an open
    // picker belongs to stays highlighted after the rebuild.
    int marked = -1;
    for (size_t k = 0; k < pedals.size(); ++k)
        if (pedals[k]->selected.load() != 0)
            marked = static_cast<int>(k);
    overview.removeAllEffects();
    removeAllPedals();

    int row = -1;
    DevicePatch patch;
    // With no readable row the page falls back to placeholders and keeps no pedals.
    if (!selectedRowPatch(row, patch))
    {
        patchNumberLabel.setText("", juce::dontSendNotification);
        patchNameLabel.setText("---", juce::dontSendNotification);
        levelSlider.setValue(0.0, juce::dontSendNotification);
        processorLabel.setText(Processor() + " 0%", juce::dontSendNotification);
        processorLoad = 0.0f;
    }
    else
    {
        // One entry per unit, each found by its own id: a unit whose module the controller
        // does not know keeps its place (a blank pedal, no icon, no load), so the units
        // after it still show their own modules.
        const auto modules = patch.GetUnitModules();
        float sum = 0.0f;
        int k = 0;
        for (size_t i = 0; i < modules.size(); ++i)
        {
            const DevicePatch::UnitModule& module = modules[i];
            const auto index = static_cast<uint8_t>(i);
            // Two numberings are in use: i is the unit's place in the chain, used for drawing and
            // clicks, while u is the device's number for it, used to test the bits in the patch's
            // values.
            const uint8_t u = device->GetRealUnitIndex(index, false);
            const bool twoSlots = i < patch.units.size() && patch.units[i].type != 0;
            // A unit warns when its bit is set in values 0, 1 or 2, or when the patch reports its
            // resources full. Such a unit adds nothing to the load: with 30, 25 (warning) and 20
            // the sum is 50.
            const bool warning = patch.isBitSet(u, patch.values[0]) || patch.isBitSet(u, patch.values[1])
                                 || patch.IsPedalResourceFull(u) || patch.isBitSet(u, patch.values[2]);
            const bool known = module.record != nullptr;
            const float load = known ? module.snapshot.heldLoad : 0.0f;
            if (!warning && std::isfinite(load))
                sum += load;
            const bool ext = patch.isBitSet(u, patch.values[4]);
            juce::Image icon;
            bool noIcon = false;
            if (!known)
            {
                // Nothing to draw for a module the controller has no record of.
            }
            else if (module.snapshot.id != 0)
            {
                if (auto image = module.record->icon.GetBitmapImage(); image != nullptr)
                    icon = *image;
            }
            else
            {
                // Id 0 means that the unit holds no effect. An amp unit still gets a picture of
                // its own, but noIcon stays true for it.
                noIcon = true;
                if (patch.IsAmpUnit(u))
                    icon = ampIcon();
            }
            // Overview ids start at 1, so effectClicked() can tell 0 apart from the first unit and
            // subtracts 1 before it calls the device.
            overview.addEffect(static_cast<int>(i) + 1, icon, twoSlots, warning, ext, noIcon, -1);

            for (int half = 0; half < (twoSlots ? 2 : 1); ++half)
            {
                const auto type = !twoSlots ? EffectPedalComponent::Single
                                  : half == 0 ? EffectPedalComponent::DoubleLeft
                                              : EffectPedalComponent::DoubleRight;
                // A unit of two slots gets two pedals with the same unit index but separate k: a
                // single, a double and a single unit give units 0, 1, 1, 2 for k 0 to 3. The patch
                // is local to this call, so its address is good only until the method returns.
                auto pedal = std::make_unique<EffectPedalComponent>(&patch, static_cast<int>(i), k, type, device);
                pedal->addChangeListener(this);
                if (k == marked)
                {
                    pedal->selected = 1;
                    pedal->repaint();
                }
                pedalContainer.addAndMakeVisible(*pedal);
                pedals.push_back(std::move(pedal));
                ++k;
            }
        }
        const uint16_t capacity = device->GetFxInfo().dspCapacity;
        processorLoad = LoadFraction(sum, capacity);
        // The clipboard adds this fraction to a clip's own load to tell whether pasting it would
        // exceed the pedal, so it has to follow every new sum.
        clipboard.setPatchPowerUse(processorLoad);
        // Without a capacity there is no share to show.
        processorLabel.setText(capacity == 0 ? Processor() + " --%" : ProcessorText(processorLoad),
                               juce::dontSendNotification);
        patchNumberLabel.setText(device->GetPatchNumber(static_cast<unsigned>(row), nullptr, nullptr, nullptr),
                                 juce::dontSendNotification);
        patchNameLabel.setText(juce::String::fromUTF8(patch.name.c_str()), juce::dontSendNotification);
        levelSlider.setValue(patch.values[DevicePatch::kPatchLevel], juce::dontSendNotification);
        setBpmText(device->GetGlobalData().tempo);
    }
    refreshSaveButtonState();
    pedalContainer.repaint();
    repaint();
    // New pedals have no bounds until this runs, and the page's own size has not changed, so
    // nothing else would place them.
    resized();
}

void EditorPageComponent::removeAllPedals()
{
    // The list is emptied before the first pedal is destroyed, so code that runs during the
    // destruction and looks at the member finds no half-removed pedals.
    auto taken = std::move(pedals);
    pedals.clear();
    for (auto& pedal : taken)
    {
        pedal->removeChangeListener(this);
        pedalContainer.removeChildComponent(pedal.get());
        pedal.reset();
    }
}

//==============================================================================
void EditorPageComponent::resetEditMode()
{
    // Ends a mode through the button's own click, so buttonClicked() does the switching. One click
    // is enough, since setModes leaves at most one of the three on. It is posted, so the mode is
    // still on when this returns; callers that need it off at once use leaveModes().
    for (auto* button : { &addButton, &deleteButton, &clipButton })
    {
        if (button->getToggleState())
        {
            MessageThreadPosts::Post([safe = juce::Component::SafePointer<QsImageButton>(button)] {
                if (safe != nullptr)
                    safe->triggerClick();
            });
            return;
        }
    }
}

void EditorPageComponent::leaveModes()
{
    // Switches everything off immediately and without notifications, so buttonClicked() does not
    // run and no save dialog can appear.
    for (auto* button : { &tunerButton, &addButton, &deleteButton, &clipButton })
        button->setToggleState(false, juce::dontSendNotification);
    overview.setEditMode(EffectOverviewComponent::Chain);
}

void EditorPageComponent::buttonClicked(juce::Button* button)
{
    // While the tuner is shown, a click on whichever button only asks the device to end it. The
    // overlay stays until the device's own notice reaches TunerUpdated().
    if (tunerOverlay != nullptr)
    {
        device->Tuner(TW::kTunerOff);
        return;
    }
    // Sets all four toggles and the overview's mode in one go, which is what keeps the modes
    // exclusive and the buttons in step with the overview.
    auto setModes = [this](bool add, bool remove, bool clip, EffectOverviewComponent::EditMode mode) {
        tunerButton.setToggleState(false, juce::dontSendNotification);
        addButton.setToggleState(add, juce::dontSendNotification);
        deleteButton.setToggleState(remove, juce::dontSendNotification);
        clipButton.setToggleState(clip, juce::dontSendNotification);
        overview.setEditMode(mode);
    };
    if (button == &addButton)
    {
        // These buttons do not toggle themselves, so the state read here is the one before the
        // click and the new one is its opposite.
        const bool on = !addButton.getToggleState();
        setModes(on, false, false, on ? EffectOverviewComponent::Add : EffectOverviewComponent::Chain);
    }
    else if (button == &deleteButton)
    {
        const bool on = !deleteButton.getToggleState();
        setModes(false, on, false, on ? EffectOverviewComponent::Delete : EffectOverviewComponent::Chain);
    }
    else if (button == &clipButton)
    {
        // The order matters: switching Clip off passes at the first test and never asks to save.
        // Switching it on goes ahead with auto-save on or an unedited patch; otherwise the dialog
        // comes up, and the mode starts only if it returns true.
        if (clipButton.getToggleState() || autoSaveOn() || !device->IsPatchEdited()
            || patchList.showSavePatchDialog())
        {
            const bool on = !clipButton.getToggleState();
            setModes(false, false, on, on ? EffectOverviewComponent::Clip : EffectOverviewComponent::Chain);
        }
    }
    else if (button == &saveButton)
        patchList.showSavePatchDialog();
    else if (button == &tapButton)
        tapAt(juce::Time::currentTimeMillis());
    else if (button == &tunerButton)
    {
        // The button does not light up here. The device is asked, and showTuner() sets the toggle
        // once the device reports the tuner on.
        if (!tunerButton.getToggleState())
            device->Tuner(TW::kTunerOn);
        repaint();
    }
    else if (button == &maxButton)
        resized();
}

int EditorPageComponent::TapTempo(juce::int64 elapsedMs)
{
    // Zero means "no tempo": the clock stood still or ran backwards, or the gap gives a value
    // outside the limits, as a long pause before a new series of taps does. Otherwise 500 ms gives
    // 120, and 700 ms gives 85 after the fraction is cut off.
    if (elapsedMs <= 0)
        return 0;
    const double bpm = 60000.0 / static_cast<double>(elapsedMs);
    if (bpm < EffectPedalComponent::kTempoLower || bpm > EffectPedalComponent::kTempoUpper)
        return 0;
    return static_cast<int>(bpm);
}

void EditorPageComponent::tapAt(juce::int64 nowMs)
{
    const int bpm = TapTempo(nowMs - lastTapTime);
    if (bpm != 0)
    {
        setBpmText(bpm);
        device->SetGlobalParam(2, static_cast<uint32_t>(bpm));
    }
    // Stored even when the tap gave no tempo, so the first tap after a pause becomes the start for
    // the next one. Each tempo comes from two taps, without averaging.
    lastTapTime = nowMs;
}

//==============================================================================
void EditorPageComponent::sliderValueChanged(juce::Slider* slider)
{
    // The slider runs from 0 to 120 in whole steps, so the cast loses nothing. The value goes out
    // with each change and once more from sliderDragEnded().
    if (slider == &levelSlider)
        device->SetPatchParam(0, static_cast<uint32_t>(levelSlider.getValue()));
}

void EditorPageComponent::sliderDragEnded(juce::Slider* slider)
{
    if (slider == &levelSlider)
        device->SetPatchParam(0, static_cast<uint32_t>(levelSlider.getValue()));
}

void EditorPageComponent::editorShown(juce::Label* label, juce::TextEditor& editor)
{
    if (label == &bpmLabel)
    {
        // The label reads "120 BPM", but only the number should be edited, so the editor starts
        // with "120" fully selected. setBpmText() puts the suffix back afterwards.
        auto text = editor.getText();
        const auto suffix = " " + Bpm();
        if (text.endsWith(suffix))
            text = text.dropLastCharacters(suffix.length());
        editor.setText(text, true);
        editor.selectAll();
    }
    else if (label == &patchNameLabel)
        editor.setInputRestrictions(kPatchNameLength, kPatchNameCharacters);
}

void EditorPageComponent::labelTextChanged(juce::Label* label)
{
    if (label == &patchNameLabel)
    {
        const int row = patchList.getSelectedRow(0);
        DevicePatch patch;
        // Only the name changes, in one step under the controller's lock: its threads
        // change the entry's parameters meanwhile. The name-only write leaves the entry
        // alone.
        if (row < 0
            || !device->RenamePatchEntry(static_cast<size_t>(row), patchNameLabel.getText().toStdString(), nullptr,
                                         &patch))
            return;
        // The characters wait for the pedal's answers: not on the message thread. Like every
        // queued write, they go only to the pedal connected now: after a reconnect they
        // would rename whatever is in another pedal's edit buffer.
        device->PostPatchWrite(device->GetConnectionSerial(), { patch.name }, [device = device, patch]() mutable {
            // The lambda holds the device and its own copy of the patch, not the page, so the
            // queued write does not depend on the page still existing. It is mutable because
            // WritePatch() takes a pointer to a patch it may change.
            return device->WritePatch(&patch, true, true, 0, true);
        });
        return;
    }
    if (label == &bpmLabel)
    {
        // A number outside the limits is not sent; the label goes back to the device's tempo,
        // which also restores the suffix.
        const double x = bpmLabel.getText().getDoubleValue();
        if (x >= EffectPedalComponent::kTempoLower && x <= EffectPedalComponent::kTempoUpper)
        {
            setBpmText(juce::roundToInt(x));
            device->SetGlobalParam(2, static_cast<uint32_t>(x));
        }
        else
            setBpmText(device->GetGlobalData().tempo);
    }
}

//==============================================================================
void EditorPageComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &patchList)
    {
        refreshSaveButtonState();
        return;
    }
    // The source is only compared with the present pedals and never used itself, so one that is no
    // longer in the list is ignored.
    for (size_t k = 0; k < pedals.size(); ++k)
        if (source == pedals[k].get())
        {
            showEffectPicker(static_cast<int>(k));
            return;
        }
}

void EditorPageComponent::showEffectPicker(int k)
{
    // Only one picker can be open. pickerWindow becomes null by itself when the window is deleted,
    // so there is nothing to reset after closing.
    if (k < 0 || static_cast<size_t>(k) >= pedals.size() || pickerWindow != nullptr)
        return;
    auto& pedal = *pedals[static_cast<size_t>(k)];
    pedal.selected = 1;
    pedal.repaint();

    // Stays 0 when there is no readable patch or the unit lies past its ids; the picker then opens
    // with effect id 0.
    uint32_t effectId = 0;
    DevicePatch patch;
    const int unit = pedal.getUnitIndex();
    const auto current = device->GetPatchInfo().selected;
    if (current >= 0 && device->GetPatchCopy(static_cast<size_t>(current), patch)
        && static_cast<size_t>(unit) < patch.effectIds.size())
        effectId = patch.effectIds[static_cast<size_t>(unit)];

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = TRANS("Effect Type List");
    options.dialogBackgroundColour = kPickerBackground;
    options.resizable = false;
    options.useNativeTitleBar = false;
    auto content = std::make_unique<EffectPickerComponent>(static_cast<int>(effectId), unit, device);
    content->setSize(kPickerWidth, kPickerHeight);
    // The window takes ownership of the content, hence the release(); deleting it elsewhere would
    // destroy it twice.
    options.content.setOwned(content.release());
    // create() builds the window without starting its modal state, which leaves room to size and
    // centre it before enterModalState() below.
    auto* window = options.create();
    if (window == nullptr)
        return;
    window->setTitleBarHeight(24);
    window->setContentComponentSize(kPickerWidth, kPickerHeight);
    window->centreWithSize(window->getWidth(), window->getHeight());
    window->setVisible(true);
    pickerWindow = window;
    // No modal loop: the page carries on while the picker is open, and a rebuild meanwhile
    // may delete the pedals, so the callback looks pedal k up again.
    window->enterModalState(true, juce::ModalCallbackFunction::create([safe = juce::Component::SafePointer<EditorPageComponent>(this), k](int) {
                                if (safe == nullptr)
                                    return;
                                // The rebuilt chain may be shorter than the one the picker was
                                // opened on, so the index is checked again before the mark is
                                // removed.
                                if (static_cast<size_t>(k) < safe->pedals.size())
                                {
                                    auto& marked = *safe->pedals[static_cast<size_t>(k)];
                                    marked.selected = 0;
                                    marked.repaint();
                                }
                            }),
                            true);
}

void EditorPageComponent::refreshSaveButtonState()
{
    const bool edited = device->IsPatchEdited();
    // The timer calls this twice a second, so an unchanged state returns before any image is set
    // or anything is repainted.
    if (edited == lastEditedState)
        return;
    lastEditedState = edited;
    saveButton.setColour(QsImageButton::labelColourId, edited ? kButtonLabelOnColour : kButtonLabelColour);
    const auto disabled = TW_IMAGE(Editor_Save_BTN_DIS_png);
    saveButton.setImages(edited ? TW_IMAGE(Editor_Save_BTN_ON_png) : TW_IMAGE(Editor_Save_BTN_OFF_png),
                         TW_IMAGE(Editor_Save_BTN_MO_png), disabled, disabled);
    saveButton.repaint();
}

void EditorPageComponent::timerCallback()
{
    refreshSaveButtonState();
}

// The save button follows the edited state only while the page shows: a hidden page has
// nothing to draw and would wake the application twice a second for nothing.
void EditorPageComponent::visibilityChanged()
{
    if (isVisible())
    {
        // The patch may have been edited or saved while the page was hidden; without this call the
        // button could show the old state until the first tick, half a second later.
        refreshSaveButtonState();
        startTimer(500);
    }
    else
    {
        stopTimer();
    }
}

//==============================================================================
void EditorPageComponent::showTuner(bool show)
{
    if (show)
    {
        // The modes go off directly: their clicks would land in buttonClicked(), where a visible
        // tuner turns each click into a request to switch the tuner off.
        leaveModes();
        overview.setVisible(false);
        // A second "on" can arrive while an overlay is up. It is taken off the page before the
        // assignment below destroys it.
        if (tunerOverlay != nullptr)
            removeChildComponent(tunerOverlay.get());
        // The setting is read each time the tuner is shown, so a change takes effect the next time
        // it opens.
        if (device->GetGlobalData().tuner.colorTuner)
            tunerOverlay = std::make_unique<ColorTunerComponent>(*device);
        else
            tunerOverlay = std::make_unique<BWTunerComponent>(*device);
        // The same inset as in resized(), needed here because showing the tuner does not change
        // the page's size.
        tunerOverlay->setBounds(overview.getBounds().reduced(9, 2));
        addAndMakeVisible(*tunerOverlay);
    }
    else if (tunerOverlay != nullptr)
    {
        removeChildComponent(tunerOverlay.get());
        tunerOverlay.reset();
    }
    overview.setVisible(!show && device->GetState() == Connected);
    tunerButton.setToggleState(show, juce::dontSendNotification);
    repaint();
}

juce::Image EditorPageComponent::ampIcon()
{
    // The drawing is rendered once and kept. If it cannot be created the cache stays invalid, the
    // result is an invalid image, and the next call tries again.
    if (!ampIconCache.isValid())
    {
        if (auto drawable = juce::Drawable::createFromImageData(BinaryData::Amp_Bypass_svg,
                                                                 static_cast<size_t>(BinaryData::Amp_Bypass_svgSize)))
            {
                const auto bounds = drawable->getDrawableBounds();
                // The image reaches from the origin to the drawing's right and bottom edges, so
                // artwork that does not start at 0 keeps its offset and is not cut off. At least
                // one pixel is needed for a valid image.
                const int w = std::max(1, juce::roundToInt(bounds.getRight()));
                const int h = std::max(1, juce::roundToInt(bounds.getBottom()));
                juce::Image image(juce::Image::ARGB, w, h, true);
                juce::Graphics g(image);
                drawable->draw(g, 1.0f);
                ampIconCache = image;
            }
    }
    // Copies of a juce::Image share their pixels, so a real copy is returned to keep callers from
    // drawing into the cached one.
    return ampIconCache.createCopy();
}

//==============================================================================
void EditorPageComponent::effectClicked(int id)
{
    if (deleteButton.getToggleState())
    {
        // The mode ends before the device is called, so a rebuild that follows finds no mode left
        // to switch off. An id of 0 ends the mode without deleting; id 3 deletes index 2.
        leaveModes();
        if (id > 0)
            device->DeletePatchEffect(static_cast<uint8_t>(id - 1));
    }
    // Not reached with the button on after a delete, because leaveModes() has just switched it off
    // too. Unlike a delete, the id is passed on as it is, without subtracting 1.
    if (addButton.getToggleState())
    {
        leaveModes();
        device->AddPatchEffect(static_cast<uint8_t>(id));
    }
}

void EditorPageComponent::effectDraggingEnded(EffectOverviewComponent*, int fromIndex, int toIndex)
{
    // Only the device is told; the order shown by the pedals changes when updateData() next reads
    // the patch.
    device->ReorderPatchEffect(static_cast<uint8_t>(fromIndex), static_cast<uint8_t>(toIndex));
}

bool EditorPageComponent::autoSaveOn()
{
    return autoSavePause.autoSaveOn();
}

bool EditorPageComponent::saveBeforeClip()
{
    // True means the clip action may go on. Entering Clip mode has its own save check, but the
    // patch can be edited after that and a drop needs no mode, so the check is made again at the
    // moment of use.
    if (!device->IsPatchEdited())
        return true;
    if (autoSaveOn())
    {
        device->Save(TW::kSaveStore, -1);
        return true;
    }
    return patchList.showSavePatchDialog();
}

void EditorPageComponent::clipSelectionClicked(int first, int end)
{
    leaveModes();
    if (!saveBeforeClip())
        return;
    // With 4 clips the new one is called "Clip 5". Names can repeat after a deletion, so the file
    // name also carries the time in milliseconds to keep the files apart.
    const auto name = "Clip " + juce::String(clipboard.getNumRows() + 1);
    const auto file = ClipboardComponent::getClipsDirectory().getChildFile(
        name + "_" + juce::String(juce::Time::currentTimeMillis()) + ".vpcd");
    // The file is written before the clipboard takes it in, since add() expects one that already
    // lies in the clips folder.
    device->SaveClipboardFile(file, name.toStdString(), static_cast<uint8_t>(first), static_cast<uint8_t>(end));
    clipboard.add(file);
}

void EditorPageComponent::clipDropped(int position)
{
    if (!saveBeforeClip())
        return;
    const auto fileName = clipboard.getFileForSelectedItem();
    // Stays empty when no clip is selected, its name leads outside the folder or nothing could be
    // read; all these cases end at the single check below.
    ClipboardData data;
    if (fileName.isNotEmpty())
    {
        const auto folder = ClipboardComponent::getClipsDirectory();
        const auto file = folder.getChildFile(fileName);
        // A name from the index never reaches outside the clips folder.
        if (file.isAChildOf(folder))
            device->ReadClipboardFile(file, data);
    }
    // Nothing readable to paste: auto-save is left alone.
    if (data.effectIds.empty())
        return;
    // During the pause of an earlier paste the pedal's auto-save is off already, and this
    // paste starts the pause again.
    const bool pauseAutoSave = autoSaveOn() && device->IsEmbedded();
    // begin() stands before the insertion, so that auto-save is already off when the patch
    // changes; the timed pause starts only once the insertion has been handed over.
    if (pauseAutoSave)
        autoSavePause.begin();
    device->InsertClipboard(data, static_cast<uint8_t>(position));
    // Auto-save comes back after a pause measured by a timer, so the message thread runs on
    // meanwhile; another paste starts the pause afresh.
    if (pauseAutoSave)
        autoSavePause.pause(static_cast<int>(Timings::Get().autoSavePauseMs));
}

//==============================================================================
juce::String EditorPageComponent::ExportName(const juce::String& name)
{
    // Each character outside the allowed set becomes an underscore, so the length stays the same:
    // "A/B?" turns into "A_B_". Path separators are not in the set, so the result cannot name
    // another folder.
    const juce::String allowed(ClipboardLabelCellComponent::kAllowedCharacters);
    juce::String result;
    for (auto c : name)
        result += allowed.containsChar(c) ? juce::String::charToString(c) : juce::String("_");
    // "." and ".." are no file names of their own.
    if (result.isEmpty() || result.containsOnly("."))
        return "Clip";
    return result;
}

juce::File EditorPageComponent::exportSelectedClip()
{
    // Deleting or moving clips leaves this index alone, so it can point past the rows and must be
    // checked here. Every failure in this method returns a default juce::File, which the caller
    // takes as "nothing to drag".
    const int current = clipboard.getCurrentClipIndex();
    if (current < 0 || current >= clipboard.getNumRows())
        return {};
    const auto folder = ClipboardComponent::getClipsDirectory();
    const auto fileName = clipboard.getFileForSelectedItem();
    if (fileName.isEmpty())
        return {};
    const auto source = folder.getChildFile(fileName);
    if (!source.isAChildOf(folder) || !source.existsAsFile())
        return {};
    // Copies are collected in a subfolder, made on first use, so they do not mix with the clip
    // files that the index names.
    const auto temp = folder.getChildFile("Temp");
    if (!temp.isDirectory() && !temp.createDirectory())
        return {};
    // The copy is named after the clip, not after its file with the time in it, so the user gets a
    // readable name at the drop target.
    const auto target = SafeFileName::FreeChild(temp, ExportName(clipboard.getNameForSelectedItem()), {}, ".vpcd");
    if (target == juce::File() || !source.copyFileTo(target))
        return {};
    return target;
}

bool EditorPageComponent::filesToDragOut(const juce::DragAndDropTarget::SourceDetails& details,
                                         juce::StringArray& paths, bool& canMoveFiles)
{
    // Drags that start in another component, such as the patch list, are not turned into files.
    if (details.sourceComponent.get() != &clipboard)
        return false;
    const auto exported = exportSelectedClip();
    if (exported == juce::File())
        return false;
    paths.add(exported.getFullPathName());
    // The receiver may move the file instead of copying it, because it is only the exported copy;
    // the clip itself stays in its folder.
    canMoveFiles = true;
    return true;
}
