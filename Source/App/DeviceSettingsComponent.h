#pragma once

#include "Device/TonewrightDevice.h"
#include "Shell/QsImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The content of the "Device Settings" dialog: the pedal's tuner and USB-audio settings as
// the controller held them when the dialog opened. Every change goes straight to the pedal
// (TW::SetGlobalParam); there is no apply or cancel step and nothing refreshes the controls
// while the dialog is open.
class DeviceSettingsComponent : public juce::Component,
                                public juce::ComboBox::Listener,
                                public juce::Slider::Listener,
                                private juce::Button::Listener,
                                private juce::TextEditor::Listener
{
public:
    DeviceSettingsComponent();
    explicit DeviceSettingsComponent(TW& device);
    ~DeviceSettingsComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    void comboBoxChanged(juce::ComboBox*) override;
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;

    // Rebuilds the flat list for a chromatic tuner ("----") or a string tuning (four steps)
    // and selects its first entry; when the list had a selection, its change notice follows
    // asynchronously.
    void updateFlatCombo(bool chromatic);

    // For tests and the gallery.
    juce::ComboBox& CalibrationList() { return calibrationList; }
    juce::ComboBox& TypeList() { return typeList; }
    juce::ComboBox& FlatList() { return flatList; }
    juce::ToggleButton& BypassChoice() { return bypassChoice; }
    juce::ToggleButton& MuteChoice() { return muteChoice; }
    juce::Slider& MonitorBalance() { return monitorBalance; }
    juce::Slider& RecordingGain() { return recordingGain; }
    juce::Button& LoopbackCheckbox() { return loopbackCheckbox; }

private:
    void buttonClicked(juce::Button*) override;
    juce::Label& addLabel(const juce::String& text, int kind, juce::Rectangle<int> bounds, bool transparentEditor = true);
    void styleList(juce::ComboBox& list, juce::Rectangle<int> bounds);
    void styleSlider(juce::Slider& slider, juce::Rectangle<int> bounds);

    TW& device;

    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> layout;
    juce::ToggleButton bypassChoice;
    juce::ToggleButton muteChoice;
    juce::ComboBox calibrationList { "Calibration Dropdown" };
    juce::ComboBox typeList { "Type Dropdown" };
    juce::ComboBox flatList { "Flat Dropdown" };
    juce::Slider monitorBalance;
    juce::Slider recordingGain;
    QsImageButton loopbackCheckbox { "Loopback" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeviceSettingsComponent)
};
