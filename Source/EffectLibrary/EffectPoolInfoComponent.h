#pragma once

#include "Shell/QsImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EffectPoolComponent;

// The bottom of the effect pool: the module the user selected last (name, category,
// description and version) and the button that loads the pool's selection onto the pedal.
class EffectPoolInfoComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit EffectPoolInfoComponent(EffectPoolComponent* pool);

    void paint(juce::Graphics&) override;
    void resized() override;
    void buttonClicked(juce::Button*) override;

    // Shows the module of this id, or the empty state for -1.
    void SetCurrentSelection(int id);
    // Shows the current module again while the pool still has it selected, else the empty
    // state.
    void RefreshState();

    int getCurrentSelection() const { return currentSelection; }
    const juce::String& getHeading() const { return heading; }
    QsImageButton& getLoadButton() { return loadButton; }
    juce::Label& getDescriptionLabel() { return descriptionLabel; }
    juce::Label& getVersionLabel() { return versionLabel; }

private:
    void showEmpty();

    int currentSelection = -1;
    EffectPoolComponent* pool;
    juce::String heading;
    juce::Label descriptionLabel;
    juce::Label versionLabel;
    QsImageButton loadButton { {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectPoolInfoComponent)
};
