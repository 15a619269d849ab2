#pragma once

#include "Device/TonewrightDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "Firmware Updater" window: a status text, a two-colour progress bar,
// and an OK button once the update has ended. It follows the controller's firmware notices.
//
// A notice arrives on the controller's delivery thread and is applied whole on the message
// thread (posted with a SafePointer), so paint never sees a half-written status and a notice
// never reaches a window that has gone. Once OK was pressed no notice changes the window.
class TWUpdaterProgressComponent : public juce::Component,
                                   public TonewrightDeviceDelegate,
                                   private juce::Button::Listener
{
public:
    TWUpdaterProgressComponent();
    explicit TWUpdaterProgressComponent(TW& device);
    ~TWUpdaterProgressComponent() override;

    // Launches the window that owns this component; message thread only.
    void show();

    void paint(juce::Graphics&) override;
    void resized() override;

    void FirmwareUpdater(FirmwareUpdateStatus status, float progress) override;

    // For tests and the gallery.
    const juce::String& StatusText() const { return statusText; }
    float Progress() const { return progress; }
    juce::Button& OkButton() { return okButton; }

    static constexpr float kFinished = 2.0f;

private:
    void buttonClicked(juce::Button*) override;
    // The notice's effect, on the message thread.
    void apply(int status, float value);

    TW& device;
    juce::TextButton okButton;
    // Message thread only.
    juce::String statusText;
    float progress = -1.0f;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TWUpdaterProgressComponent)
};
