#pragma once

#include "Device/TonewrightDevice.h"
#include "Server/ServerConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "Version" dialog: the application's version, the device model, the
// pedal's firmware version as the controller held it when the box was built, and a legal
// notice. Built anew each time the dialog opens; nothing updates it while it is open.
class AboutComponent : public juce::Component, public juce::Button::Listener
{
public:
    AboutComponent();
    // `english`: whether the interface language is English (the server connection's answer).
    AboutComponent(TW& device, bool english);

    void paint(juce::Graphics&) override;
    void resized() override;
    void buttonClicked(juce::Button*) override {}

    const juce::Label& VersionLabel() const { return versionLabel; }
    const juce::Label& ModelLabel() const { return modelLabel; }
    const juce::Label& FirmwareLabel() const { return firmwareLabel; }
    const juce::Label& LegalLabel() const { return legalLabel; }

private:
    bool english;
    juce::Label versionLabel;
    juce::Label modelLabel;
    juce::Label firmwareLabel;
    juce::Label legalLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutComponent)
};
