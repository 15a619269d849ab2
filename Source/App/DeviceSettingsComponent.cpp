/*
 * Builds a form of labels, lists, sliders and buttons at fixed positions and turns changes to them
 * into numbered parameters of the pedal. The constructor creates the controls, records each with
 * its bounds in `layout`, and then loads the controller's values silently, so opening the dialog
 * sends nothing. From there the listener callbacks translate a control's state into the pedal's
 * number and pass it to SetGlobalParam. List entry ids are offset from the pedal's values, because
 * a ComboBox keeps id 0 for no selection. The tuner type also decides which entries the flat list
 * holds.
 */
#include "App/DeviceSettingsComponent.h"

#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"

namespace
{
const juce::Colour kBackground(28, 32, 38);
const juce::Colour kText(212, 236, 243);
constexpr int kOutputGroup = 1234;
// Entry ids are the frequencies themselves, and the pedal's value is the distance from this one:
// 440 Hz is sent as 5.
constexpr int kFirstCalibrationId = 435;

enum LabelKind
{
    kHeading,
    kField,
    kScale,
};

// Global parameters of the pedal that this dialog sets.
enum GlobalParam : uint8_t
{
    kCalibration = 12,
    kTunerType = 13,
    kFlatTuning = 14,
    kOutputSound = 16,
    kMonitorBalance = 17,
    kRecordingGain = 18,
    kLoopback = 19,
};
} // namespace

DeviceSettingsComponent::DeviceSettingsComponent() : DeviceSettingsComponent(*TW::Device()) {}

