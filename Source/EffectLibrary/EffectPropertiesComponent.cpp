/*
 * Shows one effect module in a fixed pixel layout, with its parameters as the rows of a list whose
 * model is the component itself. The constructor looks the module up by id, copies name,
 * description and icon into child components, and sizes the rows from the longest explanation.
 * Counting and painting rows look the module up again and take a new snapshot, so the list has no
 * rows once the id is no longer found, while the labels, icon and row height stay as built.
 */
#include "EffectLibrary/EffectPropertiesComponent.h"

#include "Device/TonewrightDevice.h"
#include "EffectLibrary/EffectRecords.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Text/ReadingOrderLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
// Also the text colour on the light boxes inside a row, so their letters look cut out.
const juce::Colour kPropertiesBackground(28, 32, 38);
const juce::Colour kLine(54, 66, 80);
const juce::Colour kLight(212, 236, 243);

juce::String utf8Text(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}
} // namespace

// The controller is kept as a plain pointer and used again for row counts and painting, so it must
// outlive this component.
EffectPropertiesComponent::EffectPropertiesComponent(uint32_t id, TW* d)
    : device(d != nullptr ? d : TW::Device())
    , effectId(id)
{
    nameLabel.setFont(TonewrightLookAndFeel::GetAppFont(30.0f, juce::Font::bold));
    nameLabel.setJustificationType(juce::Justification::centredLeft);
    nameLabel.setEditable(false);
    nameLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    nameLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    nameLabel.setBounds(162, 36, 340, 32);
    addAndMakeVisible(nameLabel);

    descriptionLabel.setFont(TonewrightLookAndFeel::GetAppFont(12.0f, juce::Font::plain));
    descriptionLabel.setJustificationType(juce::Justification::topLeft);
    descriptionLabel.setEditable(false);
    descriptionLabel.setColour(juce::Label::textColourId, kLight);
    descriptionLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    descriptionLabel.setBounds(162, 70, 340, 40);
    addAndMakeVisible(descriptionLabel);

    okButton.setButtonText(TRANS("OK"));
    okButton.addListener(this);
    addAndMakeVisible(okButton);

    size_t longest = 0;
    if (VfmEffect* module = FindDeviceModule(*device, effectId))
    {
        const auto snapshot = EffectSnapshot::Of(*module);
        nameLabel.setText(utf8Text(snapshot.shownName), juce::dontSendNotification);
        descriptionLabel.setText(utf8Text(snapshot.text), juce::dontSendNotification);
        // The image comes from the module itself, not the snapshot, and is asked for only when the
        // snapshot is marked as parsed.
        if (snapshot.parsed)
            if (auto image = module->icon.GetBitmapImage(); image != nullptr && image->isValid())
            {
                const int w = static_cast<int>(image->getWidth() * 0.5);
                const int h = static_cast<int>(image->getHeight() * 0.5);
                iconImage.setImage(image->rescaled(std::max(1, w), std::max(1, h), juce::Graphics::mediumResamplingQuality));
                // The right edge stays at x = 124 whatever the width: a 100-pixel image is halved
                // to 50 and spans 74 to 124.
                iconImage.setBounds(124 - w, 40, w, h);
                addAndMakeVisible(iconImage);
            }
        for (const auto& parameter : snapshot.parameters)
            longest = std::max(longest, parameter.explanation.size());
    }
    else
        addChildComponent(iconImage);

    descriptionLabel.setBounds(162, 70, 340, 36);
    parameterList.setRowHeight(RowHeightFor(longest));
    parameterList.setBounds(73, descriptionLabel.getBottom() + 10, 428, 168);
    parameterList.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    // From here on the list can call getNumRows, which needs device and effectId; both are already
    // set.
    parameterList.setModel(this);
    addAndMakeVisible(parameterList);
}

int EffectPropertiesComponent::RowHeightFor(size_t longestExplanation)
{
    // Each started block of 75 bytes adds 21 pixels: 75 give 21, 76 give 42. Non-ASCII text
    // reaches the next step with fewer characters. A length of 0 gives 0, which is raised to 1.
    const int height = static_cast<int>(std::ceil(static_cast<double>(longestExplanation) / 75.0)) * 21;
    return std::max(1, height);
}

void EffectPropertiesComponent::paint(juce::Graphics& g)
{
    g.fillAll(kPropertiesBackground);
    g.setColour(kLine);
    // The same sum places the list's top in the constructor, 106 + 10 = 116, so change both
    // together.
    const float y = static_cast<float>(descriptionLabel.getBottom() + 10);
    g.drawLine(73.0f, y, 501.0f, y, 2.0f);
    g.drawLine(144.0f, 29.0f, 144.0f, 278.0f, 2.0f);
}

void EffectPropertiesComponent::resized()
{
    okButton.setBounds(getX() + getWidth() / 2 - 22, getHeight() - 42, 44, 26);
}

int EffectPropertiesComponent::getNumRows()
{
    if (VfmEffect* module = FindDeviceModule(*device, effectId))
        return static_cast<int>(EffectSnapshot::Of(*module).parameters.size());
    return 0;
}

void EffectPropertiesComponent::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool)
{
    VfmEffect* module = FindDeviceModule(*device, effectId);
    if (module == nullptr || row < 0)
        return;
    const auto snapshot = EffectSnapshot::Of(*module);
    // The record may have changed since getNumRows counted it, so the row is checked against this
    // snapshot.
    if (static_cast<size_t>(row) >= snapshot.parameters.size())
        return;
    const auto& p = snapshot.parameters[static_cast<size_t>(row)];
    const auto startFont = g.getCurrentFont();

    // A blackback parameter gets its name in dark on a light box and no "P" mark, even if pedal is
    // set too.
    if (p.blackback)
    {
        g.setColour(kLight);
        g.fillRect(2, 2, 54, 14);
        g.setColour(kPropertiesBackground);
        g.drawFittedText(utf8Text(p.name), 2, 3, 54, 12, juce::Justification::centredTop, 1);
    }
    else
    {
        if (p.pedal)
        {
            g.setColour(kLight);
            g.fillRect(0, 2, 10, 14);
            g.setColour(kPropertiesBackground);
            g.drawText("P", 0, 3, 10, 12, juce::Justification::centred, true);
        }
        g.setFont(TonewrightLookAndFeel::GetAppFont(13.0f, juce::Font::bold));
        g.setColour(kLight);
        g.drawFittedText(utf8Text(p.name), 13, 3, 45, 12, juce::Justification::topRight, 1);
    }
    g.setFont(TonewrightLookAndFeel::GetAppFont(13.0f, juce::Font::plain));
    g.setColour(juce::Colours::white);
    TextDirection::DrawFittedText(g, utf8Text(p.explanation), { 90, 3, width - 90, 40 }, juce::Justification::topLeft, 2);
    g.setColour(kLine);
    g.drawLine(0.0f, static_cast<float>(height - 1), static_cast<float>(width), static_cast<float>(height - 1), 1.0f);
    g.setFont(startFont);
}

void EffectPropertiesComponent::buttonClicked(juce::Button* button)
{
    if (button != &okButton)
        return;
    // Ends the modal state with result 1; without a DialogWindow above it the click does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(1);
}
