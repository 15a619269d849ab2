/*
 * Lays out the effect list and the pool side by side and paints a used-memory bar in the strip
 * below them. paint asks the controller for the free and total space each time, so StateChanged
 * stores nothing and only queues a repaint on the message thread. resized places the label, and
 * paint measures the bar from the label's position.
 */
#include "EffectLibrary/EffectPageComponent.h"

#include "Device/TonewrightDevice.h"
#include "EffectLibrary/EffectRecords.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Shell/NoticeRegistration.h"
#include "Utils/MessageThreadPosts.h"

EffectPageComponent::EffectPageComponent(TW* d)
    : device(d != nullptr ? d : TW::Device())
    , effectPool(device)
    , effectList(&effectPool, device)
{
    addAndMakeVisible(effectList);
    addAndMakeVisible(effectPool);
    // Negative sizes are shares of the total width and positive ones are pixels: at 1000 px the
    // list may take 500 to 900, while the pool keeps between 256 and 360.
    layout.setItemLayout(0, -0.5, -0.9, -0.75);
    layout.setItemLayout(1, 4, 4, 4);
    layout.setItemLayout(2, 256, 360, 256);
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar>(&layout, 1, true);
    addAndMakeVisible(*resizerBar);

    usedMemoryLabel.setJustificationType(juce::Justification::topLeft);
    usedMemoryLabel.setEditable(false);
    usedMemoryLabel.setColour(juce::Label::textColourId, juce::Colour(225, 248, 254));
    usedMemoryLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    usedMemoryLabel.setFont(TonewrightLookAndFeel::GetAppFont(13.0f, juce::Font::plain));
    addAndMakeVisible(usedMemoryLabel);
    ListenForNotices(*device, this);
}

EffectPageComponent::~EffectPageComponent()
{
    // Unregistering comes first, so that notices stop before the page is taken apart.
    device->RemoveListener(this);
    resizerBar.reset();
}

void EffectPageComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(26, 30, 36));
    const auto space = device->GetFileSystemSpace();
    const auto readout = MemoryReadout::Of(device->IsConnected(), space.free, space.total);
    if (!readout.shown)
        return;
    usedMemoryLabel.setText(TRANS("Used Memory") + " " + readout.percentText, juce::dontSendNotification);
    const int left = usedMemoryLabel.getX();
    // The label ends 19 px above the bottom edge, so the bar covers the strip from 15 to 8 px
    // above it, inside the 40 px that resized keeps free.
    const int top = usedMemoryLabel.getBottom() + 4;
    g.setColour(juce::Colour(33, 145, 175));
    g.fillRect(left, top, readout.usedWidth, 7);
    g.setColour(juce::Colour(30, 97, 134));
    g.fillRect(left + readout.usedWidth, top, readout.freeWidth, 7);
}

void EffectPageComponent::resized()
{
    juce::Component* items[] = { &effectList, resizerBar.get(), &effectPool };
    layout.layOutComponents(items, 3, 0, 0, getWidth(), getHeight() - 40, false, true);
    usedMemoryLabel.setBounds(getWidth() - 150, getHeight() - 32, 120, 13);
}

void EffectPageComponent::StateChanged()
{
    const auto state = device->GetState();
    if (state != DeviceState::Connected && state != DeviceState::Disconnected)
        return;
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EffectPageComponent>(this)] {
        if (safe != nullptr)
            safe->repaint();
    });
}