DeviceSettingsComponent::DeviceSettingsComponent(TW& deviceToUse) : device(deviceToUse)
{
    addLabel(TRANS("TUNER"), kHeading, { 44, 35, 200, 20 });
    addLabel(TRANS("OUTPUT SOUND"), kField, { 78, 80, 120, 20 });
    bypassChoice.setButtonText(TRANS("Bypass"));
    muteChoice.setButtonText(TRANS("Mute"));
    for (auto* choice : { &bypassChoice, &muteChoice })
    {
        choice->setRadioGroupId(kOutputGroup, juce::dontSendNotification);
        choice->setColour(juce::ToggleButton::textColourId, kText);
        choice->setColour(juce::ToggleButton::tickColourId, juce::Colour(215, 92, 61).withAlpha((juce::uint8) 187));
        choice->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        choice->addListener(this);
        addAndMakeVisible(*choice);
    }
    layout.push_back({ &bypassChoice, { 218, 78, 160, 22 } });
    layout.push_back({ &muteChoice, { 338, 78, 160, 22 } });

    addLabel(TRANS("CALIBRATION"), kField, { 78, 125, 120, 20 });
    styleList(calibrationList, { 218, 125, 140, 24 });
    for (int id = kFirstCalibrationId; id <= kFirstCalibrationId + 10; ++id)
        calibrationList.addItem(juce::String(id) + " Hz", id);

    addLabel(TRANS("TYPE"), kField, { 78, 170, 120, 20 }, false);
    styleList(typeList, { 218, 170, 140, 24 });
    typeList.addItem(TRANS("CHROMATIC"), 1);
    // Entry ids are the pedal's type plus one. A non-zero product kind gets two entries; kind 0
    // gets seven, GUITAR being 2 and DADGAD 7. The selection made further down must follow the
    // same split.
    if (device.GetProductKind() != 0)
    {
        typeList.addItem(TRANS("BASS"), 2);
    }
    else
    {
        int id = 2;
        for (const char* name : { "GUITAR", "OPEN A", "OPEN D", "OPEN E", "OPEN G", "DADGAD" })
            typeList.addItem(TRANS(name), id++);
    }

    addLabel(TRANS("FLAT"), kField, { 78, 215, 120, 20 }, false);
    styleList(flatList, { 218, 215, 140, 24 });

    addLabel(TRANS("USB AUDIO"), kHeading, { 44, 255, 200, 20 });
    addLabel(TRANS("MONITOR BALANCE"), kField, { 64, 300, 134, 18 });
    monitorBalance.setSliderStyle(juce::Slider::LinearHorizontal);
    monitorBalance.setRange(0.0, 100.0, 1.0);
    styleSlider(monitorBalance, { 218, 298, 180, 24 });
    addLabel(TRANS("DIRECT"), kScale, { 218, 325, 70, 16 });
    addLabel(TRANS("50"), kScale, { 288, 325, 40, 16 });
    addLabel(TRANS("DAW"), kScale, { 328, 325, 70, 16 });

    addLabel(TRANS("RECORDING GAIN"), kField, { 64, 355, 134, 18 });
    recordingGain.setSliderStyle(juce::Slider::LinearBar);
    // By the scale below, the stored value is the gain in dB plus 6: 0 is -6 dB, 6 is 0 dB and 12
    // is +6 dB.
    recordingGain.setRange(0.0, 12.0, 1.0);
    styleSlider(recordingGain, { 218, 353, 180, 24 });
    addLabel(TRANS("-6 dB"), kScale, { 218, 380, 70, 16 });
    addLabel(TRANS("0 dB"), kScale, { 288, 380, 40, 16 });
    addLabel(TRANS("+6 dB"), kScale, { 328, 380, 70, 16 });

    addLabel(TRANS("LOOPBACK"), kField, { 64, 410, 134, 18 });
    loopbackCheckbox.setImages(TW_IMAGE(Prefs_Checkbox_OFF_png), TW_IMAGE(Prefs_Checkbox_OFF_png),
                               TW_IMAGE(Prefs_Checkbox_ON_png), TW_IMAGE(Prefs_Checkbox_ON_png));
    // The button flips its own state before the listener is told, so buttonClicked() reads the new
    // one.
    loopbackCheckbox.setClickingTogglesState(true);
    loopbackCheckbox.addListener(this);
    addAndMakeVisible(loopbackCheckbox);
    layout.push_back({ &loopbackCheckbox, { 218, 410, 18, 18 } });

    // The controller's values of this moment, shown without sending anything back. A
    // stored value that has no entry leaves its list without a selection.
    const GlobalData global = device.GetGlobalData();
    const TunerData& tuner = global.tuner;
    calibrationList.setSelectedId(kFirstCalibrationId + tuner.calibration, juce::dontSendNotification);
    // With the two-entry list any type but 0 shows as BASS; otherwise type 3 selects id 4, OPEN D.
    const int typeId = device.GetProductKind() != 0 ? (tuner.type == 0 ? 1 : 2) : tuner.type + 1;
    typeList.setSelectedId(typeId, juce::dontSendNotification);
    // The flat list is empty until this call, which also selects its first entry, so the stored
    // step has to be selected after it.
    updateFlatCombo(tuner.type == 0);
    flatList.setSelectedId(tuner.flatSteps + 1, juce::dontSendNotification);
    (tuner.output == 1 ? muteChoice : bypassChoice).setToggleState(true, juce::dontSendNotification);
    monitorBalance.setValue(global.usbMonitorBalance, juce::dontSendNotification);
    recordingGain.setValue(global.usbRecordingGain, juce::dontSendNotification);
    loopbackCheckbox.setToggleState(global.usbLoopback != 0, juce::dontSendNotification);
}

DeviceSettingsComponent::~DeviceSettingsComponent()
{
    for (auto* list : { &calibrationList, &typeList, &flatList })
        list->removeListener(this);
    for (auto* slider : { &monitorBalance, &recordingGain })
        slider->removeListener(this);
    // The casts give the braced list one element type; the buttons are of two classes.
    for (auto* button : { static_cast<juce::Button*>(&bypassChoice), static_cast<juce::Button*>(&muteChoice),
                          static_cast<juce::Button*>(&loopbackCheckbox) })
        button->removeListener(this);
}

// Creates a label, styles it by `kind` and records its bounds. `labels` owns it, while `layout`
// and the returned reference point to the object itself, which stays put when the vector grows.
juce::Label& DeviceSettingsComponent::addLabel(const juce::String& text, int kind, juce::Rectangle<int> bounds,
                                               bool transparentEditor)
{
    auto label = std::make_unique<juce::Label>(juce::String(), text);
    label->setEditable(false, false, false);
    label->setColour(juce::Label::textColourId, kText);
    switch (kind)
    {
        case kHeading:
            label->setFont(TonewrightLookAndFeel::GetAppFont(17.0f, juce::Font::plain));
            label->setJustificationType(juce::Justification::centredLeft);
            break;
        case kField:
            label->setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain));
            label->setJustificationType(juce::Justification::centredRight);
            break;
        default:
            label->setFont(TonewrightLookAndFeel::GetAppFont(13.0f, juce::Font::plain));
            label->setJustificationType(juce::Justification::centred);
            break;
    }
    if (transparentEditor)
        label->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(*label);
    layout.push_back({ label.get(), bounds });
    labels.push_back(std::move(label));
    return *labels.back();
}

