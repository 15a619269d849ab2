#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DevicePatch;
class TW;

// The content of the "Patch Properties" window: one patch's name and comment for editing
// and the read-only list of its effects, one line per unit. It edits the caller's copy of
// the patch; the window's modal state ends with 1 after OK when a text changed, else 0.
class PatchPropertiesComponent : public juce::Component, private juce::Button::Listener
{
public:
    // `patch` must outlive the dialog; `device` gives the unit count (the application's
    // controller when none is given).
    explicit PatchPropertiesComponent(DevicePatch* patch, TW* device = nullptr);
    ~PatchPropertiesComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;

    // Writes changed texts into the patch; whether either changed.
    bool saveState();

    // The effect lines of a patch for a pedal of `unitCount` units.
    static juce::String effectLines(const DevicePatch& patch, int unitCount);

    // The look the properties dialogs share: a bold right-aligned caption, and OK and Cancel.
    static void setUpCaption(juce::Component& parent, juce::Label& label, const juce::String& text, float height);
    static void setUpButtons(juce::Component& parent, juce::TextButton& ok, juce::TextButton& cancel,
                             juce::Button::Listener* listener);

    static const char* const kNameCharacters;
    static const char* const kEnglishCommentCharacters;

    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextEditor& getCommentEditor() { return commentEditor; }
    juce::TextEditor& getEffectEditor() { return effectEditor; }
    juce::Button& getOkButton() { return okButton; }
    juce::Button& getCancelButton() { return cancelButton; }

private:
    void buttonClicked(juce::Button*) override;

    DevicePatch* patch;
    juce::Label nameLabel;
    juce::Label commentLabel;
    juce::Label effectLabel;
    juce::TextEditor nameEditor;
    juce::TextEditor commentEditor;
    juce::TextEditor effectEditor;
    juce::TextButton okButton;
    juce::TextButton cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatchPropertiesComponent)
};
