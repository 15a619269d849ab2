#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "EffectLibrary/EffectListComponent.h"
#include "EffectLibrary/EffectPoolComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TW;

// The Effect page: the pedal's effect modules on the left, the effect pool on the right, a
// draggable bar between them and the pedal's used memory at the bottom right. Drags from
// the pool to the list happen inside this page.
class EffectPageComponent : public juce::Component, public juce::DragAndDropContainer, public TonewrightDeviceDelegate
{
public:
    // The page and its children follow `device` (the application's controller by default).
    explicit EffectPageComponent(TW* device = nullptr);
    ~EffectPageComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void StateChanged() override;

    EffectListComponent& getList() { return effectList; }
    EffectPoolComponent& getPool() { return effectPool; }
    juce::Label& getUsedMemoryLabel() { return usedMemoryLabel; }
    juce::StretchableLayoutManager& getLayout() { return layout; }

private:
    TW* device;
    EffectPoolComponent effectPool;
    EffectListComponent effectList;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;
    juce::Label usedMemoryLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectPageComponent)
};
