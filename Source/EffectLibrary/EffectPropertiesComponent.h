#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class TW;

// The content of the Effect Properties dialog: one module's icon, name, description and
// parameter texts, read from the controller's record each time; it changes nothing.
class EffectPropertiesComponent : public juce::Component, public juce::ListBoxModel, private juce::Button::Listener
{
public:
    // The module of this id in `device`'s effect list (the application's controller by
    // default).
    explicit EffectPropertiesComponent(uint32_t effectId, TW* device = nullptr);

    void paint(juce::Graphics&) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;

    // The row height for the longest explanation of that many bytes.
    static int RowHeightFor(size_t longestExplanation);

    juce::Label& getNameLabel() { return nameLabel; }
    juce::Label& getDescriptionLabel() { return descriptionLabel; }
    juce::ImageComponent& getIcon() { return iconImage; }
    juce::ListBox& getParameterList() { return parameterList; }
    juce::TextButton& getOkButton() { return okButton; }
    uint32_t getEffectId() const { return effectId; }

private:
    void buttonClicked(juce::Button*) override;

    TW* device;
    uint32_t effectId;
    juce::ImageComponent iconImage;
    juce::Label nameLabel;
    juce::Label descriptionLabel;
    juce::TextButton okButton;
    juce::ListBox parameterList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectPropertiesComponent)
};
