#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "IRLibrary/IRListComponent.h"
#include "IRLibrary/IRPoolComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TW;

// The IR page: the pedal's IR slots on the left, the IR pool on the right, a draggable bar
// between them. Drags from the pool to the list happen inside this page.
class IRPageComponent : public juce::Component,
                        public juce::Button::Listener,
                        public juce::DragAndDropContainer,
                        public juce::ChangeListener,
                        public TonewrightDeviceDelegate
{
public:
    // Both children and the page follow `device` (the application's controller by default).
    explicit IRPageComponent(TW* device = nullptr);
    ~IRPageComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void buttonClicked(juce::Button*) override {}
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}
    void StateChanged() override {}

    IRListComponent& getList() { return irList; }
    IRPoolComponent& getPool() { return irPool; }
    juce::StretchableLayoutResizerBar& getResizerBar() { return *resizerBar; }

private:
    TW* device;
    IRListComponent irList;
    IRPoolComponent irPool;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IRPageComponent)
};
