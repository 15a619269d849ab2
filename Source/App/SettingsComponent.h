#pragma once

#include "Shell/QsImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "Preferences " dialog: the notice of new application versions and the
// interface language of the next start. Each click is written to the settings at once;
// nothing is written when the dialog closes.
class SettingsComponent : public juce::Component, private juce::Button::Listener, private juce::TextEditor::Listener
{
public:
    SettingsComponent();
    ~SettingsComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    // For tests and the gallery.
    juce::Button& NewVersionCheckbox() { return newVersionCheckbox; }
    juce::ToggleButton& EnglishChoice() { return englishChoice; }
    juce::ToggleButton& JapaneseChoice() { return japaneseChoice; }

private:
    void buttonClicked(juce::Button*) override;
    // Tells the user that the language changes with the next start.
    static void showRestartNotice();

    juce::Label optionsHeading;
    QsImageButton newVersionCheckbox { "notifyNewApp" };
    juce::Label newVersionText;
    // Laid out but never shown: this configuration offers no firmware notice.
    QsImageButton newFirmwareCheckbox { "notifyNewFirmware" };
    juce::Label newFirmwareText;
    juce::Label languageHeading;
    juce::ToggleButton englishChoice { "English" };
    juce::ToggleButton japaneseChoice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsComponent)
};
