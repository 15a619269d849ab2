/*
 * Builds the page from list, bar and pool on one device; the layout manager places all three on
 * each resize or bar drag.
 */
#include "IRLibrary/IRPageComponent.h"

#include "Device/TonewrightDevice.h"
#include "Shell/NoticeRegistration.h"

IRPageComponent::IRPageComponent(TW* d)
    : device(d != nullptr ? d : TW::Device())
    , irList(device)
    , irPool(device)
{
    addAndMakeVisible(irList);
    addAndMakeVisible(irPool);
    irList.pool = &irPool;
    // Negative sizes are shares of the total width, positive ones pixels: at 1000 wide, the list
    // may span 500 to 900.
    layout.setItemLayout(0, -0.5, -0.9, -0.75);
    layout.setItemLayout(1, 4, 4, 4);
    layout.setItemLayout(2, 256, 360, 256);
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar>(&layout, 1, true);
    addAndMakeVisible(*resizerBar);
    irPool.addChangeListener(this);
    ListenForNotices(*device, this);
}

IRPageComponent::~IRPageComponent()
{
    device->RemoveListener(this);
    irPool.removeChangeListener(this);
    resizerBar.reset();
}

void IRPageComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(26, 30, 36));
}

void IRPageComponent::resized()
{
    // Array order must match the layout indexes set in the constructor, where the bar moves item
    // 1.
    juce::Component* items[] = { &irList, resizerBar.get(), &irPool };
    layout.layOutComponents(items, 3, 0, 0, getWidth(), getHeight() - 40, false, true);
}
