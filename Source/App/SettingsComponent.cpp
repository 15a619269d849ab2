/*
 * Builds the preferences form and stores what the user clicks through AppSettings. The constructor
 * first puts the stored values into the controls without notification and then attaches itself as
 * listener, so opening the dialog runs no handler. From then on the controls' clicks arrive in
 * buttonClicked, which tells them apart by address. A language choice is also followed by a notice
 * queued through MessageQueue, because the texts were translated when the constructor ran and stay
 * as they are.
 */
#include "App/SettingsComponent.h"

#include "Shell/AppSettings.h"
#include "Shell/MessageQueue.h"
#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/PropertyKeys.h"

namespace
{
const juce::Colour kSettingsBackground(28, 32, 38);
const juce::Colour kSettingsText(212, 236, 243);
// JUCE applies a radio group among the children of one parent, so both language buttons must stay
// direct children of this component to exclude each other.
constexpr int kLanguageGroup = 1234;

void styleHeading(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(TonewrightLookAndFeel::GetAppFont(17.0f, juce::Font::plain));
    label.setJustificationType(juce::Justification::centredLeft);
    label.setEditable(false, false, false);
    label.setColour(juce::Label::textColourId, kSettingsText);
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
}

void styleChoice(juce::ToggleButton& button)
{
    button.setRadioGroupId(kLanguageGroup, juce::dontSendNotification);
    button.setColour(juce::ToggleButton::textColourId, kSettingsText);
    button.setColour(juce::ToggleButton::tickColourId, juce::Colour(215, 92, 61).withAlpha((juce::uint8) 187));
    button.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}
} // namespace

SettingsComponent::SettingsComponent()
{
    styleHeading(optionsHeading, TRANS("OPTIONS"));
    addAndMakeVisible(optionsHeading);

    newVersionCheckbox.setImages(TW_IMAGE(Prefs_Checkbox_OFF_png), TW_IMAGE(Prefs_Checkbox_OFF_png),
                                 TW_IMAGE(Prefs_Checkbox_ON_png), TW_IMAGE(Prefs_Checkbox_ON_png));
    // buttonClicked stores the toggle state it finds, so the click itself must have flipped it by
    // then.
    newVersionCheckbox.setClickingTogglesState(true);
    // With nothing stored yet the box starts ticked.
    newVersionCheckbox.setToggleState(AppSettings::ReadBool(PropertyKeys::NewApp, true), juce::dontSendNotification);
    newVersionCheckbox.addListener(this);
    addAndMakeVisible(newVersionCheckbox);

    newVersionText.setText(TRANS("Notify me when a new version of VELK Quorva for PX-70QR+ is available"),
                           juce::dontSendNotification);
    newVersionText.setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain));
    newVersionText.setJustificationType(juce::Justification::centredLeft);
    newVersionText.setEditable(false, false, false);
    newVersionText.setColour(juce::Label::textColourId, kSettingsText);
    addAndMakeVisible(newVersionText);

    styleHeading(languageHeading, TRANS("LANGUAGE"));
    addAndMakeVisible(languageHeading);

    japaneseChoice.setButtonText(TRANS("Japanese"));
    styleChoice(englishChoice);
    styleChoice(japaneseChoice);
    // The two overlap; English lies below Japanese.
    addAndMakeVisible(englishChoice);
    addAndMakeVisible(japaneseChoice);

    juce::String language = AppSettings::ReadString(PropertyKeys::SettingLanguage, "<nonexist>");
    // The marker tells "never chosen here" from a stored choice. With no SettingLanguage and
    // Language "ja", Japanese is ticked; a stored SettingLanguage "en" wins over that same "ja". A
    // value other than "ja" ticks English.
    if (language == "<nonexist>")
        language = AppSettings::ReadString(PropertyKeys::Language, "en");
    (language == "ja" ? japaneseChoice : englishChoice).setToggleState(true, juce::dontSendNotification);
    englishChoice.addListener(this);
    japaneseChoice.addListener(this);
}

SettingsComponent::~SettingsComponent()
{
    newVersionCheckbox.removeListener(this);
    englishChoice.removeListener(this);
    japaneseChoice.removeListener(this);
}

void SettingsComponent::paint(juce::Graphics& g)
{
    g.fillAll(kSettingsBackground);
}

void SettingsComponent::resized()
{
    optionsHeading.setBounds(54, 35, 200, 20);
    newVersionCheckbox.setBounds(68, 71, 18, 18);
    newVersionText.setBounds(88, 70, 420, 20);
    newFirmwareCheckbox.setBounds(68, 115, 18, 18);
    newFirmwareText.setBounds(88, 114, 320, 20);
    languageHeading.setBounds(54, 170, 320, 20);
    // English covers x 68 to 228 and Japanese starts at 198, so the 30 shared pixels go to
    // Japanese, which was added later and lies in front.
    englishChoice.setBounds(68, 215, 160, 22);
    japaneseChoice.setBounds(198, 215, 160, 22);
}

void SettingsComponent::buttonClicked(juce::Button* button)
{
    if (button == &newVersionCheckbox)
    {
        AppSettings::Write(PropertyKeys::NewApp, newVersionCheckbox.getToggleState());
    }
    else if (button == &newFirmwareCheckbox)
    {
        AppSettings::Write(PropertyKeys::NewFirmware, newFirmwareCheckbox.getToggleState());
    }
    else if (button == &englishChoice || button == &japaneseChoice)
    {
        // Turning one radio button on turns the other off, and that one reports a click too. Going
        // from English to Japanese, English arrives here switched off and is dropped; without this
        // test "en" would be written and a second notice queued.
        if (!button->getToggleState())
            return;
        // The running interface keeps its language; start-up reads this the next time.
        AppSettings::Write(PropertyKeys::SettingLanguage, button == &englishChoice ? "en" : "ja");
        showRestartNotice();
    }
}

void SettingsComponent::showRestartNotice()
{
    // showAsync returns at once, so answered travels into its callback and runs when the user
    // closes the box. The lambda captures nothing of the dialog, which may be gone by then.
    MessageQueue::Show([](MessageQueue::Answered answered) {
        juce::NativeMessageBox::showAsync(juce::MessageBoxOptions()
                                              .withIconType(juce::MessageBoxIconType::InfoIcon)
                                              .withTitle(TRANS("Language"))
                                              .withMessage(TRANS("Changing language requires application restart to take effect"))
                                              .withButton(TRANS("OK")),
                                          [answered](int) { answered(); });
        return true;
    });
}
