#include "PatchLibrary/SavePatchDialogComponent.h"

#include "Device/TonewrightDevice.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"

namespace
{
const juce::Colour kSaveDialogBackground(28, 32, 38);
const juce::String kNoPatch("---");

void setUpStepButton(QsImageButton& button, const juce::String& text, const juce::Image& normal, const juce::Image& over,
                     const juce::Image& down, const juce::Image& disabled, int y, juce::Button::Listener* listener)
{
    button.setButtonText(text);
    button.setImages(normal, over, down, disabled);
    button.setBounds(310, y, normal.getWidth() / 2, normal.getHeight() / 2);
    // Held down, the destination keeps stepping: after half a second, then four times a second.
    button.setRepeatSpeed(500, 250, 100);
    button.setWantsKeyboardFocus(false);
    button.addListener(listener);
}
} // namespace

SavePatchDialogComponent::SavePatchDialogComponent(int patch, TW* d)
    : device(d != nullptr ? d : TW::Device()), sourcePatch(patch), destinationPatch(patch)
{
    setUpStepButton(nextButton, "Next", TW_IMAGE(SaveDlg_Next_BTN_OFF_png), TW_IMAGE(SaveDlg_Next_BTN_MO_png),
                    TW_IMAGE(SaveDlg_Next_BTN_ON_png), TW_IMAGE(SaveDlg_Next_BTN_DIS_png), 48, this);
    setUpStepButton(prevButton, "Prev", TW_IMAGE(SaveDlg_Prev_BTN_OFF_png), TW_IMAGE(SaveDlg_Prev_BTN_MO_png),
                    TW_IMAGE(SaveDlg_Prev_BTN_ON_png), TW_IMAGE(SaveDlg_Prev_BTN_DIS_png), 32, this);
    addAndMakeVisible(nextButton);
    addAndMakeVisible(prevButton);

    okButton.setButtonText(TRANS("OK"));
    cancelButton.setButtonText(TRANS("Cancel"));
    for (auto* button : { &okButton, &cancelButton })
    {
        // Keys go to this component, which answers Return and Escape itself.
        button->setWantsKeyboardFocus(false);
        button->addListener(this);
        addAndMakeVisible(*button);
    }
    setWantsKeyboardFocus(true);
    setSize(kWidth, kHeight);
}

SavePatchDialogComponent::~SavePatchDialogComponent()
{
    for (auto* button : std::initializer_list<juce::Button*> { &nextButton, &prevButton, &okButton, &cancelButton })
        button->removeListener(this);
}

bool SavePatchDialogComponent::showSavePatchDialog(int patch, TW* device)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    auto* content = new SavePatchDialogComponent(patch, device);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content);
    options.dialogTitle = TRANS("Save Changes");
    options.dialogBackgroundColour = kSaveDialogBackground;
    options.useNativeTitleBar = false;
    options.resizable = false;
    // Escape is the component's: it presses Cancel.
    options.escapeKeyTriggersCloseButton = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return false;
    window->setTitleBarHeight(24);
    window->setContentComponentSize(kWidth, kHeight);
    if (auto* close = window->getCloseButton())
        close->setVisible(false);
    content->grabKeyboardFocus();
    // The window deletes itself once its modal state ends; only the result is used after.
    return window->runModalLoop() != 0;
}

int SavePatchDialogComponent::patchCount() const
{
    return static_cast<int>(device->GetPatchInfo().patches.size());
}

void SavePatchDialogComponent::paintPatch(juce::Graphics& g, int row, int x)
{
    DevicePatch patch;
    const bool inList = row >= 0 && device->GetPatchCopy(static_cast<size_t>(row), patch);
    const auto number = inList ? juce::String(device->GetPatchNumber(static_cast<unsigned>(row), nullptr, nullptr, nullptr))
                               : kNoPatch;
    const auto name = inList ? juce::String::fromUTF8(patch.name.c_str()).trimEnd() : juce::String();
    g.drawText("PATCH " + number, x, 28, 105, 15, juce::Justification::topRight, false);
    g.drawText(name, x, 43, 105, 15, juce::Justification::topRight, true);
}

void SavePatchDialogComponent::paint(juce::Graphics& g)
{
    g.fillAll(kSaveDialogBackground);
    g.setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold));
    g.setColour(juce::Colours::white);
    // Each row is looked up in a copy taken under the controller's lock: a disconnect may
    // empty the list at any moment.
    paintPatch(g, sourcePatch, 32);
    paintPatch(g, destinationPatch, 195);
    const auto arrow = TW_IMAGE(SaveDlg_Arrow_png);
    g.drawImageTransformed(arrow, juce::AffineTransform::scale(0.5f).translated(155.0f, 32.0f));
}

void SavePatchDialogComponent::resized()
{
    const int h = getHeight();
    okButton.setBounds(108, h - 42, 44, 26);
    cancelButton.setBounds(198, h - 42, 80, 26);
}

bool SavePatchDialogComponent::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        buttonClicked(&cancelButton);
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        buttonClicked(&okButton);
        return true;
    }
    return juce::Component::keyPressed(key);
}

bool SavePatchDialogComponent::save()
{
    // A row outside the list has no slot: -1 would mean "the current patch's slot" to the
    // controller, which is not what the dialog shows.
    if (destinationPatch < 0 || destinationPatch >= patchCount())
        return false;
    if (!device->Save(TW::kSaveStore, destinationPatch))
        return false;
    // The edits are stored; a failed reload only leaves the shown texts behind.
    device->Save(TW::kSaveReload, destinationPatch);
    return true;
}

void SavePatchDialogComponent::endDialog(int result)
{
    ended = true;
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(result);
}

void SavePatchDialogComponent::buttonClicked(juce::Button* button)
{
    // Clicks that queued up while a save held the message thread find the dialog ended.
    if (ended)
        return;
    if (button == &nextButton)
    {
        destinationPatch = destinationPatch + 1 < patchCount() ? destinationPatch + 1 : 0;
        repaint();
    }
    else if (button == &prevButton)
    {
        destinationPatch = destinationPatch >= 1 ? destinationPatch - 1 : patchCount() - 1;
        repaint();
    }
    else if (button == &okButton)
    {
        if (save())
            endDialog(1);
        else
            (new TWDialogComponent(TRANS("The patch could not be saved."), true, false))
                ->show(TRANS("Error"), TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
    }
    else if (button == &cancelButton)
    {
        endDialog(0);
    }
}
