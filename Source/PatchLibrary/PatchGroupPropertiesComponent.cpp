/*
 * Shows a patch group's name for editing, with its patch count and, where the node has one, its
 * device as plain text. The constructor reads these values once from the node. Clicks and dialog
 * keys meet in buttonClicked, which leaves the outcome to PoolTree::EndRenameDialog.
 */
#include "PatchLibrary/PatchGroupPropertiesComponent.h"

#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PoolTree.h"
#include "PatchLibrary/PatchPropertiesComponent.h"
#include "Shell/TWTextFilters.h"

namespace
{
const juce::Identifier kGroupName("name");
const juce::Identifier kDevice("device");
} // namespace

PatchGroupPropertiesComponent::PatchGroupPropertiesComponent(const juce::ValueTree& node) : tree(node)
{
    const bool hasDevice = tree.hasProperty(kDevice);
    PatchPropertiesComponent::setUpCaption(*this, nameLabel, TRANS("Group Name"), 13.0f);
    PatchPropertiesComponent::setUpCaption(*this, countLabel, TRANS("# Patches"), 13.0f);
    // Counts direct children only, and is not refreshed if the group changes while the form is
    // open.
    countValueLabel.setText(juce::String(tree.getNumChildren()), juce::dontSendNotification);
    countValueLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible(countValueLabel);
    // A group without the property gets no device row: neither label is added to the form, so the
    // bounds that resized still gives them have no visible effect.
    if (hasDevice)
    {
        PatchPropertiesComponent::setUpCaption(*this, deviceLabel, TRANS("Device"), 13.0f);
        deviceValueLabel.setText(tree.getProperty(kDevice).toString(), juce::dontSendNotification);
        deviceValueLabel.setColour(juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible(deviceValueLabel);
    }

    nameEditor.setText(tree.getProperty(kGroupName).toString(), false);
    nameEditor.setSelectAllWhenFocused(true);
    // Lets Return and Escape travel on from the focused editor to keyPressed.
    nameEditor.setEscapeAndReturnKeysConsumed(false);
    nameEditor.setInputFilter(new BlockCharsEditorFilter(), true);
    addAndMakeVisible(nameEditor);

    PatchPropertiesComponent::setUpButtons(*this, okButton, cancelButton, this);
}

PatchGroupPropertiesComponent::~PatchGroupPropertiesComponent()
{
    okButton.removeListener(this);
    cancelButton.removeListener(this);
}

void PatchGroupPropertiesComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(28, 32, 38));
}

void PatchGroupPropertiesComponent::resized()
{
    const int h = getHeight();
    // The caption rows are 40 pixels apart (y = 26, 66, 106). The editor is taller than its
    // caption and starts 5 pixels higher, which keeps their centres within a pixel.
    nameLabel.setBounds(6, 26, 90, 14);
    countLabel.setBounds(6, 66, 90, 14);
    deviceLabel.setBounds(6, 106, 90, 14);
    nameEditor.setBounds(108, 21, 208, 26);
    countValueLabel.setBounds(108, 66, 208, 14);
    deviceValueLabel.setBounds(108, 106, 208, 14);
    okButton.setBounds(108, h - 42, 44, 26);
    cancelButton.setBounds(198, h - 42, 80, 26);
}

bool PatchGroupPropertiesComponent::keyPressed(const juce::KeyPress& key)
{
    // Keys take the same path as clicks: true stands for OK, false for Cancel. A key that is not
    // handled goes to the base class.
    return PoolTree::HandleDialogKey(key, [this](bool ok) { buttonClicked(ok ? &okButton : &cancelButton); })
           || juce::Component::keyPressed(key);
}

void PatchGroupPropertiesComponent::buttonClicked(juce::Button* button)
{
    // Any button other than OK counts as a cancel.
    PoolTree::EndRenameDialog(*this, tree, nameEditor.getText(), button == &okButton);
}
