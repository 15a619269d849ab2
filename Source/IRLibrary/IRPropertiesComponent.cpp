/*
 * Builds a small rename form: the constructor copies the node's name into a text field, and
 * nothing here passes the typed text on until the form ends. Button clicks and the keys that
 * PoolTree::HandleDialogKey acts on meet in buttonClicked, which hands node, text and outcome to
 * PoolTree::EndRenameDialog.
 */
#include "IRLibrary/IRPropertiesComponent.h"

#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PoolTree.h"
#include "Shell/TWTextFilters.h"
#include "Shell/TonewrightLookAndFeel.h"

namespace
{
const juce::Identifier kIrPropertiesName("name");
}

IRPropertiesComponent::IRPropertiesComponent(const juce::ValueTree& n) : node(n)
{
    nameLabel.setText(TRANS("Name"), juce::dontSendNotification);
    nameLabel.setFont(TonewrightLookAndFeel::GetAppFont(13.0f, juce::Font::bold));
    nameLabel.setJustificationType(juce::Justification::centredRight);
    nameLabel.setEditable(false);
    nameLabel.setColour(juce::Label::textColourId, juce::Colour(212, 236, 243));
    addAndMakeVisible(nameLabel);

    nameEditor.setText(node.getProperty(kIrPropertiesName).toString(), false);
    nameEditor.setSelectAllWhenFocused(true);
    // Return and Escape have to pass through the focused editor, or keyPressed would not get them
    // while the user types.
    nameEditor.setEscapeAndReturnKeysConsumed(false);
    // The true makes the editor the owner of the filter, so it is not deleted here.
    nameEditor.setInputFilter(new BlockCharsEditorFilter(), true);
    addAndMakeVisible(nameEditor);

    okButton.setButtonText(TRANS("OK"));
    cancelButton.setButtonText(TRANS("Cancel"));
    addAndMakeVisible(okButton);
    addAndMakeVisible(cancelButton);
    okButton.addListener(this);
    cancelButton.addListener(this);
}

IRPropertiesComponent::~IRPropertiesComponent()
{
    okButton.removeListener(this);
    cancelButton.removeListener(this);
}

void IRPropertiesComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(28, 32, 38));
}

void IRPropertiesComponent::resized()
{
    const int h = getHeight();
    nameLabel.setBounds(6, 26, 90, 14);
    nameEditor.setBounds(108, 21, 208, 26);
    // The buttons follow the bottom edge: at a height of 200 they span y = 158 to 184.
    okButton.setBounds(108, h - 42, 44, 26);
    cancelButton.setBounds(198, h - 42, 80, 26);
}

bool IRPropertiesComponent::keyPressed(const juce::KeyPress& key)
{
    return PoolTree::HandleDialogKey(key, [this](bool ok) { buttonClicked(ok ? &okButton : &cancelButton); })
           || juce::Component::keyPressed(key);
}

void IRPropertiesComponent::buttonClicked(juce::Button* button)
{
    PoolTree::EndRenameDialog(*this, node, nameEditor.getText(), button == &okButton);
}
