#include "Shell/TWDialogComponent.h"

#include "Shell/ReadingOrderLayout.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/MessageThreadPosts.h"

namespace
{
const juce::Colour kDialogBackgroundColor(28, 32, 38);
const juce::Colour kDialogTextColor(212, 236, 243);
} // namespace

TWDialogComponent::TWDialogComponent(const juce::String& text, bool showOkButton, bool showCancelButton)
    : message(text)
{
    handle->dialog = this;
    if (showOkButton)
    {
        okButton.setButtonText(TRANS("OK"));
        addAndMakeVisible(okButton);
        okButton.addListener(this);
    }
    if (showCancelButton)
    {
        cancelButton.setButtonText(TRANS("Cancel"));
        addAndMakeVisible(cancelButton);
        cancelButton.addListener(this);
    }
}

TWDialogComponent::~TWDialogComponent()
{
    handle->closed.store(true);
}

void TWDialogHandle::close()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (dialog == nullptr)
        return;
    if (auto* window = dialog->findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(0);
}

void TWDialogComponent::ShowErrorLater(juce::Component* owner, const juce::String& message)
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<juce::Component>(owner), message] {
        if (safe != nullptr)
            (new TWDialogComponent(message, true, false))->show(TRANS("Error"), kMessageWidth, 144);
    });
}

void TWDialogComponent::show(const juce::String& title, int width, int height)
{
    LaunchInMessageWindow(this, title, width, height, true);
}

void TWDialogComponent::LaunchInMessageWindow(juce::Component* content, const juce::String& title, int width,
                                              int height, bool escapeCloses)
{
    JUCE_ASSERT_MESSAGE_THREAD
    content->setSize(width, height);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content);
    options.dialogTitle = title;
    options.dialogBackgroundColour = kDialogBackgroundColor;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = escapeCloses;
    if (auto* window = options.launchAsync())
    {
        window->setTitleBarHeight(24);
        // The lower title bar would otherwise make the content taller than asked for.
        window->setContentComponentSize(width, height);
        if (auto* close = window->getCloseButton())
            close->setVisible(false);
    }
}

void TWDialogComponent::paint(juce::Graphics& g)
{
    g.fillAll(kDialogBackgroundColor);
    g.setColour(kDialogTextColor);

    juce::GlyphArrangement text;
    // Names in the message may run right to left: lines are broken before they are put in
    // reading order.
    TextDirection::AddJustifiedText(text, TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold), message, 8.0f,
                                    32.0f, (float) getWidth() - 16.0f, juce::Justification::horizontallyCentred, 0.0f);
    text.draw(g);
}

void TWDialogComponent::resized()
{
    const int x = cancelButton.isVisible() ? 108 : (getWidth() - 44) / 2;
    okButton.setBounds(x, getHeight() - 42, 44, 26);
    cancelButton.setBounds(208, getHeight() - 42, 59, 26);
}

void TWDialogComponent::buttonClicked(juce::Button* button)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(button == &okButton ? 1 : 0);
}

//==============================================================================
TWDialogProgressbar::TWDialogProgressbar(const juce::String& text)
    : TWDialogComponent(text, false, false)
{
    progressBar.setPercentageDisplay(false);
    addAndMakeVisible(progressBar);
    // Well under the bar's own redraw period, so the bar never lags a step behind.
    startTimer(30);
}

TWDialogProgressbar::~TWDialogProgressbar()
{
    stopTimer();
}

void TWDialogProgressbar::resized()
{
    TWDialogComponent::resized();
    progressBar.setBounds(30, getHeight() - 56, getWidth() - 60, 26);
}

void TWDialogProgressbar::timerCallback()
{
    shownProgress = getHandle()->getProgress();
}
