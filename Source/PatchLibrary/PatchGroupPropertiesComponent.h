#pragma once

#include "Text/TextDirection.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "Patch Group Properties" window: a group's name for editing, its
// number of patches and, when the group has one, its device text. OK stores a changed
// name with undo; the window's modal state ends with 1 after OK and 0 after Cancel.
class PatchGroupPropertiesComponent : public juce::Component, private juce::Button::Listener
{
public:
    explicit PatchGroupPropertiesComponent(const juce::ValueTree& node);
    ~PatchGroupPropertiesComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;

    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::Label& getCountValueLabel() { return countValueLabel; }
    juce::Label& getDeviceValueLabel() { return deviceValueLabel; }
    juce::Button& getOkButton() { return okButton; }
    juce::Button& getCancelButton() { return cancelButton; }

private:
    void buttonClicked(juce::Button*) override;

    // Its own handle on the node's data: the tree item that opened the window may be
    // rebuilt or deleted while the window is open.
    juce::ValueTree tree;
    juce::Label nameLabel;
    juce::Label countLabel;
    juce::Label deviceLabel;
    TextDirection::ReadingOrderTextEditor nameEditor;
    juce::Label countValueLabel;
    juce::Label deviceValueLabel;
    juce::TextButton okButton;
    juce::TextButton cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatchGroupPropertiesComponent)
};