void DeviceSettingsComponent::styleList(juce::ComboBox& list, juce::Rectangle<int> bounds)
{
    list.setEditableText(false);
    list.setJustificationType(juce::Justification::centredLeft);
    list.setColour(juce::ComboBox::backgroundColourId, kBackground);
    list.setColour(juce::ComboBox::textColourId, kText);
    list.setColour(juce::ComboBox::arrowColourId, kText);
    list.addListener(this);
    addAndMakeVisible(list);
    layout.push_back({ &list, bounds });
}

void DeviceSettingsComponent::styleSlider(juce::Slider& slider, juce::Rectangle<int> bounds)
{
    slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 30, 13);
    slider.setColour(juce::Slider::backgroundColourId, kBackground);
    slider.setColour(juce::Slider::thumbColourId, kText);
    slider.addListener(this);
    addAndMakeVisible(slider);
    layout.push_back({ &slider, bounds });
}

void DeviceSettingsComponent::paint(juce::Graphics& g)
{
    g.fillAll(kBackground);
}

// The bounds are absolute and ignore the dialog's size. The constructor sets no size, so the
// controls get their places when the owner first sizes the component.
void DeviceSettingsComponent::resized()
{
    for (auto& [component, bounds] : layout)
        component->setBounds(bounds);
}

void DeviceSettingsComponent::updateFlatCombo(bool chromatic)
{
    // The notice is delivered after this method has selected entry 1, so comboBoxChanged() then
    // finds id 1 and sends flat 0. Switching between chromatic and a string tuning thus resets the
    // pedal's flat value along with the list.
    flatList.clear(juce::sendNotificationAsync);
    if (chromatic)
    {
        flatList.addItem("----", 1);
    }
    else
    {
        for (int steps = 0; steps < 4; ++steps)
            flatList.addItem("b x" + juce::String(steps), steps + 1);
    }
    flatList.setSelectedId(1, juce::dontSendNotification);
}

void DeviceSettingsComponent::comboBoxChanged(juce::ComboBox* list)
{
    const int selected = list->getSelectedId();
    // A list without a selection has nothing to send: the formulas below would give the
    // pedal a negative value.
    if (selected == 0)
        return;
    if (list == &calibrationList)
    {
        device.SetGlobalParam(kCalibration, (uint32_t) (selected - kFirstCalibrationId));
    }
    else if (list == &typeList)
    {
        device.SetGlobalParam(kTunerType, (uint32_t) (selected - 1));
        const bool chromatic = selected == 1;
        // The entry count tells which form the list has: one for chromatic, four for string
        // tunings. It is rebuilt only when the form changes, so going from GUITAR to OPEN A keeps
        // the chosen step.
        const int entries = flatList.getNumItems();
        if ((entries == 1 && !chromatic) || (entries > 1 && chromatic))
            updateFlatCombo(chromatic);
    }
    else if (list == &flatList)
    {
        device.SetGlobalParam(kFlatTuning, (uint32_t) (selected - 1));
    }
}

void DeviceSettingsComponent::buttonClicked(juce::Button* button)
{
    // Turning one choice on turns the other off through their radio group, and that one can report
    // a click too; testing the state lets only the choice now on send its value.
    if (button == &bypassChoice && bypassChoice.getToggleState())
        device.SetGlobalParam(kOutputSound, 0);
    else if (button == &muteChoice && muteChoice.getToggleState())
        device.SetGlobalParam(kOutputSound, 1);
    else if (button == &loopbackCheckbox)
        device.SetGlobalParam(kLoopback, loopbackCheckbox.getToggleState() ? 1 : 0);
}

// Runs for each step during a drag, so the pedal follows the slider as it moves. Only two sliders
// register this listener, so one that is not the balance is the recording gain.
void DeviceSettingsComponent::sliderValueChanged(juce::Slider* slider)
{
    const auto value = (uint32_t) (int) slider->getValue();
    device.SetGlobalParam(slider == &monitorBalance ? kMonitorBalance : kRecordingGain, value);
}

void DeviceSettingsComponent::sliderDragEnded(juce::Slider* slider)
{
    // Sends the final position once more, even if the last step already did.
    sliderValueChanged(slider);
}
