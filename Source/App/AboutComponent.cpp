/*
 * Fills four labels from the controller and the application object, then pins them at fixed
 * distances from the bottom edge. The constructor does the work once; paint() lays only the
 * background beneath the labels, and resized() places them. The language flag changes no text,
 * only how far from the left the labels start.
 */
#include "App/AboutComponent.h"

#include "App/TonewrightApplication.h"
#include "Shell/TonewrightLookAndFeel.h"

AboutComponent::AboutComponent() : AboutComponent(*TW::Device(), ServerConnection::Shared().IsEnglish()) {}

AboutComponent::AboutComponent(TW& device, bool isEnglish) : english(isEnglish)
{
    // Without an application object (tests, tools) the version is the application's own.
    auto* application = juce::JUCEApplicationBase::getInstance();
    const juce::String version
        = application != nullptr ? application->getApplicationVersion() : TonewrightApplication::kApplicationVersion;
    const juce::String firmware = juce::String::fromUTF8(device.GetDeviceVersion().firmwareVersion.c_str());

    versionLabel.setText(juce::String("Application Version: {version}").replace("{version}", version),
                         juce::dontSendNotification);
    modelLabel.setText("Device Model: PX-70QR+", juce::dontSendNotification);
    firmwareLabel.setText(juce::String("Firmware Version: {version}").replace("{version}", firmware),
                          juce::dontSendNotification);
    legalLabel.setText(juce::String::fromUTF8("\xC2\xA9 VELK. All rights reserved."),
                       juce::dontSendNotification);
    for (auto* label : { &versionLabel, &modelLabel, &firmwareLabel, &legalLabel })
    {
        label->setColour(juce::Label::textColourId, juce::Colours::white);
        label->setFont(TonewrightLookAndFeel::GetAppFont(14.0f, juce::Font::plain));
        addAndMakeVisible(*label);
    }
    // Last, since the size change calls resized(), which needs the language flag and gives the
    // labels their bounds.
    setSize(480, 270);
}

void AboutComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(28, 32, 38));
}

void AboutComponent::resized()
{
    // The rows hang from the bottom edge: at the height of 270 their tops are at 90, 110 and 130,
    // and the legal line's at 238.
    const int h = getHeight();
    const int x = english ? 160 : 130;
    versionLabel.setBounds(x, h - 180, 200, 16);
    modelLabel.setBounds(x, h - 160, 200, 16);
    firmwareLabel.setBounds(x, h - 140, 200, 16);
    legalLabel.setBounds(english ? 70 : 40, h - 32, 400, 16);
}
