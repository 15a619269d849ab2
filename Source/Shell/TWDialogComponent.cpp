#include "Shell/TWDialogComponent.h"

#include "Shell/MessageQueue.h"
#include "Shell/MessageText.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/MessageThreadPosts.h"

#include <cmath>

namespace
{
const juce::Colour kDialogBackgroundColor(28, 32, 38);
const juce::Colour kDialogTextColor(212, 236, 243);

using MessageText::LayOut;
using MessageText::kButtonRoom;
using MessageText::kTallestMessage;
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
    if (whenGone != nullptr)
        whenGone();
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
            ShowMessage(safe, message, TRANS("Error"), 144);
    });
}

void TWDialogComponent::ShowMessage(juce::Component* owner, const juce::String& message, const juce::String& title,
                                    int minimumHeight)
{
    JUCE_ASSERT_MESSAGE_THREAD
    MessageQueue::Show([safe = juce::Component::SafePointer<juce::Component>(owner), message, title,
                        minimumHeight](MessageQueue::Answered answered) {
        if (safe == nullptr)
            return false;
        auto* box = new TWDialogComponent(message, true, false);
        box->whenGone = std::move(answered);
        box->launchNow(title, kMessageWidth, HeightFor(message, minimumHeight));
        return true;
    });
}

int TWDialogComponent::HeightFor(const juce::String& message, int minimum)
{
    const auto text = LayOut(message, kMessageWidth);
    const int needed = (int) std::ceil(text.getBoundingBox(0, -1, true).getBottom()) + kButtonRoom;
    return juce::jlimit(minimum, std::max(minimum, kTallestMessage), needed);
}

void TWDialogComponent::show(const juce::String& title, int width, int height)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!okButton.isVisible())
    {
        launchNow(title, width, height);
        return;
    }
    // Held until its turn; a queue that goes at shutdown with it still waiting deletes it.
    auto held = std::make_shared<std::unique_ptr<TWDialogComponent>>(this);
    MessageQueue::Show([held, title, width, height](MessageQueue::Answered answered) {
        auto* box = held->release();
        box->whenGone = std::move(answered);
        box->launchNow(title, width, height);
        return true;
    });
}

// Return answers a message's OK wherever the keyboard focus is in its window: the window
// may have opened while another had the input focus, and then none of its children holds
// the focus, and the key reaches only the window; with the focus on the OK button, the key
// reaches the button's listeners before the button.
//
// A press answers the message that was open when the key went down, and no other. A key
// held down repeats its press (the window system's auto-repeat) with no release between:
// the message that opens in the answered one's place while Return is still down takes no
// Return until it has heard the key go up.
class TWDialogComponent::ReturnAnswersOk : public juce::KeyListener
{
public:
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override
    {
        auto* box = BoxOf(origin);
        if (box == nullptr || !key.isKeyCode(juce::KeyPress::returnKey))
            return false;
        if (!box->returnHeldSinceOpening)
            if (auto* window = box->findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState(1);
        return true;
    }

    bool keyStateChanged(bool, juce::Component* origin) override
    {
        if (auto* box = BoxOf(origin); box != nullptr && !juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::returnKey))
            box->returnHeldSinceOpening = false;
        return false;
    }

private:
    // The message whose window or OK button heard the key.
    static TWDialogComponent* BoxOf(juce::Component* origin)
    {
        auto* window = dynamic_cast<juce::DialogWindow*>(origin);
        if (window == nullptr && origin != nullptr)
            window = origin->findParentComponentOfClass<juce::DialogWindow>();
        return window != nullptr ? dynamic_cast<TWDialogComponent*>(window->getContentComponent()) : nullptr;
    }
};

void TWDialogComponent::launchNow(const juce::String& title, int width, int height)
{
    // Taken before the window opens, so that no key event comes between.
    returnHeldSinceOpening = juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::returnKey);
    LaunchInMessageWindow(this, title, width, height, true);
    if (!okButton.isVisible())
        return;
    static ReturnAnswersOk returnAnswersOk;
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->addKeyListener(&returnAnswersOk);
    okButton.addKeyListener(&returnAnswersOk);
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

    LayOut(message, getWidth()).draw(g);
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
