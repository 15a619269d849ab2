#pragma once

#include "Text/TextDirection.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "Rename IR" window: edits the "name" of one IR pool entry (an IR or a
// group) as one undoable transaction of the shared undo manager.
class IRPropertiesComponent : public juce::Component, private juce::Button::Listener
{
public:
    explicit IRPropertiesComponent(const juce::ValueTree& node);
    ~IRPropertiesComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;

    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::Button& getOkButton() { return okButton; }
    juce::Button& getCancelButton() { return cancelButton; }

private:
    void buttonClicked(juce::Button*) override;

    // Its own handle on the node's data: the tree item that opened the window may be
    // rebuilt or deleted while the window is open.
    juce::ValueTree node;
    juce::Label nameLabel;
    TextDirection::ReadingOrderTextEditor nameEditor;
    juce::TextButton okButton;
    juce::TextButton cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IRPropertiesComponent)
};
