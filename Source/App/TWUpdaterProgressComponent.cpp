/*
 * Shows the course of a firmware update and lets the user finish it. FirmwareUpdater hands each
 * notice to the message thread, where apply turns it into text, progress and the visibility of OK,
 * and paint draws from those. The progress value doubles as the phase: negative before the first
 * update step, up to 0.9 for values up to 1 while updating, kFinished at the end, whether good or
 * bad.
 */
#include "App/TWUpdaterProgressComponent.h"

#include "Shell/TWDialogComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Shell/NoticeRegistration.h"
#include "Text/ReadingOrderLayout.h"
#include "Utils/MessageThreadPosts.h"

namespace
{
const juce::Colour kUpdaterBackground(28, 32, 38);
const juce::Colour kUpdaterText(212, 236, 243);
constexpr int kWidth = 352;
constexpr int kHeight = 124;
} // namespace

TWUpdaterProgressComponent::TWUpdaterProgressComponent() : TWUpdaterProgressComponent(*TW::Device()) {}

TWUpdaterProgressComponent::TWUpdaterProgressComponent(TW& deviceToUse)
    : device(deviceToUse), statusText(TRANS("Downloading..."))
{
    okButton.setButtonText(TRANS("OK"));
    okButton.addListener(this);
    addChildComponent(okButton);
    // Registered last: a notice may come from another thread at once, and the members it leads to
    // are set by then.
    ListenForNotices(device, this);
}

TWUpdaterProgressComponent::~TWUpdaterProgressComponent()
{
    device.RemoveListener(this);
    okButton.removeListener(this);
}

void TWUpdaterProgressComponent::show()
{
    // Only OK ends it: it disconnects the pedal first.
    TWDialogComponent::LaunchInMessageWindow(this, TRANS("Firmware Updater"), kWidth, kHeight, false);
}

void TWUpdaterProgressComponent::FirmwareUpdater(FirmwareUpdateStatus status, float value)
{
    MessageThreadPosts::Post([window = juce::Component::SafePointer<TWUpdaterProgressComponent>(this),
                                     status = (int) status, value] {
        if (window != nullptr)
            window->apply(status, value);
    });
}

void TWUpdaterProgressComponent::apply(int status, float value)
{
    if (ended)
        return;
    // Status 1 scales its value, so 1.0 fills the bar only to 0.9 and the end is left to status 2
    // or 3. Any other status keeps the present text and progress, such as the initial
    // "Downloading...".
    switch (status)
    {
        case 1:
            statusText = TRANS("Updating...");
            progress = value * 0.9f;
            break;
        case 2:
            statusText = TRANS("Complete! Please restart the device.");
            progress = kFinished;
            break;
        case 3:
            statusText = TRANS("Error updating device firmware.");
            progress = kFinished;
            break;
        default:
            break;
    }
    // The exact comparison holds because progress is assigned this very constant.
    okButton.setVisible(progress == kFinished);
    repaint();
}

void TWUpdaterProgressComponent::paint(juce::Graphics& g)
{
    g.fillAll(kUpdaterBackground);
    g.setColour(kUpdaterText);
    g.setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold));

    juce::GlyphArrangement text;
    TextDirection::AddJustifiedText(text, g.getCurrentFont(), statusText, 8.0f, 32.0f, (float) getWidth() - 16.0f,
                                    juce::Justification::horizontallyCentred);
    text.draw(g);

    // The start value -1 and kFinished, 2, both fall outside the range, so no bar is drawn then.
    // At a width of 352 the bar has 288 pixels; a notice value of 0.5 gives progress 0.45 and 129
    // filled pixels.
    if (progress >= 0.0f && progress <= 1.0f)
    {
        const int barWidth = getWidth() - 64;
        const int filled = (int) (progress * (float) barWidth);
        g.setColour(juce::Colour(33, 145, 175));
        g.fillRect(32, 75, filled, 16);
        g.setColour(juce::Colour(30, 97, 134));
        g.fillRect(32 + filled, 75, (int) ((1.0f - progress) * (float) barWidth), 16);
    }
}

void TWUpdaterProgressComponent::resized()
{
    okButton.setBounds((getWidth() - 44) / 2, getHeight() - 42, 44, 26);
}

void TWUpdaterProgressComponent::buttonClicked(juce::Button* button)
{
    if (button != &okButton)
        return;
    // The window closes asynchronously; notices still on their way must not write it.
    ended = true;
    // Removing the listener stops new notices, while the flag set above covers those already
    // posted to the message thread.
    device.RemoveListener(this);
    // The disconnect waits for the pedal's answers: never on the message thread.
    device.DisconnectLater();
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(1);
}
