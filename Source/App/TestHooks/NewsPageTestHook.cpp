/*
 * Polls every 100 ms in two stages: first for the trigger file, whose appearance clicks the
 * button, then on later ticks for the page to be showing, which is printed once and ends the
 * timer.
 */
#include "App/TestHooks/NewsPageTestHook.h"

#include "App/TestHooks/TestHookOutput.h"

#include <cstdlib>

std::unique_ptr<NewsPageTestHook> NewsPageTestHook::Create(juce::Component& page, juce::Button& newsButton)
{
#if QUORVA_TEST_HOOKS
    const char* path = std::getenv("QUORVA_TEST_NEWS_PAGE");
    if (path != nullptr && juce::File::isAbsolutePath(path))
        return std::unique_ptr<NewsPageTestHook>(new NewsPageTestHook(page, newsButton, juce::File(path)));
#endif
    (void)page;
    (void)newsButton;
    return nullptr;
}

NewsPageTestHook::NewsPageTestHook(juce::Component& p, juce::Button& button, juce::File file)
    : page(&p)
    , newsButton(&button)
    , trigger(std::move(file))
{
    // Polled on the message thread: the test's file gives no notice of its own.
    startTimer(100);
}

NewsPageTestHook::~NewsPageTestHook()
{
    stopTimer();
}

void NewsPageTestHook::timerCallback()
{
    // Either component may be deleted before the hook; its pointer is then null and there is
    // nothing left to wait for.
    if (page == nullptr || newsButton == nullptr)
    {
        stopTimer();
        return;
    }
    if (!clicked)
    {
        if (!trigger.existsAsFile())
            return;
        // Set before the click, so that the button is clicked only once.
        clicked = true;
        TestHookClickPageButton("News", *page, *newsButton);
        return;
    }
    if (page->isShowing())
    {
        stopTimer();
        TestHookSay("News page showing");
    }
}
